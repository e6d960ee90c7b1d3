// The primary address scan, states 2 to 10: a broadcast SND_NKE, then for every address
// from 0 to 250 the optional application reset and SND_NKE and the REQ_UD2 read-out, each
// after a pause of 500 ms that gives the bus time to settle.
#include <mutex>

#include "wired/request_frames.h"
#include "wired/wired_scan.h"

namespace korvex::wired {

// State 10. Each address is reported exactly once: read, or empty.
void TWiredScan::Read_Wait_Step() {
    ID_Dev_Found_ = false;
    bool report = false;
    if (link_.Answer_Arrived()) {
        const auto lock = link_.Lock_Answer();
        report = true;
        if (!Is_Valid_Long_Frame(link_.Answer(), link_.Answer_Length())) {
            Refuse_Answer();
            Step_Scan = Primary_Next;
        } else if (Take_Telegram()) {
            ID_Dev_Found_ = true;
            Step_Scan = Primary_Next;
        } else {
            report = false;  // the slave has more: its next telegram
            Step_Scan = Read;
        }
    } else if (link_.TimeOut_Elapsed()) {
        Count_Timeout();
        Mark_Read_Out(TReadOutEnd::Cut_Timeout);
        report = true;
        Step_Scan = Primary_Next;
    }
    // After the answer buffer and the list are released: the host may read the list.
    if (report) Notify(Ev_Address, ID_Dev_Primary_, ID_Dev_Found_ ? 1 : 0, Kind_Primary);
}

bool TWiredScan::Primary_Step(TWiredState state) {
    const TFcbRule fcb{options_.Fix_C_Field, options_.Fix_C_Field_Value};
    const auto polled = static_cast<uint8_t>(ID_Dev_Primary_);
    // After the optional application reset: the optional SND_NKE, then the read.
    const TWiredState after_reset = options_.SND_NKE ? Nke : Read;
    switch (state) {
        case Primary_Begin:
            link_.Set_TimeOut(Short_TimeOut());
            ID_Dev_Primary_ = -1;
            Notify(Ev_Begin, 0, 0, Kind_Primary);
            Req_Array = Build_SND_NKE(Address_Broadcast);
            Send_Frame(Broadcast_Wait);
            return true;
        case Broadcast_Wait:
            if (link_.Answer_Arrived() || link_.TimeOut_Elapsed()) Step_Scan = Primary_Next;
            return true;
        case Primary_Next:
            link_.Set_TimeOut(Short_TimeOut());
            Num_Frame_Read_ = 0;
            ID_Dev_Primary_ += 1;
            // A stop is seen only here, between two addresses: the address being read is
            // always finished.
            if (ID_Dev_Primary_ > Last_Primary || flags_.FStopScan) {
                end_.End_Because(ID_Dev_Primary_ > Last_Primary ? engine::TEnded::Completed : engine::TEnded::Stopped);
                Type_To_Send_In_Last_Step = Kind_Primary;
                Enable_Send_In_Last_Step_ = true;
                flags_.FResult = 1;
                Step_Scan = Close;
            } else {
                Step_Scan = options_.App_Reset ? Reset : after_reset;
            }
            return true;
        case Reset:
            link_.Clock().Sleep(Pause_Ms);
            Req_Array = Build_App_Reset(polled, fcb);
            Send_Frame(Reset_Wait);
            return true;
        case Reset_Wait:
            if (Ack_Or_TimeOut()) Step_Scan = after_reset;
            return true;
        case Nke:
            link_.Clock().Sleep(Pause_Ms);
            Req_Array = Build_SND_NKE(polled);
            Send_Frame(Nke_Wait);
            return true;
        case Nke_Wait:
            if (Ack_Or_TimeOut()) Step_Scan = Read;
            return true;
        case Read:
            link_.Set_TimeOut(Read_TimeOut());
            link_.Clock().Sleep(Pause_Ms);
            Req_Array = Build_REQ_UD2(polled, Num_Frame_Read_, fcb);
            Send_Frame(Read_Wait);
            return true;
        case Read_Wait: Read_Wait_Step(); return true;
        default: return false;
    }
}

}  // namespace korvex::wired
