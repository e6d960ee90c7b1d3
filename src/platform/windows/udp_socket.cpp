// windows backend: Winsock2 UDP socket with its own receive thread.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace korvex::platform {

namespace {

// Winsock is started once per process and left running: the library may be unloaded only
// when the host is done with it, and WSACleanup at that point is not needed.
bool Winsock_Ready() {
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

bool Resolve(const std::string &host, in_addr &out) {
    if (host.empty() || !Winsock_Ready()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
    out = reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

std::string Dotted(const in_addr &address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, const_cast<in_addr *>(&address), text, sizeof text);
    return text;
}

// The local address through which the peer is reached: connect a throwaway socket and ask it.
bool Local_Address_Towards(const in_addr &peer, in_addr &local) {
    SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr = peer;
    bool ok = connect(probe, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    sockaddr_in me{};
    int len = sizeof me;
    ok = ok && getsockname(probe, reinterpret_cast<sockaddr *>(&me), &len) == 0;
    closesocket(probe);
    if (ok) local = me.sin_addr;
    return ok;
}

class WinsockUdpSocket final : public IUdpSocket {
public:
    explicit WinsockUdpSocket(size_t buffer_size) : buffer_size_(buffer_size == 0 ? 8192 : buffer_size) {}
    ~WinsockUdpSocket() override { Deactivate(); }

    void Set_Receive_Handler(ReceiveHandler handler) override {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(handler);
    }
    void Clear_Bindings() override {
        std::lock_guard<std::mutex> lock(mutex_);
        bindings_.clear();
    }
    void Add_Binding(uint16_t port) override {
        std::lock_guard<std::mutex> lock(mutex_);
        bindings_.push_back(port);
    }
    std::vector<uint16_t> Bindings() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return bindings_;
    }
    bool Active() const override { return active_; }

    bool Set_Active(bool active, const std::string &peer_host) override {
        if (!active) {
            Deactivate();
            return true;
        }
        if (active_) return true;
        in_addr peer{}, local{};
        if (!Resolve(peer_host, peer) || !Local_Address_Towards(peer, local)) return false;
        std::vector<uint16_t> ports = Bindings();
        if (ports.empty()) ports.push_back(0);
        for (uint16_t port : ports) {
            SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
            if (s == INVALID_SOCKET) break;
            BOOL exclusive = TRUE;  // no other process may take over the port
            setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
            // Raise the receive queue to the buffer size, never shrink it: a burst of
            // telegrams must not be dropped by the system.
            int size = 0;
            int size_len = sizeof size;
            if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&size), &size_len) == 0 &&
                size < static_cast<int>(buffer_size_)) {
                size = static_cast<int>(buffer_size_);
                setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&size), sizeof size);
            }
            sockaddr_in me{};
            me.sin_family = AF_INET;
            me.sin_port = htons(port);
            me.sin_addr = local;
            if (bind(s, reinterpret_cast<sockaddr *>(&me), sizeof me) != 0) {
                closesocket(s);
                break;
            }
            sockets_.push_back(s);
        }
        if (sockets_.size() != ports.size()) {
            Close_Sockets();
            return false;
        }
        stop_event_ = WSACreateEvent();
        for (SOCKET s : sockets_) {
            WSAEVENT e = WSACreateEvent();
            WSAEventSelect(s, e, FD_READ);
            events_.push_back(e);
        }
        active_ = true;
        receiver_ = std::thread([this] { Receive_Loop(); });
        return true;
    }

    bool Send_To(const std::string &host, uint16_t port, const uint8_t *data, size_t length) override {
        if (!active_ || sockets_.empty()) return false;
        in_addr address{};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (host != cached_host_ || !cached_ok_) {
                cached_ok_ = Resolve(host, cached_address_);
                cached_host_ = host;
            }
            if (!cached_ok_) return false;
            address = cached_address_;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr = address;
        const int sent = sendto(sockets_.front(), reinterpret_cast<const char *>(data), static_cast<int>(length), 0,
                                reinterpret_cast<sockaddr *>(&to), sizeof to);
        return sent == static_cast<int>(length);
    }

private:
    void Receive_Loop() {
        std::vector<WSAEVENT> wait_on(events_);
        wait_on.push_back(stop_event_);
        std::vector<char> buffer(buffer_size_);
        while (true) {
            const DWORD r = WSAWaitForMultipleEvents(static_cast<DWORD>(wait_on.size()), wait_on.data(), FALSE,
                                                     WSA_INFINITE, FALSE);
            if (r == WSA_WAIT_FAILED) break;
            const DWORD index = r - WSA_WAIT_EVENT_0;
            if (index >= events_.size()) break;  // the stop event
            WSAResetEvent(events_[index]);
            while (true) {  // drain the socket: one FD_READ may stand for several datagrams
                sockaddr_in from{};
                int from_len = sizeof from;
                const int n = recvfrom(sockets_[index], buffer.data(), static_cast<int>(buffer.size()), 0,
                                       reinterpret_cast<sockaddr *>(&from), &from_len);
                if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) continue;  // longer than the buffer: dropped
                if (n < 0) break;
                ReceiveHandler handler;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    handler = handler_;
                }
                try {
                    if (handler) handler(reinterpret_cast<const uint8_t *>(buffer.data()), static_cast<size_t>(n),
                                         Dotted(from.sin_addr));
                } catch (...) {
                    // a failing handler never ends the receive thread
                }
            }
        }
    }

    void Deactivate() {
        if (receiver_.joinable()) {
            WSASetEvent(stop_event_);
            receiver_.join();
        }
        Close_Sockets();
        active_ = false;
    }

    void Close_Sockets() {
        for (SOCKET s : sockets_) closesocket(s);
        sockets_.clear();
        for (WSAEVENT e : events_) WSACloseEvent(e);
        events_.clear();
        if (stop_event_ != WSA_INVALID_EVENT) WSACloseEvent(stop_event_);
        stop_event_ = WSA_INVALID_EVENT;
    }

    const size_t buffer_size_;
    mutable std::mutex mutex_;
    ReceiveHandler handler_;
    std::vector<uint16_t> bindings_;
    std::vector<SOCKET> sockets_;
    std::vector<WSAEVENT> events_;
    WSAEVENT stop_event_ = WSA_INVALID_EVENT;
    std::atomic<bool> active_{false};
    std::thread receiver_;
    std::string cached_host_;
    in_addr cached_address_{};
    bool cached_ok_ = false;
};

}  // namespace

std::unique_ptr<IUdpSocket> Create_Udp_Socket(size_t receive_buffer_size) {
    if (!Winsock_Ready()) return nullptr;
    return std::make_unique<WinsockUdpSocket>(receive_buffer_size);
}

std::string Resolve_IPv4(const std::string &host) {
    in_addr address{};
    return Resolve(host, address) ? Dotted(address) : std::string();
}

}  // namespace korvex::platform
