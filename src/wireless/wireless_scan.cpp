// The wireless scan's gateway dialogue and end phase, the step dispatch, the exchange
// functions the radio dialogues use, and the keys handed in by the host.
#include "wireless/wireless_scan.h"

#include <algorithm>

#include "wireless/telegram_decoder.h"
#include "xml/writers.h"

namespace korvex::wireless {

namespace {

constexpr std::string_view Ans_OK = "OK\r";
constexpr uint8_t RC_Prompt = 0x3E;

bool Accepts(const uint8_t *a, size_t n, TAccept accept) {
    switch (accept) {
        case TAccept::Ok_Text: return n == Ans_OK.size() && std::equal(Ans_OK.begin(), Ans_OK.end(), a);
        case TAccept::One_Prompt: return n == 1 && a[0] == RC_Prompt;
        case TAccept::Starts_With_Prompt: return n >= 1 && a[0] == RC_Prompt;
        case TAccept::Table_Dump: return n == 257 && a[256] == RC_Prompt;
    }
    return false;
}

bool Equals(const uint8_t *a, size_t n, std::string_view text) {
    return n == text.size() && std::equal(text.begin(), text.end(), a);
}

}  // namespace

TWirelessScan::TWirelessScan(link::TGatewayLink &link, engine::TScanFlags &flags, TWirelessSlaveList &list,
                             const engine::TResultPath &result_path, TDecoder &decoder)
    : link_(link), flags_(flags), list_(list), result_path_(result_path), decoder_(decoder) {}

void TWirelessScan::Start(const TWirelessOptions &options) {
    options_ = options;
    Wireless_Receive_Message = false;
    New_Frame_Wireless = false;
    Step_Scan = Config_On;
}

// ---- exchanges ---------------------------------------------------------------------------

void TWirelessScan::Send_Text(std::string_view cmd, int32_t timeout_ms, int32_t next_state) {
    link_.Set_TimeOut(options_.Add_TimeOut + timeout_ms);
    Step_Scan = next_state;
    link_.Send_Text(cmd, options_.Port_Wireless);
}

void TWirelessScan::Send_Bytes(std::initializer_list<uint8_t> bytes, int32_t timeout_ms, int32_t next_state) {
    Send_Request(std::vector<uint8_t>(bytes), timeout_ms, next_state);
}

void TWirelessScan::Send_Request(const std::vector<uint8_t> &bytes, int32_t timeout_ms, int32_t next_state) {
    link_.Set_TimeOut(options_.Add_TimeOut + timeout_ms);
    Step_Scan = next_state;
    link_.Send(options_.Port_Wireless, bytes);
}

// Judges the stored answer, when there is one. Step() holds the answer buffer's lock for
// the step, so a datagram arriving meanwhile cannot change these bytes.
template <class Judge>
static TVerdict Judge_Answer(const link::TGatewayLink &link, Judge judge) {
    bool judged = false;
    bool matched = false;
    if (link.Answer_Arrived()) {
        judged = true;
        matched = judge(link.Answer(), link.Answer_Length());
    }
    // The time-out test comes after the answer and overrides it.
    if (link.TimeOut_Elapsed()) return TVerdict::Failed;
    if (!judged) return TVerdict::Waiting;
    return matched ? TVerdict::Passed : TVerdict::Failed;
}

TVerdict TWirelessScan::Wait_For(TAccept accept) {
    return Judge_Answer(link_, [accept](const uint8_t *a, size_t n) { return Accepts(a, n, accept); });
}

TVerdict TWirelessScan::Wait_For_Text(std::string_view text) {
    return Judge_Answer(link_, [text](const uint8_t *a, size_t n) { return Equals(a, n, text); });
}

TVerdict TWirelessScan::Wait_For_Texts(std::initializer_list<std::string_view> texts, size_t &which) {
    return Judge_Answer(link_, [&](const uint8_t *a, size_t n) {
        which = 0;
        for (std::string_view text : texts) {
            if (Equals(a, n, text)) return true;
            ++which;
        }
        return false;
    });
}

TVerdict TWirelessScan::Wait_Optional() {
    if (link_.Answer_Arrived()) return TVerdict::Passed;
    if (link_.TimeOut_Elapsed()) return TVerdict::Passed;
    return TVerdict::Waiting;
}

void TWirelessScan::Fail() {
    flags_.FResult = 2;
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
            const TVerdict v = Judge_Answer(link_, [&](const uint8_t *a, size_t n) {
                return std::any_of(makes.begin(), makes.end(),
                                   [&](const TRadioMake &m) { return Equals(a, n, m.Type_Answer); });
            });
            if (v == TVerdict::Passed) {
                for (const TRadioMake &m : makes) {
                    if (!Equals(link_.Answer(), link_.Answer_Length(), m.Type_Answer)) continue;
                    dialogue_ = m.Make();
                    Step_Scan = dialogue_->Setup_State();
                }
            } else {
                Advance(v, Type_Query_Wait);
            }
            return true;
        }
        default: return false;
    }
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
            if (v == TVerdict::Passed) Step_Scan = Done;
            if (v == TVerdict::Failed) Step_Scan = End_Send;
            return true;
        }
        case Done:
            link_.Deactivate();
            engine::Finish_Scan(flags_, list_, result_path_, xml::Write_Wireless_Scan_Result);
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
        if (flags_.FAbortScan || flags_.FStopScan) Step_Scan = End;
        const int32_t state = Step_Scan;
        if (Gateway_Step(state) || (dialogue_ && dialogue_->Step(*this, state)) || End_Step(state)) return;
        // A state number of no phase: end the scan as after a failure.
        Fail();
    } catch (...) {
        // A failure inside a step ends the scan through its end phase; inside the end
        // phase itself the scan is closed at once.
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
    Close_At_Once();
}

void TWirelessScan::Close_At_Once() noexcept {
    try {
        link_.Deactivate();
    } catch (...) {
    }
    Step_Scan = Done;
    flags_.FInScan = false;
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
    Wireless_Key_Index_ = Index;
    Step_Scan = dialogue_->Key_State();
    return true;
}

// ---- telegrams ---------------------------------------------------------------------------------

void TWirelessScan::Telegram(const uint8_t *data, size_t length) {
    // Taken only when its length agrees with its L-field as the module frames it; anything
    // else is dropped unseen.
    if (!dialogue_ || length == 0 || length != dialogue_->Telegram_Length(data[0])) return;
    const TTelegramOutcome outcome =
        Decode_Wireless_Telegram(list_, decoder_, *dialogue_, data, static_cast<int32_t>(length));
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
