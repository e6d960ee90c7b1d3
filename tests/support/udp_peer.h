// The gateway's side of the UDP socket tests, on posix and on Windows (run under wine): a
// plain socket bound to one loopback address, the handler's inbox, a free port.
//
// Under wine a socket sends from 127.0.0.1 whatever loopback address it binds, so there
// every peer binds 127.0.0.1 (Peer_Address); the tests that need peers on addresses of
// their own run natively only.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvex::testing {

// Waiting for a datagram is bounded only so that a broken socket fails the test instead of
// hanging it; nothing here measures time.
constexpr int kPatienceMs = 5000;

// The address a peer binds: the one asked for, or 127.0.0.1 under Windows.
inline std::string Peer_Address(const char *loopback) {
#if defined(_WIN32)
    (void)loopback;
    return "127.0.0.1";
#else
    return loopback;
#endif
}

struct Endpoint {
    std::string ip;
    uint16_t port = 0;
};

class Peer {
public:
#if defined(_WIN32)
    using Socket = SOCKET;
    using Length = int;
    static constexpr Socket None = INVALID_SOCKET;
#else
    using Socket = int;
    using Length = socklen_t;
    static constexpr Socket None = -1;
#endif

    explicit Peer(const std::string &ip, uint16_t port = 0) {
#if defined(_WIN32)
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &me.sin_addr);
        bound_ = bind(s_, reinterpret_cast<sockaddr *>(&me), sizeof me) == 0;
        Length len = sizeof me;
        getsockname(s_, reinterpret_cast<sockaddr *>(&me), &len);
        port_ = ntohs(me.sin_port);
    }
    ~Peer() {
#if defined(_WIN32)
        closesocket(s_);
        WSACleanup();
#else
        close(s_);
#endif
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    bool Bound() const { return bound_; }
    uint16_t Port() const { return port_; }

    void Send(const Endpoint &to, const std::vector<uint8_t> &bytes) const {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(to.port);
        inet_pton(AF_INET, to.ip.c_str(), &addr.sin_addr);
        sendto(s_, reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    // One datagram and where it came from; empty sender when none came.
    std::vector<uint8_t> Receive(Endpoint &from) const {
        from = {};
#if defined(_WIN32)
        fd_set read;
        FD_ZERO(&read);
        FD_SET(s_, &read);
        timeval patience{kPatienceMs / 1000, 0};
        if (select(0, &read, nullptr, nullptr, &patience) != 1) return {};
#else
        pollfd p{s_, POLLIN, 0};
        if (poll(&p, 1, kPatienceMs) != 1) return {};
#endif
        std::vector<uint8_t> bytes(65536);
        sockaddr_in addr{};
        Length len = sizeof addr;
        const auto n = recvfrom(s_, reinterpret_cast<char *>(bytes.data()), static_cast<int>(bytes.size()), 0,
                                reinterpret_cast<sockaddr *>(&addr), &len);
        if (n < 0) return {};
        bytes.resize(static_cast<size_t>(n));
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        from = {text, ntohs(addr.sin_port)};
        return bytes;
    }

private:
    Socket s_ = None;
    bool bound_ = false;
    uint16_t port_ = 0;
};

// A port free on 127.0.0.1 a moment ago.
inline uint16_t Free_Port() {
    Peer probe("127.0.0.1");
    return probe.Port();
}

struct Datagram {
    std::vector<uint8_t> bytes;
    std::string sender;
    uint16_t sender_port = 0;
};

// What the handler saw, handed from the receive thread to the test.
class Inbox {
public:
    platform::ReceiveHandler Handler() {
        return [this](const uint8_t *data, size_t length, const std::string &sender, uint16_t port) {
            std::lock_guard<std::mutex> lock(mutex_);
            got_.push_back({std::vector<uint8_t>(data, data + length), sender, port});
            arrived_.notify_all();
        };
    }
    std::vector<Datagram> Wait_For(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return got_.size() >= count; });
        return got_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Datagram> got_;
};

}  // namespace korvex::testing
