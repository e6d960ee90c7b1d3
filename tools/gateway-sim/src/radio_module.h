// The radio module behind the gateway's configuration mode. Each make accepts exactly the
// dialogue the host is meant to send, in its order: the set-up after power-up or a session
// start, and the loading of one meter key during reception. A datagram that is not the next
// expected one is answered with an error and leaves the module failed (every later datagram
// gets the error too) until the gateway's configuration mode is entered again, so that a
// host's wrong byte cannot go unnoticed in a later, lenient exchange.
//
// A fault can replace what the module does at one datagram of each configuration-mode session
// (see ModuleFault), so that a host's handling of a module that misbehaves mid-dialogue can
// be tried.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway_sim/gateway_sim.h"

namespace gwsim {

class RadioModule {
public:
    explicit RadioModule(RadioMake make);
    RadioModule(const RadioModule &) = delete;
    RadioModule &operator=(const RadioModule &) = delete;

    struct Reply {
        std::optional<Bytes> answer;
        bool secret = false;  // the datagram carried key bytes: never log it
        std::string fault;    // for the log: the fault shown at this datagram, if any
    };

    void Enter_Configuration_Mode();
    void Leave_Configuration_Mode();
    Reply Handle(const Bytes &datagram);
    // The fault shown at the `at`-th datagram since the configuration mode was entered; 0 = none.
    void Set_Fault(int at, ModuleFault fault);

    RadioMake Make() const { return make_; }
    ModuleState State() const { return state_; }
    bool Receiving() const { return state_ == ModuleState::Receiving; }
    int Mode() const { return mode_code_; }
    int Channel() const { return channel_; }
    size_t Keys() const;
    uint64_t Errors() const { return errors_; }
    const std::string &Last_Error() const { return last_error_; }

    // The datagram the module hands the gateway for a telegram heard on the air, or nothing
    // while it does not receive. Mode-5 CI 0x7A and 0x72 telegrams of a meter whose key the
    // module holds are decrypted first (and `decrypted` set); a key that does not give the
    // 2F 2F check bytes leaves the telegram as it came.
    std::optional<Bytes> Forward(const Bytes &telegram, int rssi_dbm, bool &decrypted) const;

    // The signal strength byte each make appends, for a strength in dBm as the host will read it.
    static uint8_t Rssi_Byte(RadioMake make, int rssi_dbm);

private:
    struct Step {
        std::string expected;        // for the error message
        std::function<bool()> skip;  // may be empty
        std::function<bool(const Bytes &)> matches;
        std::function<std::optional<Bytes>(const Bytes &)> apply;  // effect; the answer, if any
        bool secret = false;
    };
    using Script = std::vector<Step>;

    // telit_dialogue.cpp
    Script Telit_Setup();
    Script Telit_Key_Loading();
    // radiocrafts_dialogue.cpp
    Script RadioCrafts_Setup();
    Script RadioCrafts_Key_Loading();

    // Everything a datagram can change. A faulted datagram is handled as usual, to learn what
    // the module would have answered, and then undone; a member added below that a dialogue
    // step changes belongs here too.
    struct Snapshot;
    Snapshot Save() const;
    void Restore(Snapshot &&saved);

    Reply Dialogue(const Bytes &d);  // the dialogue itself, without faults
    Reply Faulted(const Bytes &d);   // what it does instead at the faulted datagram
    bool Is_Entry(const Bytes &d) const;
    bool Carries_Key(const Bytes &d) const;
    Bytes Entry_Answer() const;
    Bytes Error_Answer() const;
    Reply Fail(const std::string &why, const Bytes &got);
    void Start_Receiving();
    std::optional<Key> Key_For(const Identity &meter) const;
    size_t Next_Step() const;  // cursor past skipped steps

    RadioMake make_;
    ModuleState state_ = ModuleState::Off;
    bool configured_ = false;  // a set-up has been completed
    bool script_chosen_ = false;
    Script script_;
    size_t cursor_ = 0;
    int mode_code_ = -1;
    int channel_ = -1;
    uint64_t errors_ = 0;
    std::string last_error_;

    // Telit: registers written, keys by meter
    std::map<int, long> registers_;
    std::map<uint64_t, Key> telit_keys_;

    // Radiocrafts: configuration memory and the key table, positions 1..64
    std::array<uint8_t, 256> memory_{};
    struct Entry {
        std::array<uint8_t, 8> id{};  // A A A A M M V T
        std::optional<Key> key;
        bool enabled = false;
    };
    std::array<Entry, 65> table_{};
    int position_ = 0;  // table position of the key loading in progress

    // The fault, and the datagrams seen since the configuration mode was entered.
    int fault_at_ = 0;
    ModuleFault fault_ = ModuleFault::Error;
    uint64_t datagrams_ = 0;
};

uint64_t Identity_Key(const Identity &id);

}  // namespace gwsim
