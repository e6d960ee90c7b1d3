// Radiocrafts module: single command bytes, each followed by its raw data, answered with the
// prompt '>' (0x3E) where the module is ready for the next command. After 00 (configuration
// mode) a set-up reads the memory (30: 256 bytes and the prompt), writes the setting list
// (4D, address/value pairs, FF), empties table positions 1..63 (42, the position, 8 zero bytes
// each) and leaves with 58 (receiving, no answer). A key loading writes one position's
// identity (42), key (4B) and flags (41, 00 40), then leaves with 58.
#include <algorithm>
#include <array>
#include <cstdio>

#include "radio_module.h"

namespace gwsim {

namespace {

const Bytes kPrompt{0x3E};

// Mode setting at address 0x03 and the radio mode code it stands for.
int Mode_Code(uint8_t setting) {
    switch (setting) {
        case 0x01: return 5;
        case 0x0A: return 11;
        case 0x11: return 15;
        case 0x10: return 17;
        case 0x03: return 1;
        default: return -1;
    }
}

// The setting list in its order; address 0x03 takes the mode, the others a fixed value.
constexpr uint8_t kSettings[8][2] = {{0x03, 0x00}, {0x04, 0x00}, {0x05, 0x01}, {0x12, 0x01},
                                     {0x16, 0x17}, {0x3A, 0x01}, {0x3D, 0x02}, {0x37, 0x01}};

bool Setting_List_Ok(const Bytes &d) {
    if (d.size() != 16) return false;
    for (size_t i = 0; i < 8; ++i) {
        if (d[2 * i] != kSettings[i][0]) return false;
        const uint8_t v = d[2 * i + 1];
        if (i == 0 ? Mode_Code(v) < 0 : v != kSettings[i][1]) return false;
    }
    return true;
}

class RadioCraftsDialogue final : public CopyableDialogue<RadioCraftsDialogue> {
public:
    bool Is_Entry(const Bytes &d) const override { return d == Bytes{0x00}; }
    std::string Entry_Name() const override { return "00"; }
    Bytes Entry_Answer() const override { return kPrompt; }
    Bytes Error_Answer() const override { return {'E', 'R', 'R', 'O', 'R'}; }
    Script Setup(ModuleSession &session) override;
    Script Key_Loading(ModuleSession &session) override;

    // A key is 16 bytes.
    bool Carries_Key(const Bytes &d) const override { return d.size() == 16; }
    // Sixteen bytes the failed module took for no command may be a key.
    bool Log_Masks(const Bytes &d, bool failed) const override { return failed && d.size() == 16; }
    size_t Keys() const override {
        return size_t(std::count_if(table_.begin(), table_.end(), [](const Entry &e) { return e.enabled && e.key; }));
    }
    std::optional<Key> Key_For(const Identity &m) const override {
        const std::array<uint8_t, 8> id{
            uint8_t(m.id),           uint8_t(m.id >> 8),           uint8_t(m.id >> 16), uint8_t(m.id >> 24),
            uint8_t(m.manufacturer), uint8_t(m.manufacturer >> 8), m.version,           m.medium};
        for (size_t p = 1; p < table_.size(); ++p)
            if (table_[p].enabled && table_[p].key && table_[p].id == id) return table_[p].key;
        return std::nullopt;
    }

    // The telegram with its L-field raised by the two bytes the module appends, a 00 byte
    // and the signal strength: L + 1 bytes of the new L. The host reads s as a signed byte,
    // halves it toward zero and adds 1.
    std::optional<Bytes> Frame(Bytes t, int rssi_dbm) const override {
        if (t[0] > 253) return std::nullopt;
        t[0] = static_cast<uint8_t>(t[0] + 2);
        const int rssi = std::clamp(rssi_dbm, -63, 64);
        t.push_back(0x00);
        t.push_back(static_cast<uint8_t>(static_cast<int8_t>(2 * (rssi - 1))));
        return t;
    }

private:
    struct Entry {
        std::array<uint8_t, 8> id{};  // A A A A M M V T
        std::optional<Key> key;
        bool enabled = false;
    };
    std::array<uint8_t, 256> memory_{};  // the configuration memory
    std::array<Entry, 65> table_{};      // the key table, positions 1..64
    int position_ = 0;                   // table position of the key loading in progress
};

}  // namespace

std::unique_ptr<MakeDialogue> RadioCrafts_Dialogue() { return std::make_unique<RadioCraftsDialogue>(); }

Script RadioCraftsDialogue::Setup(ModuleSession &session) {
    Script s;
    auto exact = [&](Bytes want, std::string shown, std::optional<Bytes> answer, std::function<void()> effect = {}) {
        s.push_back(ModuleStep{std::move(shown), nullptr, [want](const Bytes &d) { return d == want; },
                               [answer, effect](const Bytes &) {
                                   if (effect) effect();
                                   return answer;
                               }});
    };
    exact({0x30}, "30", std::nullopt);
    // The memory dump is built when it is asked for, so that it shows the settings written.
    s.back().apply = [this](const Bytes &) -> std::optional<Bytes> {
        Bytes out(memory_.begin(), memory_.end());
        out.push_back(0x3E);
        return out;
    };
    exact({0x4D}, "4D", kPrompt);
    s.push_back(ModuleStep{"the setting list 03 <mode> 04 00 05 01 12 01 16 17 3A 01 3D 02 37 01", nullptr,
                           Setting_List_Ok, [this, &session](const Bytes &d) -> std::optional<Bytes> {
                               for (size_t i = 0; i < 16; i += 2) memory_[d[i]] = d[i + 1];
                               session.Set_Mode(Mode_Code(d[1]));
                               return std::nullopt;  // the module answers only the closing FF
                           }});
    exact({0xFF}, "FF", kPrompt);
    for (int p = 1; p <= 63; ++p) {
        char pos[3];
        std::snprintf(pos, sizeof pos, "%02X", p);
        exact({0x42}, "42 (clearing position " + std::to_string(p) + ")", kPrompt);
        exact({static_cast<uint8_t>(p)}, std::string(pos) + " (position " + std::to_string(p) + ")", std::nullopt);
        exact(Bytes(8, 0x00), "eight 00 bytes (position " + std::to_string(p) + ")", kPrompt,
              [this, p] { table_[size_t(p)] = Entry{}; });
    }
    exact({0x58}, "58", std::nullopt, [&session] { session.Start_Receiving(); });
    return s;
}

Script RadioCraftsDialogue::Key_Loading(ModuleSession &session) {
    Script s;
    auto command = [&](uint8_t c) {
        char shown[3];
        std::snprintf(shown, sizeof shown, "%02X", c);
        s.push_back(ModuleStep{shown, nullptr, [c](const Bytes &d) { return d == Bytes{c}; },
                               [](const Bytes &) -> std::optional<Bytes> { return kPrompt; }});
    };
    auto same_position = [&] {
        s.push_back(ModuleStep{"the same table position", nullptr,
                               [this](const Bytes &d) { return d.size() == 1 && d[0] == position_; },
                               [](const Bytes &) -> std::optional<Bytes> { return std::nullopt; }});
    };
    command(0x42);
    s.push_back(ModuleStep{"a table position 01..40", nullptr,
                           [](const Bytes &d) { return d.size() == 1 && d[0] >= 1 && d[0] <= 64; },
                           [this](const Bytes &d) -> std::optional<Bytes> {
                               position_ = d[0];
                               return std::nullopt;
                           }});
    s.push_back(ModuleStep{"8 identity bytes", nullptr, [](const Bytes &d) { return d.size() == 8; },
                           [this](const Bytes &d) -> std::optional<Bytes> {
                               Entry &e = table_[size_t(position_)];
                               std::copy(d.begin(), d.end(), e.id.begin());
                               if (std::all_of(d.begin(), d.end(), [](uint8_t b) { return b == 0; })) e = Entry{};
                               return kPrompt;
                           }});
    command(0x4B);
    same_position();
    s.push_back(ModuleStep{"16 key bytes", nullptr, [](const Bytes &d) { return d.size() == 16; },
                           [this](const Bytes &d) -> std::optional<Bytes> {
                               Key k;
                               std::copy(d.begin(), d.end(), k.begin());
                               table_[size_t(position_)].key = k;
                               return kPrompt;
                           },
                           true});
    command(0x41);
    same_position();
    s.push_back(ModuleStep{"00 40", nullptr,
                           [](const Bytes &d) {
                               return d == Bytes{0x00, 0x40};
                           },
                           [this](const Bytes &) -> std::optional<Bytes> {
                               table_[size_t(position_)].enabled = true;
                               return kPrompt;
                           }});
    s.push_back(ModuleStep{"58", nullptr, [](const Bytes &d) { return d == Bytes{0x58}; },
                           [&session](const Bytes &) -> std::optional<Bytes> {
                               session.Start_Receiving();
                               return std::nullopt;
                           }});
    return s;
}

}  // namespace gwsim
