// The simulated wired M-Bus served directly on a byte stream, as a level converter presents
// it to a host: a USB or RS-232 converter as a serial device (here a pseudo-terminal), a
// transparent M-Bus/TCP converter as a TCP port. There is no gateway in between: no texts,
// no analyzer mode; every byte the host writes goes onto the bus, and what the slaves send
// comes back byte by byte at the bus speed.
//
//   - Requests are cut from the host's bytes: a short frame is 10 C A CS 16, a long or
//     control frame 68 L L 68, L bytes, CS 16. Bytes that cannot start a frame are skipped;
//     a frame still incomplete after a silence of 20 bit times + 20 ms is dropped (counted
//     as Request::BadFrame). Every complete frame goes to the same bus and slaves as the UDP
//     gateway's analyzer mode.
//   - An answer starts 33 bit times after the request was read; byte k (from 0) of it is
//     written when it has fully crossed the line, (33 + 11 (k + 1)) bit times after the
//     request, paced against a steady clock. `time_scale` multiplies all of it; 0 writes at
//     once.
//   - Nobody answering leaves the line silent (the gateway's NO_SLAVE text has no place
//     here). Several slaves acknowledging at once give garbled characters, never a lone E5;
//     several RSP_UD at once give their frames ANDed, never a valid long frame.
//
// Stats are the UDP simulator's: requests by kind, answers sent by kind, answers_dropped,
// checksums_corrupted, the last frames received (as Service::Wired). `datagrams_handled`
// counts the frames handled, complete or cut short, and rises only after a frame's answer
// has been written in full. Every public member may be called from any thread.
//
//     gwsim::StreamBusSimulator sim(gwsim::Scenario::Load_File("demo.json"), {});
//     sim.Start();                       // throws std::runtime_error
//     int fd = open(sim.Device().c_str(), O_RDWR | O_NOCTTY);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/scenario.h"

namespace gwsim {

enum class StreamKind { Serial, Tcp };

struct StreamOptions {
    StreamKind kind = StreamKind::Serial;
    int baud = 0;             // 0: the scenario's baud. Every byte takes 11 bit times (start, 8 data, parity, stop)
    bool echo = false;        // send back every byte the host writes, at once, as many level converters do
    double time_scale = 1.0;  // factor on all bus timing; 0 answers at once
    std::string tcp_address = "127.0.0.1";  // a numeric IPv4 address
    uint16_t tcp_port = 0;                  // 0: the system chooses (see Tcp_Port())
    // TCP: close the connection after this many request frames (0: never); the next
    // connection is served again. The last frame reaches the bus but is not answered.
    uint64_t drop_after_requests = 0;
    // One line per frame received/sent (and per connection), called on the service thread
    // without any lock held; it must not call back into the simulator.
    std::function<void(const std::string &line)> log;
};

class StreamBusSimulator {
public:
    StreamBusSimulator(Scenario scenario, StreamOptions options);
    ~StreamBusSimulator();  // stops
    StreamBusSimulator(const StreamBusSimulator &) = delete;
    StreamBusSimulator &operator=(const StreamBusSimulator &) = delete;

    void Start();  // opens the pty or listens, then starts the service thread; throws std::runtime_error
    void Stop();   // idempotent

    // Serial: the pseudo-terminal's slave path the host opens (e.g. /dev/pts/7); empty before Start.
    std::string Device() const;
    // Tcp: the port listened on; 0 before Start.
    uint16_t Tcp_Port() const;
    Stats Get_Stats() const;
    void Set_Faults(const GatewayFaults &faults);  // drop_rate, corrupt_checksum_rate and seed apply
    uint64_t Connections() const;                  // Tcp: connections accepted so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gwsim
