// What both makes share: the session, the step runner, key look-up and forwarding.
#include "radio_module.h"

#include <algorithm>

#include "mode5.h"

namespace gwsim {

uint64_t Identity_Key(const Identity &id) {
    return uint64_t(id.id) | uint64_t(id.manufacturer) << 32 | uint64_t(id.version) << 48 | uint64_t(id.medium) << 56;
}

RadioModule::RadioModule(RadioMake make) : make_(make) {}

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

void RadioModule::Set_Fault(int at, ModuleFault fault) {
    fault_at_ = at;
    fault_ = fault;
}

bool RadioModule::Is_Entry(const Bytes &d) const {
    if (make_ == RadioMake::Telit) return d == Bytes{'+', '+', '+'};
    return d == Bytes{0x00};
}

Bytes RadioModule::Entry_Answer() const {
    if (make_ == RadioMake::Telit) return {'O', 'K', '\r'};
    return {0x3E};
}

Bytes RadioModule::Error_Answer() const {
    if (make_ == RadioMake::Telit) return {'E', 'R', 'R', 'O', 'R', '\r'};
    return {'E', 'R', 'R', 'O', 'R'};
}

namespace {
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

// A Radiocrafts key is 16 bytes; a Telit key register (470..485) command carries a key byte.
bool RadioModule::Carries_Key(const Bytes &d) const {
    if (make_ == RadioMake::RadioCrafts) return d.size() == 16;
    return d.size() > 6 && d[0] == 'A' && d[3] == '4' && (d[4] == '7' || d[4] == '8');
}

RadioModule::Reply RadioModule::Fail(const std::string &why, const Bytes &got) {
    ++errors_;
    // Register values of the key registers would show key bytes; show only the size then.
    last_error_ = why + ", got " + Printable(got, Carries_Key(got));
    state_ = ModuleState::Failed;
    script_.clear();
    script_chosen_ = false;
    return Reply{Error_Answer(), false, {}};
}

size_t RadioModule::Next_Step() const {
    size_t c = cursor_;
    while (c < script_.size() && script_[c].skip && script_[c].skip()) ++c;
    return c;
}

void RadioModule::Start_Receiving() {
    state_ = ModuleState::Receiving;
    configured_ = true;
    script_chosen_ = false;
    cursor_ = 0;
    // The script's own lambdas are running; it is cleared at the next entry.
}

struct RadioModule::Snapshot {
    ModuleState state;
    bool configured, script_chosen;
    Script script;
    size_t cursor;
    int mode_code, channel;
    uint64_t errors;
    std::string last_error;
    std::map<int, long> registers;
    std::map<uint64_t, Key> telit_keys;
    std::array<uint8_t, 256> memory;
    std::array<Entry, 65> table;
    int position;
};

RadioModule::Snapshot RadioModule::Save() const {
    return Snapshot{state_,  configured_, script_chosen_, script_,     cursor_, mode_code_, channel_,
                    errors_, last_error_, registers_,     telit_keys_, memory_, table_,     position_};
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
    registers_ = std::move(s.registers);
    telit_keys_ = std::move(s.telit_keys);
    memory_ = s.memory;
    table_ = s.table;
    position_ = s.position;
}

RadioModule::Reply RadioModule::Handle(const Bytes &d) {
    if (state_ == ModuleState::Off) return {};
    ++datagrams_;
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
    r.secret = usual.secret || Carries_Key(d);
    r.fault = std::string(Module_Fault_Name(fault_)) + " at module datagram " + std::to_string(datagrams_);
    switch (fault_) {
        case ModuleFault::Error:
            r.answer = Fail("an error forced at module datagram " + std::to_string(datagrams_), d).answer;
            break;
        case ModuleFault::Silence: break;
        case ModuleFault::Garbage: r.answer = Bytes{0x00, 0xFF, 0x13, 0x37}; break;
        case ModuleFault::Short:
            r.answer = Bytes{usual.answer && !usual.answer->empty() ? usual.answer->front() : uint8_t(0x00)};
            break;
    }
    return r;
}

RadioModule::Reply RadioModule::Dialogue(const Bytes &d) {
    switch (state_) {
        case ModuleState::Off: return {};
        case ModuleState::Failed: return Reply{Error_Answer(), false, {}};
        case ModuleState::Idle:
        case ModuleState::Receiving:
            if (!Is_Entry(d))
                return Fail(make_ == RadioMake::Telit ? "expected \"+++\" in data mode" : "expected 00 in data mode",
                            d);
            state_ = ModuleState::Command;
            script_.clear();
            script_chosen_ = false;
            cursor_ = 0;
            return Reply{Entry_Answer(), false, {}};
        case ModuleState::Command: break;
    }
    if (!script_chosen_) {
        Script setup = make_ == RadioMake::Telit ? Telit_Setup() : RadioCrafts_Setup();
        Script key = make_ == RadioMake::Telit ? Telit_Key_Loading() : RadioCrafts_Key_Loading();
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
    Step &step = script_[cursor_];
    if (!step.matches(d)) return Fail("expected " + step.expected, d);
    const bool secret = step.secret;
    ++cursor_;
    auto answer = step.apply(d);
    return Reply{std::move(answer), secret, {}};
}

size_t RadioModule::Keys() const {
    if (make_ == RadioMake::Telit) return telit_keys_.size();
    return size_t(std::count_if(table_.begin(), table_.end(), [](const Entry &e) { return e.enabled && e.key; }));
}

std::optional<Key> RadioModule::Key_For(const Identity &m) const {
    if (make_ == RadioMake::Telit) {
        auto it = telit_keys_.find(Identity_Key(m));
        if (it == telit_keys_.end()) return std::nullopt;
        return it->second;
    }
    const std::array<uint8_t, 8> id{
        uint8_t(m.id),           uint8_t(m.id >> 8),           uint8_t(m.id >> 16), uint8_t(m.id >> 24),
        uint8_t(m.manufacturer), uint8_t(m.manufacturer >> 8), m.version,           m.medium};
    for (size_t p = 1; p < table_.size(); ++p)
        if (table_[p].enabled && table_[p].key && table_[p].id == id) return table_[p].key;
    return std::nullopt;
}

uint8_t RadioModule::Rssi_Byte(RadioMake make, int rssi) {
    if (make == RadioMake::Telit) {
        // The host reads 254 - s as a signed byte.
        rssi = std::clamp(rssi, -128, 127);
        return static_cast<uint8_t>((254 - rssi) & 0xFF);
    }
    // The host reads s as a signed byte, halves it toward zero and adds 1.
    rssi = std::clamp(rssi, -63, 64);
    return static_cast<uint8_t>(static_cast<int8_t>(2 * (rssi - 1)));
}

std::optional<Bytes> RadioModule::Forward(const Bytes &telegram, int rssi_dbm, bool &decrypted) const {
    decrypted = false;
    if (state_ != ModuleState::Receiving || telegram.empty()) return std::nullopt;
    Bytes t = telegram;
    if (auto lay = Find_Mode5_Layout(t);
        lay && lay->mode == 5 && lay->length >= 16 && !(t[lay->data] == 0x2F && t[lay->data + 1] == 0x2F)) {
        if (auto key = Key_For(lay->meter)) {
            Bytes plain = t;
            if (Aes128_Cbc_Decrypt(*key, lay->iv, plain.data() + lay->data, lay->length) && plain[lay->data] == 0x2F &&
                plain[lay->data + 1] == 0x2F) {
                t = std::move(plain);
                decrypted = true;
            }
        }
    }
    // Both makes append two bytes, the signal strength last. A Telit module leaves the L-field
    // as it was (datagram L + 3 bytes); a Radiocrafts module counts the two bytes in it
    // (datagram L + 1 bytes of the new L), so for both the telegram ends 3 bytes before the end.
    if (make_ == RadioMake::RadioCrafts) {
        if (t[0] > 253) return std::nullopt;
        t[0] = static_cast<uint8_t>(t[0] + 2);
    }
    t.push_back(0x00);
    t.push_back(Rssi_Byte(make_, rssi_dbm));
    return t;
}

}  // namespace gwsim
