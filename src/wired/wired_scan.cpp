// The wired scan's start and closing states, the step dispatch and the pieces every part
// shares: sending with the exchange's time-out, judging a gateway text, the host's report.
#include "wired/wired_scan.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "decode/hex_text.h"
#include "wired/request_frames.h"
#include "xml/writers.h"

namespace korvex::wired {

TWiredScan::TWiredScan(link::TGatewayLink &link, engine::TScanFlags &flags, TWiredSlaveList &list,
                       const engine::TResultPath &result_path, TDecoder &decoder, engine::TScanOutcome &outcome)
    : link_(link), flags_(flags), list_(list), result_path_(result_path), decoder_(decoder), outcome_(outcome) {}

void TWiredScan::Start(const TWiredOptions &options) {
    options_ = options;
    end_ = engine::TScanEnd{};
    end_.Ended = engine::TEnded::Running;
    started_ = true;
    finished_ = false;
    Step_Scan = Enable;
}

bool TWiredScan::Begin(const TWiredOptions &options, const std::string &host, const link::TStreamTarget *stream) {
    if ((options.Select_Hardware != shEthernet) != (stream != nullptr)) return false;
    const bool file_asked = !result_path_.Get().empty();
    if (stream != nullptr) {
        outcome_.Begin(file_asked, stream->Name, stream->Port);
        link_.Connect_Stream(*stream);
    } else {
        outcome_.Begin(file_asked, host, Wired_Port);
        link_.Connect_Wired(host, Wired_Port);
    }
    Start(options);
    return true;
}

void TWiredScan::End_Left_Scan() noexcept {
    if (!started_ || finished_) return;
    try {
        end_.End_Because(engine::TEnded::Aborted);
        Close_End();
        link_.Deactivate();
        finished_ = true;
        engine::Finish_Scan(flags_, list_, result_path_, outcome_, end_, xml::Write_Wired_Scan_Result);
    } catch (...) {
    }
}

void TWiredScan::Mark_Read_Out(TReadOutEnd end, TFrameFault refusal) {
    if (Num_Frame_Read_ == 0) return;  // no telegram of this slave yet: nothing was listed
    std::lock_guard<std::mutex> lock(list_.Lock);
    if (Index_Device_ < 0 || static_cast<size_t>(Index_Device_) >= list_.Items.size()) return;
    TReadOut &r = list_.Items[static_cast<size_t>(Index_Device_)]->Read_Out;
    r.End = end;
    r.Refusal = refusal;
    r.Telegrams = Num_Frame_Read_;
}

// With the answer buffer's lock held.
void TWiredScan::Refuse_Answer() {
    const TFrameFault fault = Long_Frame_Fault(link_.Answer(), link_.Answer_Length());
    (fault == TFrameFault::Checksum ? outcome_.Counters.Refused_Checksum : outcome_.Counters.Refused_Length) += 1;
    Mark_Read_Out(TReadOutEnd::Cut_Refused, fault);
}

int32_t TWiredScan::Short_TimeOut() const {
    const int32_t baud = options_.Baudrate > 0 ? options_.Baudrate : 300;
    return 330000 / baud + 50 + 400 + options_.Add_TimeOut;
}

int32_t TWiredScan::Read_TimeOut() const {
    const int32_t baud = options_.Baudrate > 0 ? options_.Baudrate : 300;
    return 3245000 / baud + 50 + 400 + options_.Add_TimeOut;
}

void TWiredScan::Send_Text(std::string_view text, TWiredState next) {
    link_.Set_TimeOut(Command_TimeOut());
    Step_Scan = next;
    link_.Send_Text(text, Wired_Port);
}

// A sending step: next state first, then the frame to the gateway's wired port.
void TWiredScan::Send_Frame(TWiredState next) {
    Step_Scan = next;
    link_.Send(Wired_Port, Req_Array);
}

// Waiting for a gateway text: the expected one leads to `passed`, any other to `failed`;
// then, in the same pass, an expired time-out leads to `failed` even after an answer.
// Returns the next state, or -1 to go on waiting.
int32_t TWiredScan::Judge_Text(std::string_view expected, TWiredState passed, TWiredState failed) {
    int32_t next = -1;
    if (link_.Answer_Arrived()) {
        const auto lock = link_.Lock_Answer();
        next = link_.Answer_Is(expected) ? passed : failed;
    }
    if (link_.TimeOut_Elapsed()) {
        Count_Timeout();  // an answer judged after the deadline came too late
        next = failed;
    }
    return next;
}

// Waiting for an acknowledgement: it, or the time-out, leads on; any other answer is
// passed over and the wait goes on.
bool TWiredScan::Ack_Or_TimeOut() {
    if (link_.Answer_Arrived()) {
        const auto lock = link_.Lock_Answer();
        if (Is_Ack(link_.Answer(), link_.Answer_Length())) return true;
    }
    if (!link_.TimeOut_Elapsed()) return false;
    Count_Timeout();
    return true;
}

// With the answer buffer's lock held: true when the slave is complete, false when a
// further telegram is to be requested. At least one telegram per slave, at most Cut_After.
bool TWiredScan::Take_Telegram() {
    bool complete = true;
    Index_Device_ = Decode_Wired_Answer(Num_Frame_Read_ == 0 ? -1 : Index_Device_, complete);
    Num_Frame_Read_ += 1;
    const bool limit = !complete && Num_Frame_Read_ >= options_.Cut_After;
    // Until its next telegram comes, a slave that announced more is cut where it stands.
    Mark_Read_Out(complete ? TReadOutEnd::Complete : limit ? TReadOutEnd::Cut_Limit : TReadOutEnd::Cut_Ended);
    return complete || limit;
}

// The identification number of the slave at Index_Device: its Secondary_Addresss read as
// a hexadecimal number, 0 when it does not read as one.
int32_t TWiredScan::Identification_Of_Device() const {
    std::lock_guard<std::mutex> lock(list_.Lock);
    const auto &items = list_.Items;
    if (Index_Device_ < 0 || static_cast<size_t>(Index_Device_) >= items.size()) return 0;
    uint32_t value = 0;
    if (!Parse_Hex32(items[static_cast<size_t>(Index_Device_)]->Secondary_Addresss, value)) return 0;
    return static_cast<int32_t>(value);
}

void TWiredScan::Notify(int32_t event, int32_t address, int32_t found, int32_t kind) {
    const TUpdateSlaveList callback = options_.Update_Slave_List;
    if (callback == nullptr) return;
    try {
        const engine::THostCallbackScope scope;
        callback(event, address, found, kind);
    } catch (...) {
        // a failing host callback ends nothing; the scan goes on
    }
}

namespace {

engine::TEnded Ended_By(platform::TStreamOpen failure) {
    switch (failure) {
        case platform::TStreamOpen::No_Device: return engine::TEnded::No_Device;
        case platform::TStreamOpen::Busy: return engine::TEnded::Device_Busy;
        case platform::TStreamOpen::Not_Connected: return engine::TEnded::Not_Connected;
        default: return engine::TEnded::Device_Refused;
    }
}

}  // namespace

// State 0 over a serial master or a converter: the bus is there once the device is open.
void TWiredScan::Open_Direct() {
    end_.Direct = true;
    std::string detail;
    const platform::TStreamOpen opened = link_.Open_Stream(detail);
    if (opened == platform::TStreamOpen::Ok) {
        ID_Dev_Primary_ = -1;
        Step_Scan = options_.ScanType == saPrimaryAddress ? Primary_Begin : Secondary_Begin;
        return;
    }
    flags_.FResult = 2;
    end_.End_Because(Ended_By(opened));
    end_.Link_Detail = detail;
    Step_Scan = Close;
}

bool TWiredScan::Start_Step(TWiredState state) {
    switch (state) {
        case Enable:
            Enable_Send_In_Last_Step_ = false;
            flags_.FResult = 1;
            if (Direct()) {
                Open_Direct();
                return true;
            }
            Send_Text(Cmd_Enable, Enable_Wait);
            return true;
        case Enable_Wait: {
            const TWiredState begin = options_.ScanType == saPrimaryAddress ? Primary_Begin : Secondary_Begin;
            const int32_t next = Judge_Text(Ans_Enabled, begin, Close);
            if (next == begin) ID_Dev_Primary_ = -1;
            if (next == Close) {
                flags_.FResult = 2;  // the gateway did not confirm its analyzer mode
                end_.End_Because(link_.Activation_Failed() ? engine::TEnded::Socket : engine::TEnded::Not_Confirmed);
            }
            if (next >= 0) Step_Scan = static_cast<TWiredState>(next);
            return true;
        }
        default: return false;
    }
}

bool TWiredScan::Closing_Step(TWiredState state) {
    switch (state) {
        case Close:
            Count_Disable_Analyzer_ = 0;
            flags_.FAbortScan = false;
            Step_Scan = Direct() ? Done : Disable;  // no gateway to switch back
            return true;
        case Disable:
            if (Count_Disable_Analyzer_ >= Disable_Attempts) {
                Step_Scan = Done;
                return true;
            }
            Count_Disable_Analyzer_ += 1;
            Send_Text(Cmd_Disable, Disable_Wait);
            return true;
        case Disable_Wait: {
            // Never a failure: an unconfirmed command is only repeated.
            const int32_t next = Judge_Text(Ans_Disabled, Done, Disable);
            if (next == Done) end_.Restore = engine::TRestore::Confirmed;
            if (next >= 0) Step_Scan = static_cast<TWiredState>(next);
            return true;
        }
        case Done: {
            // Everything the end needs is taken before FInScan is cleared: from then on the
            // host may start the next scan and overwrite the parameters.
            const bool report_end = Enable_Send_In_Last_Step_;
            const int32_t kind = Type_To_Send_In_Last_Step;
            const TUpdateSlaveList callback = options_.Update_Slave_List;
            try {
                link_.Deactivate();
            } catch (...) {
                // the scan ends all the same
            }
            end_.End_Because(engine::TEnded::Completed);
            Close_End();
            finished_ = true;
            engine::Finish_Scan(flags_, list_, result_path_, outcome_, end_, xml::Write_Wired_Scan_Result);
            if (report_end && callback != nullptr) {
                try {
                    const engine::THostCallbackScope scope;
                    callback(Ev_End, 0, 0, kind);
                } catch (...) {
                }
            }
            return true;
        }
        default: return false;
    }
}

void TWiredScan::Close_End() {
    engine::Close_End(end_, Count_Disable_Analyzer_, link_.Counters());
    if (Direct()) end_.Restore = engine::TRestore::Not_Tried;
}

void TWiredScan::Step() {
    // An abort drops whatever exchange is in progress: the closing states begin at once.
    if (flags_.FAbortScan) {
        end_.End_Because(engine::TEnded::Aborted);
        Step_Scan = Close;
    }
    // A converter that closed the connection, or a device unplugged, answers nothing more:
    // the scan ends with what it read, as after a failed exchange.
    if (Step_Scan < Close && link_.Stream_Lost()) {
        end_.End_Because(engine::TEnded::Connection_Lost);
        flags_.FResult = 2;
        Enable_Send_In_Last_Step_ = false;
        Step_Scan = Close;
    }
    const TWiredState state = Step_Scan;
    if (Start_Step(state) || Primary_Step(state) || Secondary_Step(state) || Closing_Step(state)) return;
    // A state of no part of the machine: end the scan as after a failed exchange.
    end_.End_Because(engine::TEnded::Failure);
    flags_.FResult = 2;
    Enable_Send_In_Last_Step_ = false;
    Step_Scan = Close;
}

// A step that raised a failure ends its scan. Before the closing states the scan goes
// through them as after an unconfirmed gateway command (FResult 2, no end event), so the
// gateway is still switched back; a failure inside the closing states closes at once.
void TWiredScan::Step_Failed() noexcept {
    try {
        if (!flags_.FInScan) return;  // the scan had already ended; a new one may be starting
        flags_.FResult = 2;
        end_.End_Because(engine::TEnded::Failure);
        if (Step_Scan < Close) {
            Enable_Send_In_Last_Step_ = false;
            Step_Scan = Close;
            return;
        }
        Step_Scan = Done;
        Close_End();
        finished_ = true;
        engine::Publish_Closed_At_Once(outcome_, end_);
        link_.Deactivate();
    } catch (...) {
    }
    flags_.FInScan = false;
}

}  // namespace korvex::wired
