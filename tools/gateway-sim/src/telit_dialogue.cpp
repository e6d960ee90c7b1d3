// Telit module: AT commands, each answered "OK\r". The set-up after "+++" begins with ATR
// (factory reset, which also forgets every key) and ends with ATO (back to data mode, now
// receiving); a key loading after "+++" writes the meter's identity to registers 461..468,
// the key to 470..485, commits it with 460 = 5 and ends with ATO.
#include <algorithm>
#include <map>
#include <string>

#include "radio_module.h"

namespace gwsim {

namespace {

const Bytes kOk{'O', 'K', '\r'};

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// "ATS<reg>=<decimal>\r" exactly: no spaces, no leading zeros, an optional minus sign.
std::optional<long> Register_Value(const Bytes &d, int reg) {
    const std::string prefix = "ATS" + std::to_string(reg) + "=";
    const std::string s(d.begin(), d.end());
    // The two extra characters are at least one of value and the final CR, so v below is never
    // empty and v[0] can be read. For register 461, "ATS461=45\r" has a prefix of 7 characters and
    // leaves v = "45".
    if (s.size() < prefix.size() + 2 || s.compare(0, prefix.size(), prefix) != 0 || s.back() != '\r')
        return std::nullopt;
    const std::string v = s.substr(prefix.size(), s.size() - prefix.size() - 1);
    size_t i = v[0] == '-' ? 1 : 0;
    const size_t digits = v.size() - i;
    // Nine digits at most keep std::stol in range even where long has 32 bits.
    if (digits == 0 || digits > 9) return std::nullopt;
    for (size_t k = i; k < v.size(); ++k)
        if (v[k] < '0' || v[k] > '9') return std::nullopt;
    // "0" passes, while "05", "-5" written as "-05", and "-0" are refused.
    if (v[i] == '0' && (digits > 1 || i == 1)) return std::nullopt;
    return std::stol(v);
}

// Keeps the registers and keys that the two scripts write and that Key_For reads. The steps
// capture this object and the session by pointer or reference, so both must outlive a script, and
// a script acts on the object that built it, not on a copy.
class TelitDialogue final : public CopyableDialogue<TelitDialogue> {
public:
    bool Is_Entry(const Bytes &d) const override { return d == Bytes{'+', '+', '+'}; }
    std::string Entry_Name() const override { return "\"+++\""; }
    Bytes Entry_Answer() const override { return kOk; }
    Bytes Error_Answer() const override { return {'E', 'R', 'R', 'O', 'R', '\r'}; }
    Script Setup(ModuleSession &session) override;
    Script Key_Loading(ModuleSession &session) override;

    // A key register command (470..485) carries a key byte.
    bool Carries_Key(const Bytes &d) const override {
        return d.size() > 6 && d[0] == 'A' && d[3] == '4' && (d[4] == '7' || d[4] == '8');
    }
    bool Log_Masks(const Bytes &d, bool) const override { return Is_Telit_Key_Register(d); }
    size_t Keys() const override { return telit_keys_.size(); }
    std::optional<Key> Key_For(const Identity &meter) const override {
        auto it = telit_keys_.find(Identity_Key(meter));
        if (it == telit_keys_.end()) return std::nullopt;
        return it->second;
    }

    // The telegram as it came (L unchanged), a 00 byte and the signal strength: L + 3 bytes.
    // The host reads 254 - s as a signed byte.
    std::optional<Bytes> Frame(Bytes t, int rssi_dbm) const override {
        // Clamping keeps the value within a signed byte, so the host's calculation gives it back.
        // For -70 dBm, 254 + 70 = 324, which is sent as 68; the host gets 254 - 68 = 186, and that
        // is -70 as a signed byte.
        const int rssi = std::clamp(rssi_dbm, -128, 127);
        t.push_back(0x00);
        t.push_back(static_cast<uint8_t>((254 - rssi) & 0xFF));
        return t;
    }

private:
    std::map<int, long> registers_;       // the registers written
    std::map<uint64_t, Key> telit_keys_;  // the keys, by meter (Identity_Key)
};

}  // namespace

// Looks only at the register number and the equals sign, so a key command with a malformed value
// is still recognised. "ATS470=1\r" gives 4 * 100 + 7 * 10 + 0 = 470.
bool Is_Telit_Key_Register(const Bytes &d) {
    if (d.size() < 8 || d[0] != 'A' || d[1] != 'T' || d[2] != 'S') return false;
    const int reg = (d[3] - '0') * 100 + (d[4] - '0') * 10 + (d[5] - '0');
    return d[6] == '=' && reg >= 470 && reg <= 485;
}

std::unique_ptr<MakeDialogue> Telit_Dialogue() { return std::make_unique<TelitDialogue>(); }

// Builds the steps in the order they are listed; nothing changes until a step's effect runs. Each
// step carries its display text, an optional skip test, a matcher and an effect that returns the
// answer.
Script TelitDialogue::Setup(ModuleSession &session) {
    Script s;
    auto literal = [&](const std::string &text, std::function<void()> effect) {
        const Bytes want = Text(text);
        // Drops the last character for display, so `text` has to end in a CR.
        std::string shown = text.substr(0, text.size() - 1) + "<CR>";
        s.push_back(ModuleStep{shown, nullptr, [want](const Bytes &d) { return d == want; },
                               [effect](const Bytes &) -> std::optional<Bytes> {
                                   effect();
                                   return kOk;
                               }});
    };
    auto reg = [&](int r, std::string rule, std::function<bool(long)> ok, bool skip_15_17) {
        std::function<bool()> skip;
        if (skip_15_17)
            skip = [this] {
                // Evaluated when the skip test is called, not when the script is built, because an
                // earlier step of this same script writes register 400. If that register has not
                // been written, the step is not skipped.
                auto it = registers_.find(400);
                return it != registers_.end() && (it->second == 15 || it->second == 17);
            };
        s.push_back(ModuleStep{"ATS" + std::to_string(r) + "=" + rule + "<CR>", skip,
                               [r, ok](const Bytes &d) {
                                   auto v = Register_Value(d, r);
                                   return v && ok(*v);
                               },
                               [this, r, &session](const Bytes &d) -> std::optional<Bytes> {
                                   // Dereferenced without a test, so the effect may only run on a
                                   // command that this step's matcher has accepted.
                                   const long v = *Register_Value(d, r);
                                   registers_[r] = v;
                                   if (r == 400) session.Set_Mode(int(v));
                                   if (r == 420) session.Set_Channel(int(v));
                                   return kOk;
                               }});
    };
    auto is = [](long want) { return [want](long v) { return v == want; }; };

    // Clearing the registers also removes an old value of 400, which could otherwise decide the
    // skips of this set-up.
    literal("ATR\r", [this, &session] {
        registers_.clear();
        telit_keys_.clear();
        session.Forget_Set_Up();
    });
    // Has to come before 421, 442 and 454, whose skip tests depend on the value stored here.
    reg(
        400, "<1|5|11|15|17>", [](long v) { return v == 1 || v == 5 || v == 11 || v == 15 || v == 17; }, false);
    reg(401, "0", is(0), false);
    reg(402, "191", is(191), false);
    // Any number is accepted, but Register_Value still demands its strict decimal form.
    reg(
        420, "<channel>", [](long) { return true; }, false);
    reg(421, "0", is(0), true);
    reg(422, "3", is(3), false);
    reg(430, "5", is(5), false);
    reg(431, "5", is(5), false);
    reg(440, "0", is(0), false);
    reg(441, "0", is(0), false);
    reg(442, "0", is(0), true);
    reg(452, "0", is(0), false);
    reg(453, "0", is(0), false);
    reg(454, "0", is(0), true);
    literal("ATO\r", [&session] { session.Start_Receiving(); });
    return s;
}

// Collects identity and key bytes in registers_ first; telit_keys_ changes only at the commit
// step, so a loading broken off earlier leaves the stored keys as they were.
Script TelitDialogue::Key_Loading(ModuleSession &session) {
    Script s;
    auto byte_reg = [&](int r, bool secret) {
        s.push_back(ModuleStep{"ATS" + std::to_string(r) + "=<0..255><CR>", nullptr,
                               [r](const Bytes &d) {
                                   // The range check lets the commit narrow each register to
                                   // uint8_t without losing bits.
                                   auto v = Register_Value(d, r);
                                   return v && *v >= 0 && *v <= 255;
                               },
                               [this, r](const Bytes &d) -> std::optional<Bytes> {
                                   registers_[r] = *Register_Value(d, r);
                                   return kOk;
                               },
                               secret});
    };
    for (int r = 461; r <= 468; ++r) byte_reg(r, false);
    for (int r = 470; r <= 485; ++r) byte_reg(r, true);
    s.push_back(ModuleStep{"ATS460=5<CR>", nullptr, [](const Bytes &d) { return d == Text("ATS460=5\r"); },
                           [this](const Bytes &) -> std::optional<Bytes> {
                               // operator[] yields 0 for a register that was never written.
                               auto r = [this](int n) { return static_cast<uint8_t>(registers_[n]); };
                               Identity m;
                               // Low byte first: 461 = 45 (0x2D) and 462 = 44 (0x2C) give 0x2C2D.
                               m.manufacturer = static_cast<uint16_t>(r(461) | r(462) << 8);
                               // Also low byte first, so 0x78, 0x56, 0x34, 0x12 in 463..466 become
                               // 0x12345678. The casts come before the shifts because a byte of
                               // 0x80 or more, promoted to int, would reach the sign bit when
                               // shifted by 24.
                               m.id = uint32_t(r(463)) | uint32_t(r(464)) << 8 | uint32_t(r(465)) << 16 |
                                      uint32_t(r(466)) << 24;
                               m.version = r(467);
                               m.medium = r(468);
                               Key k;
                               for (int i = 0; i < 16; ++i) k[size_t(i)] = r(470 + i);
                               // Loading a key for a known meter replaces its old one; other
                               // meters keep theirs.
                               telit_keys_[Identity_Key(m)] = k;
                               return kOk;
                           }});
    s.push_back(ModuleStep{"ATO<CR>", nullptr, [](const Bytes &d) { return d == Text("ATO\r"); },
                           [&session](const Bytes &) -> std::optional<Bytes> {
                               session.Start_Receiving();
                               return kOk;
                           }});
    return s;
}

}  // namespace gwsim
