// What every make shares: the session, the step runner, key look-up and forwarding. What
// differs by make is asked of the make's dialogue.
#include "radio_module.h"

#include <algorithm>

#include "mode5.h"

namespace gwsim {

// Packs the identity into 64 bits: id in bits 0 to 31, manufacturer from 32, version from 48,
// medium from 56.
uint64_t Identity_Key(const Identity &id) {
    return uint64_t(id.id) | uint64_t(id.manufacturer) << 32 | uint64_t(id.version) << 48 | uint64_t(id.medium) << 56;
}

RadioModule::RadioModule(RadioMake make) : make_(make), dialogue_(Find_Radio_Make(make)->dialogue()) {}

std::string_view RadioModule::Type_Answer() const { return Find_Radio_Make(make_)->type_answer; }

// Ends a failed state and restarts the datagram count that the fault position refers to.
// configured_, the mode, the channel and the dialogue's own state survive, so a module set up
// earlier can go straight to key loading.
void RadioModule::Enter_Configuration_Mode() {
    state_ = ModuleState::Idle;
    script_.clear();
    script_chosen_ = false;
    cursor_ = 0;
    datagrams_ = 0;
}

void RadioModule::Leave_Configuration_Mode() {
    state_ = ModuleState::Off;
    script_.clear();
    script_chosen_ = false;
    cursor_ = 0;
    datagrams_ = 0;
}

// The setting outlasts a session: since the count restarts on entry, the fault shows once in each
// session that gets that far.
void RadioModule::Set_Fault(int at, ModuleFault fault) {
    fault_at_ = at;
    fault_ = fault;
}

namespace {
// Text is quoted with a carriage return written as \r; an empty datagram or one with any other
// control byte is shown in hex.
std::string Printable(const Bytes &d, bool secret) {
    if (secret) return "<" + std::to_string(d.size()) + " bytes>";
    bool text = !d.empty();
    for (uint8_t b : d)
        if (!(b == '\r' || (b >= 0x20 && b < 0x7F))) text = false;
    if (!text) return Hex(d);
    std::string s = "\"";
    for (uint8_t b : d) s += b == '\r' ? std::string("\\r") : std::string(1, char(b));
    return s + "\"";
}
}  // namespace

RadioModule::Reply RadioModule::Fail(const std::string &why, const Bytes &got) {
    ++errors_;
    // Bytes that may be a key are shown by their number only.
    last_error_ = why + ", got " + Printable(got, dialogue_->Carries_Key(got));
    state_ = ModuleState::Failed;
    // Dialogue's reference to the current step dies here, so callers pass a message that is
    // already a string of its own.
    script_.clear();
    script_chosen_ = false;
    return Reply{dialogue_->Error_Answer(), false, {}};
}

// The skip conditions are asked again at each datagram, so they can depend on what earlier steps
// changed. A step with no condition is not skipped.
size_t RadioModule::Next_Step() const {
    size_t c = cursor_;
    while (c < script_.size() && script_[c].skip && script_[c].skip()) ++c;
    return c;
}

// Clearing configured_ also closes the key-loading path in Dialogue until a set-up completes
// again.
void RadioModule::Forget_Set_Up() {
    mode_code_ = channel_ = -1;
    configured_ = false;
}

void RadioModule::Start_Receiving() {
    state_ = ModuleState::Receiving;
    configured_ = true;
    script_chosen_ = false;
    cursor_ = 0;
    // The script's own lambdas are running; it is cleared at the next entry.
}

// datagrams_ is left out on purpose: the faulted datagram stays counted, so the fault does not
// strike again at the next one.
struct RadioModule::Snapshot {
    ModuleState state;
    bool configured, script_chosen;
    Script script;
    size_t cursor;
    int mode_code, channel;
    uint64_t errors;
    std::string last_error;
    std::unique_ptr<MakeDialogue> make;
};

RadioModule::Snapshot RadioModule::Save() const {
    // Values go to the members by position; swapping two of the same type, such as mode and
    // channel, would still compile.
    return Snapshot{state_,     configured_, script_chosen_, script_,     cursor_,
                    mode_code_, channel_,    errors_,        last_error_, dialogue_->Clone()};
}

void RadioModule::Restore(Snapshot &&s) {
    state_ = s.state;
    configured_ = s.configured;
    script_chosen_ = s.script_chosen;
    script_ = std::move(s.script);
    cursor_ = s.cursor;
    mode_code_ = s.mode_code;
    channel_ = s.channel;
    errors_ = s.errors;
    last_error_ = std::move(s.last_error);
    dialogue_->Restore(*s.make);  // in place: the script's steps point at this dialogue
}

RadioModule::Reply RadioModule::Handle(const Bytes &d) {
    Reply r = Datagram(d);
    // Asked after Datagram because the masking rule depends on whether this datagram left the
    // module failed. It can only add secrecy, never remove it.
    r.secret = r.secret || dialogue_->Log_Masks(d, state_ == ModuleState::Failed);
    return r;
}

RadioModule::Reply RadioModule::Datagram(const Bytes &d) {
    if (state_ == ModuleState::Off) return {};
    ++datagrams_;
    // The count is raised first, so the entry datagram is number 1 and a fault at 3 strikes the
    // second datagram after it.
    if (fault_at_ > 0 && datagrams_ == uint64_t(fault_at_)) return Faulted(d);
    return Dialogue(d);
}

// The faulted datagram does not move the dialogue: it is handled as usual only to learn the
// answer (for Short) and whether it carried a key, and everything it changed is undone. Only
// Error leaves a mark, the failed module.
RadioModule::Reply RadioModule::Faulted(const Bytes &d) {
    Snapshot before = Save();
    const Reply usual = Dialogue(d);
    Restore(std::move(before));

    Reply r;
    // A datagram that was refused comes back with secret unset even if it held a key, so its bytes
    // are judged as well.
    r.secret = usual.secret || dialogue_->Carries_Key(d);
    r.fault = std::string(Module_Fault_Name(fault_)) + " at module datagram " + std::to_string(datagrams_);
    switch (fault_) {
        case ModuleFault::Error:
            // Runs after the restore, so the error is counted once even if the usual handling
            // failed too. Only the answer is taken, which keeps the secret flag and fault text set
            // above.
            r.answer = Fail("an error forced at module datagram " + std::to_string(datagrams_), d).answer;
            break;
        case ModuleFault::Silence: break;
        case ModuleFault::Garbage: r.answer = Bytes{0x00, 0xFF, 0x13, 0x37}; break;
        case ModuleFault::Short:
            // One byte: the first of the usual answer, or 0x00 where there would have been none.
            r.answer = Bytes{usual.answer && !usual.answer->empty() ? usual.answer->front() : uint8_t(0x00)};
            break;
    }
    return r;
}

RadioModule::Reply RadioModule::Dialogue(const Bytes &d) {
    switch (state_) {
        case ModuleState::Off: return {};
        case ModuleState::Failed: return Reply{dialogue_->Error_Answer(), false, {}};
        case ModuleState::Idle:
        // An entry during reception moves the state to Command, so Forward yields nothing until a
        // script calls Start_Receiving again.
        case ModuleState::Receiving:
            if (!dialogue_->Is_Entry(d)) return Fail("expected " + dialogue_->Entry_Name() + " in data mode", d);
            state_ = ModuleState::Command;
            script_.clear();
            script_chosen_ = false;
            cursor_ = 0;
            return Reply{dialogue_->Entry_Answer(), false, {}};
        case ModuleState::Command: break;
    }
    if (!script_chosen_) {
        // The first datagram after the entry picks the script by matching a first step, with
        // set-up tried before key loading. Both scripts must therefore have at least one step. The
        // datagram is not used up by the choice: it goes on below and runs as a step of the chosen
        // script.
        Script setup = dialogue_->Setup(*this);
        Script key = dialogue_->Key_Loading(*this);
        if (setup[0].matches(d)) {
            script_ = std::move(setup);
        } else if (configured_ && key[0].matches(d)) {
            script_ = std::move(key);
        } else {
            return Fail("expected " + setup[0].expected +
                            (configured_ ? " (set-up) or " + key[0].expected + " (key loading)" : " (set-up)"),
                        d);
        }
        script_chosen_ = true;
        cursor_ = 0;
    }
    cursor_ = Next_Step();
    if (cursor_ >= script_.size()) return Fail("the dialogue is complete", d);
    ModuleStep &step = script_[cursor_];
    if (!step.matches(d)) return Fail("expected " + step.expected, d);
    const bool secret = step.secret;
    // Advanced before apply, because a step may call Start_Receiving, which sets cursor_ to 0; an
    // increment afterwards would leave it at 1.
    ++cursor_;
    auto answer = step.apply(d);
    return Reply{std::move(answer), secret, {}};
}

std::optional<Bytes> RadioModule::Forward(const Bytes &telegram, int rssi_dbm, bool &decrypted) const {
    decrypted = false;
    if (state_ != ModuleState::Receiving || telegram.empty()) return std::nullopt;
    Bytes t = telegram;
    // A block that already starts with 2F 2F is taken as plain and left alone. The length test
    // keeps both check bytes inside the block.
    if (auto lay = Find_Mode5_Layout(t);
        lay && lay->mode == 5 && lay->length >= 16 && !(t[lay->data] == 0x2F && t[lay->data + 1] == 0x2F)) {
        if (auto key = dialogue_->Key_For(lay->meter)) {
            // Decrypted in a second copy, so t still holds the telegram as received if the check
            // fails. A wrong key raises no error in CBC without padding; the two check bytes are
            // what reveals it.
            Bytes plain = t;
            if (Aes128_Cbc_Decrypt(*key, lay->iv, plain.data() + lay->data, lay->length) && plain[lay->data] == 0x2F &&
                plain[lay->data + 1] == 0x2F) {
                t = std::move(plain);
                decrypted = true;
            }
        }
    }
    return dialogue_->Frame(std::move(t), rssi_dbm);
}

}  // namespace gwsim
