// The primary address scan, states 2 to 10: a broadcast SND_NKE, then for every address
// from 0 to 250 the optional application reset and SND_NKE and the REQ_UD2 read-out, each
// after a pause of 500 ms that gives the bus time to settle.
#include <mutex>

#include "wired/wired_steps.h"

namespace korvex::wired {

namespace {

// A sending step: next state first, then the frame to the gateway's wired port.
void Send_Frame(TMBusScanDecode &e, int32_t next_state) {
    e.Step_Scan = next_state;
    e.Send_Command(Wired_Port);
}

// After the optional application reset: the optional SND_NKE, then the read.
int32_t After_Reset(const TMBusScanDecode &e) { return e.SND_NKE ? St_Nke : St_Read; }

// Waiting for an acknowledgement: it, or the time-out, leads on; any other answer is
// passed over and the wait goes on.
bool Ack_Or_TimeOut(TMBusScanDecode &e) {
    if (e.Answer_Arrived) {
        std::lock_guard<std::mutex> lock(e.Ans_Lock);
        if (e.Is_Ack()) return true;
    }
    return e.TimeOut_Elapsed();
}

uint8_t Polled(const TMBusScanDecode &e) { return static_cast<uint8_t>(e.ID_Dev_Primary); }

// State 10. Each address is reported exactly once: read, or empty.
void Read_Wait(TMBusScanDecode &e) {
    e.ID_Dev_Found = false;
    bool report = false;
    if (e.Answer_Arrived) {
        std::lock_guard<std::mutex> lock(e.Ans_Lock);
        report = true;
        if (!e.Is_Valid_Long_Frame()) {
            e.Step_Scan = St_Primary_Next;
        } else if (Take_Telegram(e)) {
            e.ID_Dev_Found = true;
            e.Step_Scan = St_Primary_Next;
        } else {
            report = false;  // the slave has more: its next telegram
            e.Step_Scan = St_Read;
        }
    } else if (e.TimeOut_Elapsed()) {
        report = true;
        e.Step_Scan = St_Primary_Next;
    }
    // After the answer buffer and the list are released: the host may read the list.
    if (report) e.Notify_Slave_List(Ev_Address, e.ID_Dev_Primary, e.ID_Dev_Found ? 1 : 0, Kind_Primary);
}

}  // namespace

bool Primary_Step(TMBusScanDecode &e, int32_t state) {
    switch (state) {
        case St_Primary_Begin:
            e.TimeOut_Calc = Short_TimeOut(e);
            e.ID_Dev_Primary = -1;
            e.Notify_Slave_List(Ev_Begin, 0, 0, Kind_Primary);
            e.Build_SND_NKE(Address_Broadcast);
            Send_Frame(e, 3);
            return true;
        case 3:
            if (e.Answer_Arrived || e.TimeOut_Elapsed()) e.Step_Scan = St_Primary_Next;
            return true;
        case St_Primary_Next:
            e.TimeOut_Calc = Short_TimeOut(e);
            e.Num_Frame_Read = 0;
            e.ID_Dev_Primary += 1;
            // A stop is seen only here, between two addresses: the address being read is
            // always finished.
            if (e.ID_Dev_Primary > Last_Primary || e.FStopScan) {
                e.Type_To_Send_In_Last_Step = Kind_Primary;
                e.Enable_Send_In_Last_Step = true;
                e.FResult = 1;
                e.Step_Scan = St_Close;
            } else {
                e.Step_Scan = e.App_Reset ? St_Reset : After_Reset(e);
            }
            return true;
        case St_Reset:
            e.Env.Clock->Sleep(Pause_Ms);
            e.Build_App_Reset(Polled(e));
            Send_Frame(e, 6);
            return true;
        case 6:
            if (Ack_Or_TimeOut(e)) e.Step_Scan = After_Reset(e);
            return true;
        case St_Nke:
            e.Env.Clock->Sleep(Pause_Ms);
            e.Build_SND_NKE(Polled(e));
            Send_Frame(e, 8);
            return true;
        case 8:
            if (Ack_Or_TimeOut(e)) e.Step_Scan = St_Read;
            return true;
        case St_Read:
            e.TimeOut_Calc = Read_TimeOut(e);
            e.Env.Clock->Sleep(Pause_Ms);
            e.Build_REQ_UD2(Polled(e), e.Num_Frame_Read);
            Send_Frame(e, St_Read_Wait);
            return true;
        case St_Read_Wait:
            Read_Wait(e);
            return true;
        default: return false;
    }
}

}  // namespace korvex::wired
