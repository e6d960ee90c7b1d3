// A fake clock and a fake UDP socket, so that a scan machine can be stepped
// deterministically: every datagram sent is recorded, answers are delivered by hand. Below
// the engine: the wired and wireless test areas use them without the engine that the
// library builds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/host_settings.h"
#include "decode/slave_lists.h"
#include "link/gateway_link.h"
#include "platform/platform.h"

namespace korvex::testing {

class FakeClock final : public platform::IClock {
public:
    uint32_t now = 100000;
    uint64_t slept_ms = 0;
    uint32_t Tick() override { return now; }
    void Sleep(uint32_t ms) override {
        slept_ms += ms;
        now += ms;
    }
    void Advance(uint32_t ms) { now += ms; }
};

struct SentDatagram {
    std::string host;
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

class FakeSocket final : public platform::IUdpSocket {
public:
    std::vector<uint16_t> bindings;
    bool active = false;
    bool activation_fails = false;
    bool send_fails = false;
    std::string last_peer;
    std::vector<SentDatagram> sent;
    platform::ReceiveHandler handler;

    void Set_Receive_Handler(platform::ReceiveHandler h) override { handler = std::move(h); }
    void Clear_Bindings() override { bindings.clear(); }
    void Add_Binding(uint16_t port) override { bindings.push_back(port); }
    std::vector<uint16_t> Bindings() const override { return bindings; }
    bool Active() const override { return active; }
    bool Set_Active(bool on, const std::string &peer) override {
        last_peer = peer;
        if (on && activation_fails) {
            active = false;
            return false;
        }
        active = on;
        return true;
    }
    bool Send_To(const std::string &host, uint16_t port, const uint8_t *data, size_t length) override {
        sent.push_back({host, port, std::vector<uint8_t>(data, data + length)});
        last_port = port;
        return !send_fails;
    }
    // Delivers a datagram as the receive thread would. Port 0 stands for the port a gateway
    // answers from: the one the last datagram was sent to, or before any send the local
    // wireless binding (a gateway's wireless service talks on the port we receive on), else
    // the wired request port.
    void Deliver(const std::vector<uint8_t> &bytes, const std::string &sender, uint16_t port = 0) {
        if (handler) handler(bytes.data(), bytes.size(), sender, port != 0 ? port : Answer_Port());
    }
    void Deliver_Text(const std::string &text, const std::string &sender, uint16_t port = 0) {
        Deliver(std::vector<uint8_t>(text.begin(), text.end()), sender, port);
    }
    // Read by a test's delivering thread while the engine sends: the last port is kept apart.
    std::atomic<uint16_t> last_port{0};
    uint16_t Answer_Port() const {
        if (last_port != 0) return last_port;
        if (!bindings.empty() && bindings.back() != 0) return bindings.back();
        return 10000;  // the gateway's wired port
    }
};

// The link's environment on `clock` and a fake socket (kept in `socket` when the link
// makes it) whose gateway resolves to `gateway_ip`.
inline link::TLinkEnvironment Fake_Link_Environment(platform::IClock &clock, FakeSocket *&socket,
                                                   const std::string &gateway_ip) {
    link::TLinkEnvironment env;
    env.Clock = &clock;
    env.Make_Socket = [&socket](size_t) {
        auto s = std::make_unique<FakeSocket>();
        socket = s.get();
        return std::unique_ptr<platform::IUdpSocket>(std::move(s));
    };
    env.Resolve = [gateway_ip](const std::string &host) { return host.empty() ? std::string() : gateway_ip; };
    return env;
}

// An engine, or a rig of the parts one scan machine stands on (machine_rig.h), on a fake
// clock and a fake socket whose gateway resolves to `gateway_ip`, with fixed regional
// settings and clock for its decoders; Setup() has run, no thread: tests step its machines
// themselves.
template <class Engine>
struct TFakeEngine {
    TSlaveLists lists;
    FakeClock clock;
    FakeSocket *socket = nullptr;  // owned by the engine's link
    std::unique_ptr<Engine> engine;

    explicit TFakeEngine(const std::string &gateway_ip = "192.168.1.50") {
        engine = std::make_unique<Engine>(lists, Fake_Link_Environment(clock, socket, gateway_ip));
        engine->Set_Decoder_Inputs(TRegionalSettings{"%d/%m/%Y", "%H:%M:%S", '.'},
                                   [] { return TLocalDateTime{2026, 12, 31, 10, 20, 30, 0}; });
        engine->Setup();
    }
};

}  // namespace korvex::testing
