// The gateway simulator for the tests that run one against the library or the command-line
// host: corpus frames and telegrams made into its slaves and meters, and the simulator
// started on a loopback address of the test's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/scenario.h"

namespace simulated_gateway {

using gwsim::Bytes;

inline std::string Read_Text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Bytes Wired_Corpus_Frame(const std::string &name) {
    return gwsim::Parse_Hex(Read_Text(std::filesystem::path(KORVEX_CORPUS_DIR) / "wired" / (name + ".hex")));
}

// The frame answered at `primary` (the A-field, which the slave record takes its primary
// address from) and, when id is not 0, with that identification number (BCD digits).
inline Bytes Wired_Frame(const std::string &name, uint8_t primary, uint32_t id = 0) {
    Bytes f = Wired_Corpus_Frame(name);
    f[5] = primary;
    if (id != 0) {
        for (int i = 0; i < 4; ++i) f[7 + i] = static_cast<uint8_t>(id >> (8 * i));
    }
    gwsim::Fix_Long_Frame(f);
    return f;
}

inline gwsim::WiredSlave Slave(const std::string &name, int primary, std::vector<Bytes> telegrams) {
    gwsim::WiredSlave s;
    s.name = name;
    s.primary_address = primary;
    s.telegrams = std::move(telegrams);
    return s;
}

inline gwsim::CorpusTelegram Wireless_Corpus(const std::string &row) {
    return gwsim::Read_Corpus_Telegram(
        (std::filesystem::path(KORVEX_CORPUS_DIR) / "wireless" / "telegrams.tsv").string(), row);
}

// The simulator on 127.0.0.<octet>, answering at once unless a time scale is given. When
// another run of the same tests (another build tree) holds that address, it moves to
// 127.0.k.<octet>, and the radio port with it, so that two runs never share a socket.
// `log` receives the simulator's line per datagram (see gwsim::Options).
class Gateway {
public:
    Gateway(const gwsim::Scenario &scenario, int octet, uint16_t radio_port = 0, double time_scale = 0,
            std::function<void(const std::string &)> log = {}) {
        for (int k = 0; k < 64; ++k) {
            ip_ = "127.0." + std::to_string(k) + "." + std::to_string(octet);
            port_ = radio_port == 0 ? 0 : static_cast<uint16_t>(radio_port + 100 * k);
            gwsim::Options o;
            o.address = ip_;
            o.wireless_port = port_;
            o.time_scale = time_scale;
            o.log = log;
            gwsim::Scenario s = scenario;
            if (port_ != 0) s.wireless_port = port_;
            sim_ = std::make_unique<gwsim::GatewaySimulator>(s, o);
            try {
                sim_->Start();
                return;
            } catch (const std::runtime_error &) {
                sim_.reset();  // taken: try the next address
            }
        }
        throw std::runtime_error("no free loopback address for the simulated gateway");
    }
    gwsim::GatewaySimulator &Sim() { return *sim_; }
    const std::string &Ip() const { return ip_; }
    uint16_t Port() const { return port_; }

private:
    std::string ip_;
    uint16_t port_ = 0;
    std::unique_ptr<gwsim::GatewaySimulator> sim_;
};

}  // namespace simulated_gateway
