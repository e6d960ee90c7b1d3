// The secondary address search, states 100 to 125: after the resets, a depth-first search
// over the eight BCD digits of the identification number with wildcard selections. A digit
// is refined only when its selection met a collision of several slaves; a selection that
// one slave acknowledges alone is read at once at address 253.
#include <mutex>

#include "wired/request_frames.h"
#include "wired/wired_scan.h"

namespace korvex::wired {

void TWiredScan::Digit_Step(int32_t level) {
    // A stop is seen only before a selection; it ends the search without the end event.
    if (flags_.FStopScan) {
        end_.End_Because(engine::TEnded::Stopped);
        Step_Scan = Close;
        return;
    }
    Digits_[level] += 1;
    for (int32_t deeper = level + 1; deeper < Digit_Levels; ++deeper) Digits_[deeper] = -1;
    if (Digits_[level] >= 10) {
        if (level == 0) {
            end_.End_Because(engine::TEnded::Completed);
            Type_To_Send_In_Last_Step = Kind_Secondary;
            Enable_Send_In_Last_Step_ = true;
            Step_Scan = Close;
        } else {
            Step_Scan = Digit_State(level - 1);  // that level goes on with its next digit
        }
        return;
    }
    Req_Array = Build_Select_Secondary(Digits_, {options_.Fix_C_Field, options_.Fix_C_Field_Value});
    Send_Frame(Digit_Wait_State(level));
}

void TWiredScan::Selection_Wait(int32_t level) {
    if (link_.Answer_Arrived()) {
        const auto lock = link_.Lock_Answer();
        if (Is_Ack(link_.Answer(), link_.Answer_Length())) {
            // Exactly one slave matched: read it, then go on with the next digit here.
            Num_Frame_Read_ = 0;
            Sec_Add_Next_Step = Digit_State(level);
            Step_Scan = Selected_Read;
        } else if (Is_No_Slave(link_.Answer(), link_.Answer_Length())) {
            Step_Scan = Digit_State(level);
        } else {
            // Several slaves answered at once. Below the last digit there is nothing left to
            // refine: the colliding slaves are passed over.
            outcome_.Counters.Collisions += 1;
            Step_Scan = level + 1 < Digit_Levels ? Digit_State(level + 1) : Digit_State(level);
        }
        return;
    }
    if (link_.TimeOut_Elapsed()) {
        Count_Timeout();
        Step_Scan = Digit_State(level);
    }
}

void TWiredScan::Selected_Read_Wait_Step() {
    ID_Dev_Found_ = false;
    if (link_.Answer_Arrived()) {
        bool complete = false;
        bool valid = false;
        {
            const auto lock = link_.Lock_Answer();
            valid = Is_Valid_Long_Frame(link_.Answer(), link_.Answer_Length());
            if (valid)
                complete = Take_Telegram();
            else
                Refuse_Answer();
        }
        if (valid && !complete) {
            Step_Scan = Selected_Read;
            return;
        }
        link_.Set_TimeOut(Short_TimeOut());
        Step_Scan = Sec_Add_Next_Step;
        if (valid) {
            ID_Dev_Found_ = true;
            // After the answer buffer and the list are released: the host may read the list.
            Notify(Ev_Address, Identification_Of_Device(), 1, Kind_Secondary);
        }
        return;
    }
    if (link_.TimeOut_Elapsed()) {
        Count_Timeout();
        Mark_Read_Out(TReadOutEnd::Cut_Timeout);
        link_.Set_TimeOut(Short_TimeOut());
        Step_Scan = Sec_Add_Next_Step;
    }
}

bool TWiredScan::Secondary_Step(TWiredState state) {
    if (state >= Digit_First && state <= Digit_Last_Wait) {
        const int32_t level = (state - Digit_First) / 2;
        if ((state - Digit_First) % 2 == 0)
            Digit_Step(level);
        else
            Selection_Wait(level);
        return true;
    }
    const TFcbRule fcb{options_.Fix_C_Field, options_.Fix_C_Field_Value};
    switch (state) {
        case Secondary_Begin:
            link_.Set_TimeOut(Short_TimeOut());
            Notify(Ev_Begin, 0, 0, Kind_Secondary);
            Step_Scan = options_.SND_NKE ? Secondary_Nke : options_.App_Reset ? Secondary_Reset : Secondary_Broadcast;
            return true;
        case Secondary_Nke:
            Req_Array = Build_SND_NKE(Address_Selected);
            Send_Frame(Secondary_Nke_Wait);
            return true;
        case Secondary_Nke_Wait:
            if (Ack_Or_TimeOut()) Step_Scan = options_.App_Reset ? Secondary_Reset : Secondary_Broadcast;
            return true;
        case Secondary_Reset:
            Req_Array = Build_App_Reset(Address_Broadcast, fcb);
            Send_Frame(Secondary_Reset_Wait);
            return true;
        case Secondary_Reset_Wait:
            if (Ack_Or_TimeOut()) Step_Scan = Secondary_Broadcast;
            return true;
        case Secondary_Broadcast:
            Req_Array = Build_SND_NKE(Address_Broadcast);
            Send_Frame(Secondary_Broadcast_Wait);
            return true;
        case Secondary_Broadcast_Wait:
            if (link_.Answer_Arrived() || link_.TimeOut_Elapsed()) Step_Scan = Digits_Clear;
            return true;
        case Digits_Clear:
            Digits_.fill(-1);
            Step_Scan = Digit_First;
            return true;
        case Selected_Read:
            link_.Set_TimeOut(Read_TimeOut());
            Req_Array = Build_REQ_UD2(Address_Selected, Num_Frame_Read_, fcb);
            Send_Frame(Selected_Read_Wait);
            return true;
        case Selected_Read_Wait: Selected_Read_Wait_Step(); return true;
        default: return false;
    }
}

}  // namespace korvex::wired
