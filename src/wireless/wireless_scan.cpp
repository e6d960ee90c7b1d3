// The wireless scan's gateway dialogue and end phase, the step dispatch, the exchange
// functions the radio dialogues use, and the keys handed in by the host.
#include "wireless/wireless_scan.h"

#include <algorithm>

#include "wireless/telegram_decoder.h"
#include "xml/writers.h"

namespace korvex::wireless {

namespace {

bool Equals(const uint8_t *a, size_t n, std::string_view text) {
    return n == text.size() && std::equal(text.begin(), text.end(), a);
}

}  // namespace

TWirelessScan::TWirelessScan(link::TGatewayLink &link, engine::TScanFlags &flags, TWirelessSlaveList &list,
                             const engine::TResultPath &result_path, TDecoder &decoder, engine::TScanOutcome &outcome)
    : link_(link), flags_(flags), list_(list), result_path_(result_path), decoder_(decoder), outcome_(outcome) {}

void TWirelessScan::Begin(const TWirelessOptions &options, const std::string &host) {
    outcome_.Begin(!result_path_.Get().empty(), host, options.Port_Wireless);
    Start(options);
    link_.Set_Telegram_Sink(this);
    link_.Connect_Wireless(host, options.Port_Wireless);
}

void TWirelessScan::Start(const TWirelessOptions &options) {
    options_ = options;
    end_ = engine::TScanEnd{};
    end_.Ended = engine::TEnded::Running;
    phase_ = engine::TPhase::Module_Query;
    Exchanges_ = 0;
    started_ = true;
    finished_ = false;
    Wireless_Receive_Message = false;
    New_Frame_Wireless = false;
    Step_Scan = Config_On;
}

// ---- exchanges ---------------------------------------------------------------------------

void TWirelessScan::Send_Text(std::string_view cmd, int32_t timeout_ms, int32_t next_state) {
    ++Exchanges_;
    Late_ = false;
    link_.Set_TimeOut(options_.Add_TimeOut + timeout_ms);
    Step_Scan = next_state;
    link_.Send_Text(cmd, options_.Port_Wireless);
}

void TWirelessScan::Send_Request(const std::vector<uint8_t> &bytes, int32_t timeout_ms, int32_t next_state) {
    ++Exchanges_;
    Late_ = false;
    link_.Set_TimeOut(options_.Add_TimeOut + timeout_ms);
    Step_Scan = next_state;
    link_.Send(options_.Port_Wireless, bytes);
}

// Judges the stored answer, when there is one. Step() holds the answer buffer's lock for
// the step, so a datagram arriving meanwhile cannot change these bytes.
template <class Judge>
TVerdict TWirelessScan::Judge_Answer(Judge judge) {
    bool judged = false;
    bool matched = false;
    if (link_.Answer_Arrived()) {
        judged = true;
        matched = judge(link_.Answer(), link_.Answer_Length());
    }
    // The time-out test comes after the answer and overrides it: an answer judged after the
    // deadline came too late, and the exchange failed for want of one.
    Late_ = link_.TimeOut_Elapsed();
    if (Late_) {
        outcome_.Counters.Timeouts += 1;
        return TVerdict::Failed;
    }
    if (!judged) return TVerdict::Waiting;
    return matched ? TVerdict::Passed : TVerdict::Failed;
}

TVerdict TWirelessScan::Wait_For(TAnswerRule awaited) {
    return Judge_Answer([awaited](const uint8_t *a, size_t n) { return awaited(a, n); });
}

TVerdict TWirelessScan::Wait_For_Text(std::string_view text) {
    return Judge_Answer([text](const uint8_t *a, size_t n) { return Equals(a, n, text); });
}

TVerdict TWirelessScan::Wait_Optional() {
    if (link_.Answer_Arrived()) return TVerdict::Passed;
    if (link_.TimeOut_Elapsed()) {
        outcome_.Counters.Timeouts += 1;
        return TVerdict::Passed;
    }
    return TVerdict::Waiting;
}

void TWirelessScan::Fail() {
    flags_.FResult = 2;
    const int32_t state = Step_Scan;
    if (state < Type_Query) {
        // The configuration mode was not confirmed: nothing answered (a socket that could
        // not be bound sends nothing at all), or something else did.
        end_.End_Because(link_.Activation_Failed() ? engine::TEnded::Socket : engine::TEnded::Not_Confirmed);
    } else if (end_.Ended == engine::TEnded::Running) {
        end_.Ended = engine::TEnded::Radio_Setup;
        engine::TFailedExchange &f = end_.Failed;
        f.Phase = state <= Type_Query_Wait ? engine::TPhase::Module_Query : phase_;
        f.Exchange = Exchanges_;
        f.State = state;
        // The step holds the answer buffer's lock: the bytes judged are the bytes kept.
        if (link_.Answer_Arrived() && !Late_) {
            const size_t n = link_.Answer_Length();
            f.Answer_Length = static_cast<int32_t>(n);
            std::copy(link_.Answer(), link_.Answer() + std::min(n, f.Answer.size()), f.Answer.begin());
        } else {
            f.Answer_Length = -1;
        }
    }
    Step_Scan = End;
}

bool TWirelessScan::Advance(TVerdict verdict, int32_t next_state) {
    switch (verdict) {
        case TVerdict::Passed: Step_Scan = next_state; return true;
        case TVerdict::Failed: Fail(); return false;
        case TVerdict::Waiting: return false;
    }
    return false;
}

bool TWirelessScan::Key_Target(TKeyTarget &target) const {
    std::lock_guard<std::mutex> lock(list_.Lock);
    const auto &items = list_.Items;
    if (Wireless_Key_Index_ < 0 || static_cast<size_t>(Wireless_Key_Index_) >= items.size()) return false;
    const TSlave_wMBus &s = *items[static_cast<size_t>(Wireless_Key_Index_)];
    target.Manufacturer = s.ALA_Manufacturer;
    target.Address = static_cast<uint32_t>(s.ALA_Address);
    target.Version = s.ALA_Version;
    target.DeviceType = s.ALA_DeviceType;
    target.Position = s.RadioCrafts_Ind_Tab_Decript;
    std::copy(s.Key, s.Key + 16, target.Key);
    return true;
}

// ---- the gateway dialogue and the end phase ------------------------------------------------

bool TWirelessScan::Gateway_Step(int32_t state) {
    switch (state) {
        case Config_On:
            Wireless_Receive_Message = false;
            flags_.FResult = 1;
            Send_Text(Cmd_Config_On, TimeOut_Normal, Config_On_Wait);
            return true;
        case Config_On_Wait: Advance(Wait_For_Text(Ans_Config_On), Type_Query); return true;
        case Type_Query:
            flags_.FResult = 1;
            Send_Text(Cmd_Type_Query, TimeOut_Normal, Type_Query_Wait);
            return true;
        case Type_Query_Wait: {
            // The makes of the table, and no other: any other answer is a failure.
            const auto makes = Radio_Makes();
            const TVerdict v = Judge_Answer([&](const uint8_t *a, size_t n) {
                return std::any_of(makes.begin(), makes.end(),
                                   [&](const TRadioMake &m) { return Equals(a, n, m.Type_Answer); });
            });
            if (v == TVerdict::Passed)
                Choose_Make(link_.Answer(), link_.Answer_Length());
            else
                Advance(v, Type_Query_Wait);
            return true;
        }
        default: return false;
    }
}

// The row whose type answer the gateway gave (the table's answers differ): its dialogue
// takes over at its set-up.
void TWirelessScan::Choose_Make(const uint8_t *answer, size_t length) {
    for (const TRadioMake &m : Radio_Makes()) {
        if (!Equals(answer, length, m.Type_Answer)) continue;
        make_ = &m;
        dialogue_ = m.Make();
        phase_ = engine::TPhase::Module_Setup;
        Step_Scan = dialogue_->Setup_State();
        return;
    }
}

// A state of the chosen make, stepped through an exchange bound to the make's own range.
bool TWirelessScan::Dialogue_Step(int32_t state) {
    if (!dialogue_) return false;
    TRadioExchange exchange(*this, make_->States);
    return dialogue_->Step(exchange, state);
}

bool TWirelessScan::End_Step(int32_t state) {
    switch (state) {
        case End:
            Count_Disable_Analyzer_ = 0;
            flags_.FAbortScan = false;
            flags_.FStopScan = false;
            Wireless_Receive_Message = false;
            Step_Scan = End_Send;
            return true;
        case End_Send:
            if (Count_Disable_Analyzer_ > 2) {
                Step_Scan = Done;
            } else {
                ++Count_Disable_Analyzer_;
                Send_Text(Cmd_Config_Off, TimeOut_Normal, End_Wait);
            }
            return true;
        case End_Wait: {
            // Never a failure: a wrong answer or a time-out only repeats the command.
            const TVerdict v = Wait_For_Text(Ans_Config_Off);
            if (v == TVerdict::Passed) {
                end_.Restore = engine::TRestore::Confirmed;
                Step_Scan = Done;
            }
            if (v == TVerdict::Failed) Step_Scan = End_Send;
            return true;
        }
        case Done:
            link_.Deactivate();
            end_.End_Because(engine::TEnded::Stopped);
            engine::Close_End(end_, Count_Disable_Analyzer_, link_.Counters());
            finished_ = true;
            engine::Finish_Scan(flags_, list_, result_path_, outcome_, end_, xml::Write_Wireless_Scan_Result);
            return true;
        default: return false;
    }
}

void TWirelessScan::Step() {
    // The answer buffer's lock, then Step_Lock, for the whole step: Insert_Wireless_Key
    // tests and changes the state only between two steps, and the answer a waiting step
    // judges cannot change under it. The last step, which writes the file, judges no
    // answer and leaves the receive thread free meanwhile.
    std::unique_lock<std::mutex> answer_lock(link_.Answer_Lock(), std::defer_lock);
    if (Step_Scan != Done) answer_lock.lock();
    std::lock_guard<std::mutex> step_lock(Step_Lock);
    try {
        if (flags_.FAbortScan || flags_.FStopScan) {
            end_.End_Because(flags_.FAbortScan ? engine::TEnded::Aborted : engine::TEnded::Stopped);
            Step_Scan = End;
        }
        const int32_t state = Step_Scan;
        if (Gateway_Step(state) || Dialogue_Step(state) || End_Step(state)) return;
        // A state number of no phase: end the scan as after a failure.
        end_.End_Because(engine::TEnded::Failure);
        Fail();
    } catch (...) {
        // A failure inside a step ends the scan through its end phase; inside the end
        // phase itself the scan is closed at once.
        end_.End_Because(engine::TEnded::Failure);
        if (Step_Scan < End) {
            flags_.FResult = 2;
            Step_Scan = End;
        } else {
            Close_At_Once();
        }
    }
}

// A failure that left the step itself (the loop caught it): result 2, closed at once.
void TWirelessScan::Step_Failed() noexcept {
    if (!flags_.FInScan) return;  // the scan had already ended; a new one may be starting
    flags_.FResult = 2;
    end_.End_Because(engine::TEnded::Failure);
    Close_At_Once();
}

void TWirelessScan::Close_At_Once() noexcept {
    engine::Close_End(end_, Count_Disable_Analyzer_, link_.Counters());
    finished_ = true;
    engine::Publish_Closed_At_Once(outcome_, end_);
    try {
        link_.Deactivate();
    } catch (...) {
    }
    Step_Scan = Done;
    flags_.FInScan = false;
}

void TWirelessScan::End_Left_Scan() noexcept {
    try {
        // A key handed in meanwhile tests and changes the state under this lock.
        std::lock_guard<std::mutex> step_lock(Step_Lock);
        if (!started_ || finished_) return;
        end_.End_Because(engine::TEnded::Aborted);
        Wireless_Receive_Message = false;
        engine::Close_End(end_, Count_Disable_Analyzer_, link_.Counters());
        link_.Deactivate();
        finished_ = true;
        Step_Scan = Done;
        engine::Finish_Scan(flags_, list_, result_path_, outcome_, end_, xml::Write_Wireless_Scan_Result);
    } catch (...) {
    }
}

// ---- keys ------------------------------------------------------------------------------------

bool TWirelessScan::Insert_Wireless_Key(int32_t Index, const uint8_t Key[16]) {
    // Step_Lock, then the wireless list (the lock order of scanner/scan_engine.h).
    std::lock_guard<std::mutex> step_lock(Step_Lock);
    std::lock_guard<std::mutex> list_lock(list_.Lock);
    auto &items = list_.Items;
    if (Index < 0 || static_cast<size_t>(Index) >= items.size()) return false;
    TSlave_wMBus &slave = *items[static_cast<size_t>(Index)];

    if (dialogue_ && !dialogue_->Assign_Key_Slot(slave)) return false;
    const int32_t state = Step_Scan;
    if (!dialogue_ || state != dialogue_->Receive_State()) return false;

    // The key is in place before the state changes, so the loading and the decoder see it.
    std::copy(Key, Key + 16, Wireless_Key_);
    std::copy(Key, Key + 16, slave.Key);
    slave.Enable_Key = true;
    // The key is tried on the meter's next telegram; until then the verdict is open.
    TRadioDiagnosis &d = slave.Diagnosis;
    d.Key_Given = true;
    if (d.Verdict == TRadioVerdict::No_Key || d.Verdict == TRadioVerdict::Wrong_Key)
        d.Verdict = TRadioVerdict::Key_Pending;
    Wireless_Key_Index_ = Index;
    phase_ = engine::TPhase::Key_Loading;
    Step_Scan = dialogue_->Key_State();
    return true;
}

// ---- telegrams ---------------------------------------------------------------------------------

void TWirelessScan::Telegram(const uint8_t *data, size_t length) {
    // Taken only when its length agrees with its L-field as the module frames it; anything
    // else is dropped unseen.
    if (!dialogue_ || length == 0) return;
    if (length != dialogue_->Telegram_Length(data[0])) {
        outcome_.Counters.Refused_Length += 1;
        return;
    }
    outcome_.Counters.Telegrams_Received += 1;
    const TTelegramOutcome outcome =
        Decode_Wireless_Telegram(list_, decoder_, *dialogue_, data, static_cast<int32_t>(length));
    if (outcome.Dropped_Full) outcome_.Counters.Telegrams_Dropped += 1;
    if (outcome.Heard) Note_New_Frame();
    // After the list lock is released: the host may read the list from its callback.
    if (outcome.Index >= 0) Notify(outcome.Index);
}

void TWirelessScan::Notify(int32_t index) {
    const TUpdateListWirelessSlave callback = options_.UpdateListWirelessSlave;
    if (callback == nullptr) return;
    try {
        const engine::THostCallbackScope scope;
        callback(index);
    } catch (...) {
        // The host's failure is its own; reception goes on.
    }
}

}  // namespace korvex::wireless
