// The radio module behind the gateway's configuration mode. Each make accepts exactly the
// dialogue the host is meant to send, in its order: the set-up after power-up or a session
// start, and the loading of one meter key during reception. A datagram that is not the next
// expected one is answered with an error and leaves the module failed (every later datagram
// gets the error too) until the gateway's configuration mode is entered again, so that a
// host's wrong byte cannot go unnoticed in a later, lenient exchange.
//
// What the makes share is here: the session, the step runner, the faults and the key look-up
// for forwarding. What one make does is its MakeDialogue (radio_makes.h), chosen by the
// table of makes.
//
// A fault can replace what the module does at one datagram of each configuration-mode session
// (see ModuleFault), so that a host's handling of a module that misbehaves mid-dialogue can
// be tried.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway_sim/gateway_sim.h"
#include "radio_makes.h"

namespace gwsim {

class RadioModule : private ModuleSession {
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
    // The gateway's answer to the type query.
    std::string_view Type_Answer() const;
    ModuleState State() const { return state_; }
    bool Receiving() const { return state_ == ModuleState::Receiving; }
    int Mode() const { return mode_code_; }
    int Channel() const { return channel_; }
    size_t Keys() const { return dialogue_->Keys(); }
    uint64_t Errors() const { return errors_; }
    const std::string &Last_Error() const { return last_error_; }

    // The datagram the module hands the gateway for a telegram heard on the air, or nothing
    // while it does not receive. Mode-5 CI 0x7A and 0x72 telegrams of a meter whose key the
    // module holds are decrypted first (and `decrypted` set); a key that does not give the
    // 2F 2F check bytes leaves the telegram as it came.
    std::optional<Bytes> Forward(const Bytes &telegram, int rssi_dbm, bool &decrypted) const;

private:
    // ---- the session a make's dialogue may change ----
    void Set_Mode(int code) override { mode_code_ = code; }
    void Set_Channel(int channel) override { channel_ = channel; }
    void Forget_Set_Up() override;
    void Start_Receiving() override;

    // Everything a datagram can change. A faulted datagram is handled as usual, to learn what
    // the module would have answered, and then undone; a member added below that a dialogue
    // step changes belongs here too (a make's own members are saved with its dialogue).
    struct Snapshot;
    Snapshot Save() const;
    void Restore(Snapshot &&saved);

    Reply Datagram(const Bytes &d);  // Handle without the log's masking rule
    Reply Dialogue(const Bytes &d);  // the dialogue itself, without faults
    Reply Faulted(const Bytes &d);   // what it does instead at the faulted datagram
    Reply Fail(const std::string &why, const Bytes &got);
    size_t Next_Step() const;  // cursor past skipped steps

    RadioMake make_;
    std::unique_ptr<MakeDialogue> dialogue_;  // the make's own part, never replaced
    ModuleState state_ = ModuleState::Off;
    bool configured_ = false;  // a set-up has been completed
    bool script_chosen_ = false;
    Script script_;
    size_t cursor_ = 0;
    int mode_code_ = -1;
    int channel_ = -1;
    uint64_t errors_ = 0;
    std::string last_error_;

    // The fault, and the datagrams seen since the configuration mode was entered.
    int fault_at_ = 0;
    ModuleFault fault_ = ModuleFault::Error;
    uint64_t datagrams_ = 0;
};

uint64_t Identity_Key(const Identity &id);

}  // namespace gwsim
