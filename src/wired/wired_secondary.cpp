// The secondary address search, states 100 to 125: after the resets, a depth-first search
// over the eight BCD digits of the identification number with wildcard selections. A digit
// is refined only when its selection met a collision of several slaves; a selection that
// one slave acknowledges alone is read at once at address 253.
#include <mutex>

#include "wired/wired_steps.h"

namespace korvex::wired {

namespace {

void Send_Frame(TMBusScanDecode &e, int32_t next_state) {
    e.Step_Scan = next_state;
    e.Send_Command(Wired_Port);
}

int32_t *Digit(TMBusScanDecode &e, int32_t level) {
    int32_t *digits[Digit_Levels] = {&e.Index_A, &e.Index_B, &e.Index_C, &e.Index_D,
                                     &e.Index_E, &e.Index_F, &e.Index_G, &e.Index_H};
    return digits[level];
}

int32_t Digit_State(int32_t level) { return St_Digit_First + 2 * level; }

// Waiting for an acknowledgement; any other answer is passed over. Returns true to go on.
bool Ack_Or_TimeOut(TMBusScanDecode &e) {
    if (e.Answer_Arrived) {
        std::lock_guard<std::mutex> lock(e.Ans_Lock);
        if (e.Is_Ack()) return true;
    }
    return e.TimeOut_Elapsed();
}

void Digit_Step(TMBusScanDecode &e, int32_t level) {
    // A stop is seen only before a selection; it ends the search without the end event.
    if (e.FStopScan) {
        e.Step_Scan = St_Close;
        return;
    }
    *Digit(e, level) += 1;
    for (int32_t deeper = level + 1; deeper < Digit_Levels; ++deeper) *Digit(e, deeper) = -1;
    if (*Digit(e, level) >= 10) {
        if (level == 0) {
            e.Phase_Scan_Sec_Add = 3;
            e.Type_To_Send_In_Last_Step = Kind_Secondary;
            e.Enable_Send_In_Last_Step = true;
            e.Step_Scan = St_Close;
        } else {
            e.Step_Scan = Digit_State(level - 1);  // that level goes on with its next digit
        }
        return;
    }
    e.Build_Select_Secondary();
    Send_Frame(e, Digit_State(level) + 1);
}

void Selection_Wait(TMBusScanDecode &e, int32_t level) {
    if (e.Answer_Arrived) {
        std::lock_guard<std::mutex> lock(e.Ans_Lock);
        if (e.Is_Ack()) {
            // Exactly one slave matched: read it, then go on with the next digit here.
            e.Num_Frame_Read = 0;
            e.Sec_Add_Next_Step = Digit_State(level);
            e.Step_Scan = St_Selected_Read;
        } else if (e.Is_No_Slave()) {
            e.Step_Scan = Digit_State(level);
        } else {
            // Several slaves answered at once. Below the last digit there is nothing left to
            // refine: the colliding slaves are passed over.
            e.Step_Scan = level + 1 < Digit_Levels ? Digit_State(level + 1) : Digit_State(level);
        }
        return;
    }
    if (e.TimeOut_Elapsed()) e.Step_Scan = Digit_State(level);
}

void Selected_Read_Wait(TMBusScanDecode &e) {
    e.ID_Dev_Found = false;
    if (e.Answer_Arrived) {
        bool complete = false;
        bool valid = false;
        {
            std::lock_guard<std::mutex> lock(e.Ans_Lock);
            valid = e.Is_Valid_Long_Frame();
            if (valid) complete = Take_Telegram(e);
        }
        if (valid && !complete) {
            e.Step_Scan = St_Selected_Read;
            return;
        }
        e.TimeOut_Calc = Short_TimeOut(e);
        e.Step_Scan = e.Sec_Add_Next_Step;
        if (valid) {
            e.ID_Dev_Found = true;
            // After the answer buffer and the list are released: the host may read the list.
            e.Notify_Slave_List(Ev_Address, Identification_Of(e), 1, Kind_Secondary);
        }
        return;
    }
    if (e.TimeOut_Elapsed()) {
        e.TimeOut_Calc = Short_TimeOut(e);
        e.Step_Scan = e.Sec_Add_Next_Step;
    }
}

}  // namespace

bool Secondary_Step(TMBusScanDecode &e, int32_t state) {
    if (state >= St_Digit_First && state < St_Digit_First + 2 * Digit_Levels) {
        const int32_t level = (state - St_Digit_First) / 2;
        if ((state - St_Digit_First) % 2 == 0)
            Digit_Step(e, level);
        else
            Selection_Wait(e, level);
        return true;
    }
    switch (state) {
        case St_Secondary_Begin:
            e.TimeOut_Calc = Short_TimeOut(e);
            e.Phase_Scan_Sec_Add = 1;
            e.Notify_Slave_List(Ev_Begin, 0, 0, Kind_Secondary);
            e.Phase_Scan_Sec_Add = 2;
            e.Step_Scan = e.SND_NKE ? St_Secondary_Nke : e.App_Reset ? St_Secondary_Reset : St_Secondary_Broadcast;
            return true;
        case St_Secondary_Nke:
            e.Build_SND_NKE(Address_Selected);
            Send_Frame(e, 102);
            return true;
        case 102:
            if (Ack_Or_TimeOut(e)) e.Step_Scan = e.App_Reset ? St_Secondary_Reset : St_Secondary_Broadcast;
            return true;
        case St_Secondary_Reset:
            e.Build_App_Reset(Address_Broadcast);
            Send_Frame(e, 104);
            return true;
        case 104:
            if (Ack_Or_TimeOut(e)) e.Step_Scan = St_Secondary_Broadcast;
            return true;
        case St_Secondary_Broadcast:
            e.Build_SND_NKE(Address_Broadcast);
            Send_Frame(e, 106);
            return true;
        case 106:
            if (e.Answer_Arrived || e.TimeOut_Elapsed()) e.Step_Scan = St_Digits_Clear;
            return true;
        case St_Digits_Clear:
            for (int32_t level = 0; level < Digit_Levels; ++level) *Digit(e, level) = -1;
            e.Step_Scan = St_Digit_First;
            return true;
        case St_Selected_Read:
            e.TimeOut_Calc = Read_TimeOut(e);
            e.Build_REQ_UD2(Address_Selected, e.Num_Frame_Read);
            Send_Frame(e, St_Selected_Read_Wait);
            return true;
        case St_Selected_Read_Wait:
            Selected_Read_Wait(e);
            return true;
        default: return false;
    }
}

}  // namespace korvex::wired
