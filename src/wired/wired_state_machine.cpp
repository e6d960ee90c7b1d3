// Scan_Decode: one step of the wired scan per pass of the engine loop. States 0 and 1 put
// the gateway into its analyzer mode, 2 to 10 poll the primary addresses, 100 to 125 search
// the secondary addresses, and 200 to 203 switch the gateway back, close the link, write
// the scan result file and report the end.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>

#include "wired/wired_steps.h"

namespace korvex {

namespace wired {

namespace {

int32_t Bus_Baud(const TMBusScanDecode &e) { return e.Baudrate > 0 ? e.Baudrate : 300; }

void Send_Text(TMBusScanDecode &e, std::string_view text, int32_t next_state) {
    e.TimeOut_Calc = Command_TimeOut(e);
    e.Step_Scan = next_state;
    e.Send_Command(std::string(text), Wired_Port);
}

// Waiting for a gateway text: the expected one leads to `passed`, any other to `failed`;
// then, in the same pass, an expired time-out leads to `failed` even after an answer.
// Returns the next state, or -1 to go on waiting.
int32_t Judge_Text(TMBusScanDecode &e, std::string_view expected, int32_t passed, int32_t failed) {
    int32_t next = -1;
    if (e.Answer_Arrived) {
        std::lock_guard<std::mutex> lock(e.Ans_Lock);
        next = Answer_Is(e, expected) ? passed : failed;
    }
    if (e.TimeOut_Elapsed()) next = failed;
    return next;
}

}  // namespace

int32_t Command_TimeOut(const TMBusScanDecode &e) { return e.Add_TimeOut + 1000; }
int32_t Short_TimeOut(const TMBusScanDecode &e) { return 330000 / Bus_Baud(e) + 50 + 400 + e.Add_TimeOut; }
int32_t Read_TimeOut(const TMBusScanDecode &e) { return 3245000 / Bus_Baud(e) + 50 + 400 + e.Add_TimeOut; }

bool Answer_Is(const TMBusScanDecode &e, std::string_view text) {
    const int32_t n = std::clamp<int32_t>(e.Ans_Len, 0, static_cast<int32_t>(Ans_Array_Size));
    return static_cast<size_t>(n) == text.size() && std::equal(text.begin(), text.end(), e.Ans_Array);
}

bool Take_Telegram(TMBusScanDecode &e) {
    bool complete = true;
    e.Index_Device = e.Decode_Wired_Answer(e.Num_Frame_Read == 0 ? -1 : e.Index_Device, complete);
    e.Num_Frame_Read += 1;
    // At least one telegram per slave, at most Cut_After.
    return complete || e.Num_Frame_Read >= e.Cut_After;
}

int32_t Identification_Of(const TMBusScanDecode &e) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(e.Lists.Wired.Lock);
        const auto &items = e.Lists.Wired.Items;
        if (e.Index_Device < 0 || static_cast<size_t>(e.Index_Device) >= items.size()) return 0;
        text = items[static_cast<size_t>(e.Index_Device)]->Secondary_Addresss;
    }
    if (text.empty() || text.size() > 8) return 0;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool Start_Step(TMBusScanDecode &e, int32_t state) {
    switch (state) {
        case St_Enable:
            e.Enable_Send_In_Last_Step = false;
            e.FResult = 1;
            if (e.Select_Hardware == shSerial) {
                // No gateway in between: straight to the scan.
                e.ID_Dev_Primary = -1;
                e.Step_Scan = e.ScanType == saPrimaryAddress ? St_Primary_Begin : St_Secondary_Begin;
                return true;
            }
            Send_Text(e, Cmd_Enable, St_Enable_Wait);
            return true;
        case St_Enable_Wait: {
            const int32_t begin = e.ScanType == saPrimaryAddress ? St_Primary_Begin : St_Secondary_Begin;
            const int32_t next = Judge_Text(e, Ans_Enabled, begin, St_Close);
            if (next == begin) e.ID_Dev_Primary = -1;
            if (next == St_Close) e.FResult = 2;  // the gateway did not confirm its analyzer mode
            if (next >= 0) e.Step_Scan = next;
            return true;
        }
        default: return false;
    }
}

bool Closing_Step(TMBusScanDecode &e, int32_t state) {
    switch (state) {
        case St_Close:
            e.Count_Disable_Analyzer = 0;
            e.FAbortScan = false;
            e.Step_Scan = St_Disable;
            return true;
        case St_Disable:
            if (e.Count_Disable_Analyzer >= Disable_Attempts || e.Select_Hardware == shSerial) {
                e.Step_Scan = St_Done;
                return true;
            }
            e.Count_Disable_Analyzer += 1;
            Send_Text(e, Cmd_Disable, St_Disable_Wait);
            return true;
        case St_Disable_Wait: {
            // Never a failure: an unconfirmed command is only repeated.
            const int32_t next = Judge_Text(e, Ans_Disabled, St_Done, St_Disable);
            if (next >= 0) e.Step_Scan = next;
            return true;
        }
        case St_Done: {
            // Everything the end needs is taken before FInScan is cleared: from then on the
            // host may start the next scan and overwrite the engine's fields.
            const bool report_end = e.Enable_Send_In_Last_Step;
            const int32_t kind = static_cast<int32_t>(e.Type_To_Send_In_Last_Step);
            const TUpdateSlaveList callback = e.Update_Slave_List;
            try {
                if (e.UDP_Server) e.UDP_Server->Set_Active(false, e.Gateway_IP.empty() ? e.IP_Address : e.Gateway_IP);
            } catch (...) {
                // the scan ends all the same
            }
            {
                // The list's lock is taken before FInScan is cleared and held through the
                // write, so that a start that follows at once on In_Scan returning 0 waits
                // for the file before it clears the list.
                std::lock_guard<std::mutex> list(e.Lists.Wired.Lock);
                const std::string path = e.Get_SaveXMLFile();
                e.FInScan = false;
                if (!path.empty()) {
                    try {
                        e.Write_Wired_Scan_Result(path);
                    } catch (...) {
                        // A file that cannot be written ends nothing but this write.
                    }
                }
            }
            if (report_end && callback != nullptr) {
                try {
                    callback(Ev_End, 0, 0, kind);
                } catch (...) {
                }
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace wired

void TMBusScanDecode::Scan_Decode() {
    using namespace wired;
    // An abort drops whatever exchange is in progress: the closing states begin at once.
    if (FAbortScan) Step_Scan = St_Close;
    const int32_t state = Step_Scan;
    if (Start_Step(*this, state) || Primary_Step(*this, state) || Secondary_Step(*this, state) ||
        Closing_Step(*this, state))
        return;
    // A state of no part of the machine: end the scan as after a failed exchange.
    FResult = 2;
    Enable_Send_In_Last_Step = false;
    Step_Scan = St_Close;
}

}  // namespace korvex
