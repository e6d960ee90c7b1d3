// A simulated Ethernet M-Bus gateway, speaking the gateway's side of the UDP protocol:
//
//   wired service, UDP port 10000 of the bound address:
//     "Korvex_Enable_Analyzer_Mode" / "Korvex_Disable_Analyzer_Mode", answered with the
//     texts framed LF CR ... LF CR; in analyzer mode every EN 13757-2 request frame goes to a
//     simulated bus and the slaves' answers come back after the time the bus would take.
//   radio service, UDP port P of the bound address:
//     "Korvex_Enable_Configuration_Mode", "Korvex_Type_Radio_Module",
//     "Korvex_Disable_Configuration_Mode"; in configuration mode every other datagram goes to
//     the simulated radio module (Telit AT dialogue or Radiocrafts byte dialogue), and while
//     the module receives, the meters' telegrams are forwarded to the host's address, port P.
//
// Answers go back to the datagram's source address and port. One service thread does all of
// it; every public member may be called from any thread.
//
//     gwsim::GatewaySimulator sim(gwsim::Scenario::Load_File("demo.json"), {.address = "127.0.0.2"});
//     sim.Start();      // throws std::runtime_error when a port cannot be bound
//     ...
//     sim.Stop();
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway_sim/scenario.h"

namespace gwsim {

enum class Service { Wired, Radio };

// Requests seen, by kind.
enum class Request : size_t {
    SndNke,          // SND_NKE short frame
    ReqUd2,          // REQ_UD2 short frame
    AppReset,        // SND_UD, CI 0x50
    Select,          // SND_UD, CI 0x52 to address 253
    OtherFrame,      // a valid frame of another kind (no slave answers it here)
    BadFrame,        // bytes that start like a frame but are not a valid one (ignored, as on a bus)
    GatewayCommand,  // one of the gateway's own texts
    ModuleCommand,   // a datagram for the radio module
    Ignored,         // frames outside analyzer mode, module bytes outside configuration mode, unknown texts
    Count_
};

// Datagrams sent, by kind.
enum class Sent : size_t {
    Ack,           // the single character E5
    RspUd,         // a slave's long frame
    NoSlave,       // "NO_SLAVE" LF CR
    Collision,     // the garbled answer of several slaves at once
    GatewayText,   // an answer to one of the gateway's texts
    ModuleAnswer,  // an answer of the radio module
    Telegram,      // a radio telegram forwarded during reception
    Count_
};

enum class ModuleState {
    Off,        // the gateway is not in configuration mode
    Idle,       // configuration mode, the module in data mode and not receiving
    Command,    // a dialogue is in progress (Telit command mode, Radiocrafts configuration mode)
    Receiving,  // telegrams are forwarded
    Failed,     // a wrong command was seen; every datagram is answered with an error until the
                // configuration mode is entered again
};

struct ReceivedDatagram {
    Service service;
    Bytes bytes;
};

struct Stats {
    std::array<uint64_t, static_cast<size_t>(Request::Count_)> requests{};
    std::array<uint64_t, static_cast<size_t>(Sent::Count_)> sent{};
    uint64_t Count(Request r) const { return requests[static_cast<size_t>(r)]; }
    uint64_t Count(Sent s) const { return sent[static_cast<size_t>(s)]; }

    uint64_t datagrams_handled = 0;  // raised after a datagram's immediate answers were sent
    uint64_t answers_dropped = 0;
    uint64_t checksums_corrupted = 0;
    uint64_t telegrams_decrypted = 0;           // forwarded decrypted by the module
    std::vector<uint64_t> telegrams_per_meter;  // in scenario order

    bool analyzer_mode = false;
    bool configuration_mode = false;

    ModuleState module_state = ModuleState::Off;
    int module_mode = -1;     // radio mode code set up (5, 11, 15, 17 or 1); -1 before set-up
    int module_channel = -1;  // Telit channel register; -1 before set-up or with Radiocrafts
    size_t module_keys = 0;   // keys held by the module
    uint64_t dialogue_errors = 0;
    std::string last_dialogue_error;

    std::deque<ReceivedDatagram> recent;  // the last datagrams received, oldest first
};

struct Options {
    std::string address = "127.0.0.2";  // local address both services bind
    uint16_t wired_port = 10000;
    uint16_t wireless_port = 0;  // 0: the scenario's; both 0: no radio service
    double time_scale = 1.0;     // factor on bus timing; 0 answers at once
    // Receives one line per datagram received and sent (keys masked). Called on the service
    // thread without any lock held; it must not call back into the simulator.
    std::function<void(const std::string &line)> log;
};

class GatewaySimulator {
public:
    GatewaySimulator(Scenario scenario, Options options);
    ~GatewaySimulator();  // stops
    GatewaySimulator(const GatewaySimulator &) = delete;
    GatewaySimulator &operator=(const GatewaySimulator &) = delete;

    void Start();  // binds and starts the service thread; throws std::runtime_error
    void Stop();   // idempotent
    bool Running() const;

    Stats Get_Stats() const;
    void Set_Faults(const GatewayFaults &faults);
    uint16_t Wireless_Port() const;  // the port of the radio service, 0 for none
    const Scenario &Get_Scenario() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Bus timing at `baud` (11 bits per byte): from the request's first bit to the answer's last,
// with a slave reacting after 33 bit times. And the gateway's wait before it reports that
// nobody answered: the longest reaction EN 13757-2 allows, 330 bit times + 50 ms, counted
// from the request's arrival, so that the report comes within a host's time-out of 330 bit
// times + 450 ms at every baud rate.
double Answer_Delay_Seconds(size_t request_bytes, size_t answer_bytes, int baud);
double No_Answer_Delay_Seconds(int baud);

const char *Radio_Make_Name(RadioMake make);  // "telit", "radiocrafts"
// The words of the log for a request seen and a datagram or answer sent.
const char *Request_Name(Request r);
const char *Sent_Name(Sent s);
// The makes' names in the table's order, and the make of a name (nothing for another name).
std::vector<std::string> Radio_Make_Names();
std::optional<RadioMake> Parse_Radio_Make(std::string_view name);
const char *Module_State_Name(ModuleState state);

}  // namespace gwsim
