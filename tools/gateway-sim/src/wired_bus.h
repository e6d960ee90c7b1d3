// The simulated wired M-Bus behind the gateway's analyzer mode: EN 13757-2 request frames in,
// what the slaves (or the gateway, for "nobody answered") give back out.
#pragma once

#include <optional>
#include <random>
#include <vector>

#include "gateway_sim/gateway_sim.h"

namespace gwsim {

// Bus timing: every character is 11 bits (start, 8 data, even parity, stop); a slave starts
// its answer 33 bit times after the request's last bit.
inline constexpr int kBitsPerByte = 11;
inline constexpr int kReactionBits = 33;

struct BusReply {
    Bytes bytes;
    Sent kind;
    double delay_s;  // at real bus speed
};

struct BusResult {
    Request kind = Request::BadFrame;
    std::optional<BusReply> reply;
    bool dropped = false;
    Sent dropped_kind = Sent::Ack;  // with `dropped`: the kind of answer that was lost
    bool corrupted = false;
};

class WiredBus {
public:
    WiredBus(const std::vector<WiredSlave> &slaves, int baud, bool no_slave_text_for_empty,
             const GatewayFaults &faults);

    BusResult Handle(const Bytes &frame);
    void Set_Faults(const GatewayFaults &faults);

private:
    struct Slave {
        const WiredSlave *def;
        Identity ident;
        bool selected = false;
        bool fresh = true;  // no REQ_UD2 since the last reset: the next one reads telegram 0
        bool last_fcb = false;
        size_t pos = 0;  // telegram last sent
    };

    std::vector<Slave *> Targets(uint8_t address);
    std::optional<BusReply> Acknowledge(const std::vector<Slave *> &from, size_t request_len, uint8_t address);
    std::optional<BusReply> Nobody(uint8_t address) const;
    Bytes Next_Telegram(Slave &s, bool fcb);
    bool Draw(double rate);

    std::vector<Slave> slaves_;
    int baud_;
    bool no_slave_text_;
    GatewayFaults faults_;
    std::mt19937 rng_;
};

// The 10 bytes the gateway sends when no slave answered.
Bytes No_Slave_Text();

}  // namespace gwsim
