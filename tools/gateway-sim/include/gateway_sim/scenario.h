// What the simulated gateway has behind it: the wired slaves on its M-Bus, the radio meters in
// range of its module, which module it carries, and the faults it shows. A scenario is loaded
// from a JSON file (see tools/gateway-sim/README.md for the format) or built in code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gwsim {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint8_t, 16>;

// A scenario that cannot be loaded: the message names the file and the entry.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RadioMake { Telit, RadioCrafts };

// What the radio module does instead of its dialogue at the datagram `module_fault_at` names.
enum class ModuleFault {
    Error,    // answers the make's error text and is failed, as after a datagram out of its dialogue
    Silence,  // answers nothing and ignores the datagram: the dialogue stays where it was
    Garbage,  // answers the 4 bytes 00 FF 13 37 and ignores the datagram
    Short,    // answers only the first byte of its answer (a single 00 for none) and ignores the datagram
};

// The names of scenario files and the tool's options: "error", "silence", "garbage", "short".
// Parse_Module_Fault gives nothing for any other name.
const char *Module_Fault_Name(ModuleFault fault);
std::optional<ModuleFault> Parse_Module_Fault(std::string_view name);

// Faults of the gateway itself and of its bus. Rates are shares from 0 to 1, drawn from one
// random generator seeded with `seed`, so a run is repeatable.
struct GatewayFaults {
    double drop_rate = 0.0;              // bus answers (E5, RSP_UD, collisions, NO_SLAVE) lost
    double corrupt_checksum_rate = 0.0;  // RSP_UD answers sent with their checksum off by one
    uint32_t seed = 1;
    bool bad_text_framing = false;      // mode answers framed CR LF ... CR LF instead of LF CR
    bool never_confirm_enable = false;  // the enable commands are neither obeyed nor answered
    int confirm_disable_at = 1;         // a disable command is answered from this attempt on; 0 = never
    // The module's datagram (counted from 1 since the configuration mode was last entered; the
    // gateway's own texts do not count) at which it shows `module_fault`, once per entry; 0 = off.
    int module_fault_at = 0;
    ModuleFault module_fault = ModuleFault::Error;
};

// The identity a slave or meter is selected and keyed by (EN 13757-3 secondary address).
struct Identity {
    uint32_t id = 0;  // identification number, BCD digits, as the 4 bytes read LSB first
    uint16_t manufacturer = 0;
    uint8_t version = 0;
    uint8_t medium = 0;
    friend bool operator==(const Identity &, const Identity &) = default;
};

struct WiredSlave {
    std::string name;
    int primary_address = 0;       // 0..250; two slaves on one address collide
    std::vector<Bytes> telegrams;  // RSP_UD long frames, answered one after the other
    bool ignore_fcb = false;       // advance on every REQ_UD2, as meters that ignore the FCB do

    // From bytes 7..14 of the first telegram (the fixed header of CI 0x72).
    Identity Header_Identity() const;
};

struct WirelessMeter {
    std::string name;
    std::vector<Bytes> telegrams;  // L C M M A A A A V T CI ..., exactly L + 1 bytes, sent in turn
    uint32_t interval_ms = 10000;  // time between two telegrams
    uint32_t offset_ms = 0;        // time from the start of reception to the first telegram
    uint32_t count = 0;            // telegrams to send in all; 0 = without end
    int rssi_dbm = -60;            // signal strength the module reports
    std::optional<Key> key;        // the meter's key as the installer has it (for the host to hand in)
};

struct Scenario {
    std::vector<WiredSlave> slaves;
    std::vector<WirelessMeter> meters;
    int baud = 2400;                       // bus speed for the answer delays
    bool no_slave_text_for_empty = false;  // answer requests nobody answers with "NO_SLAVE"
    RadioMake radio = RadioMake::Telit;
    uint16_t wireless_port = 0;          // 0: no radio service unless the options name one
    uint32_t reception_settle_ms = 250;  // no telegram this soon after reception (re)starts
    GatewayFaults faults;

    // Loads a scenario file; relative paths inside it are taken from the file's directory.
    static Scenario Load_File(const std::string &path);
    // Parses scenario JSON text; relative paths are taken from `base_dir`.
    static Scenario Parse(std::string_view json_text, const std::string &base_dir);
    // Checks the invariants that loading guarantees, for scenarios built in code.
    void Validate() const;
};

// ---- byte helpers shared by the simulator, its tool and its tests ----

// Hex digits with optional white space between bytes ("68 0B 0B 68", "680B0B68"); throws
// ScenarioError on anything else.
Bytes Parse_Hex(std::string_view text);
std::string Hex(const Bytes &bytes, bool spaced = true);

// Sum modulo 256 of bytes [from, to).
uint8_t Checksum(const Bytes &bytes, size_t from, size_t to);
// Builds an RSP_UD long frame 68 L L 68 C A CI data CS 16.
Bytes Long_Frame(uint8_t c, uint8_t address, uint8_t ci, const Bytes &data);
// Recomputes L and the checksum of a long frame whose body was edited in place.
void Fix_Long_Frame(Bytes &frame);

// One row of the wireless corpus (tests/corpus/wireless/telegrams.tsv): the telegram and the
// key published with it.
struct CorpusTelegram {
    Bytes telegram;
    std::optional<Key> key;
};
CorpusTelegram Read_Corpus_Telegram(const std::string &tsv_path, const std::string &name);

}  // namespace gwsim
