// Scan_Decode_Wireless: one step of the wireless scan per pass of the engine loop. The
// gateway is put into configuration mode and asked for its module (states 0 to 3), the
// module is set up (100 to 133 Telit, 300 to 319 Radiocrafts), telegrams are received
// (134, 320) with key loading in between (200 to 221, 400 to 419), and the end phase takes
// the gateway out of configuration mode and closes the link (500 to 503).
#include <mutex>

#include "wireless/wireless_dialogue.h"

namespace korvex {

namespace wireless {

bool Gateway_Step(TMBusScanDecode &e, int32_t state) {
    switch (state) {
        case St_Config_On:
            e.Wireless_Receive_Message = false;
            e.FResult = 1;
            Send_Text(e, Cmd_Config_On, TimeOut_Normal, 1);
            return true;
        case 1: Advance(e, Wait_For_Text(e, Ans_Config_On), St_Type_Query); return true;
        case St_Type_Query:
            e.FResult = 1;
            Send_Text(e, Cmd_Type_Query, TimeOut_Normal, 3);
            return true;
        case 3: {
            // Two makes, and no third: any other answer is a failure.
            size_t which = 0;
            if (Advance(e, Wait_For_Texts(e, {Ans_Telit, Ans_RadioCrafts}, which), St_Telit_Setup)) {
                e.RadioModule = which == 0 ? rmTelit : rmRadioCrafts;
                e.Step_Scan = which == 0 ? St_Telit_Setup : St_RC_Setup;
            }
            return true;
        }
        default: return false;
    }
}

bool End_Step(TMBusScanDecode &e, int32_t state) {
    switch (state) {
        case St_End:
            e.Count_Disable_Analyzer = 0;
            e.FAbortScan = false;
            e.FStopScan = false;
            e.Wireless_Receive_Message = false;
            e.Step_Scan = St_End_Send;
            return true;
        case St_End_Send:
            if (e.Count_Disable_Analyzer > 2) {
                e.Step_Scan = St_Done;
            } else {
                ++e.Count_Disable_Analyzer;
                Send_Text(e, Cmd_Config_Off, TimeOut_Normal, St_End_Wait);
            }
            return true;
        case St_End_Wait: {
            // Never a failure: a wrong answer or a time-out only repeats the command.
            const TVerdict v = Wait_For_Text(e, Ans_Config_Off);
            if (v == TVerdict::Passed) e.Step_Scan = St_Done;
            if (v == TVerdict::Failed) e.Step_Scan = St_End_Send;
            return true;
        }
        case St_Done: {
            if (e.UDP_Server) e.UDP_Server->Set_Active(false, e.IP_Address);
            {
                // As in the wired end: the list's lock before FInScan is cleared, held
                // through the write, so that a start at once waits for the file.
                std::lock_guard<std::mutex> lock(e.Lists.Wireless.Lock);
                const std::string path = e.Get_SaveXMLFile();
                e.FInScan = false;
                if (!path.empty()) {
                    try {
                        e.Write_Wireless_Scan_Result(path);
                    } catch (...) {
                        // A file that cannot be written ends nothing but this write.
                    }
                }
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace wireless

void TMBusScanDecode::Scan_Decode_Wireless() {
    using namespace wireless;
    // The answer buffer's lock, then Step_Lock, for the whole step. Step_Lock makes
    // Insert_Wireless_Key test and change Step_Scan only between two steps, so that a key
    // can never pull the machine out of an end phase. The answer buffer's lock keeps the
    // answer a waiting step judges from changing under it; it comes first because the
    // receive thread holds it while the host's callback runs, and the callback may call
    // Insert_Wireless_Key: one order for both locks on every thread. The last step, which
    // writes the file, judges no answer and leaves the receive thread free meanwhile.
    std::unique_lock<std::mutex> answer_lock(Ans_Lock, std::defer_lock);
    if (Step_Scan != wireless::St_Done) answer_lock.lock();
    std::lock_guard<std::mutex> step_lock(Step_Lock);
    try {
        if (FAbortScan || FStopScan) Step_Scan = St_End;
        const int32_t state = Step_Scan;
        if (Gateway_Step(*this, state) || Telit_Step(*this, state) || RadioCrafts_Step(*this, state) ||
            End_Step(*this, state))
            return;
        // A state number of no phase: end the scan as after a failure.
        Fail(*this);
    } catch (...) {
        // A failure inside a step ends the scan through its end phase; inside the end
        // phase itself the scan is closed at once.
        const int32_t state = Step_Scan;
        if (state < St_End) {
            FResult = 2;
            Step_Scan = St_End;
        } else {
            if (UDP_Server) UDP_Server->Set_Active(false, IP_Address);
            Step_Scan = St_Done;
            FInScan = false;
        }
    }
}

}  // namespace korvex
