// windows backend: Winsock2 UDP sockets with one receive thread.
//
// Each binding becomes one AF_INET socket bound to the local address through which the
// gateway is reached, never to the wildcard address, with SO_EXCLUSIVEADDRUSE and not
// inheritable: no other process can share or steal the port. One receive thread waits on
// one event per socket and a stop event, so that deactivation stops it at once.
//
// A datagram longer than the receive buffer is cut by Winsock (WSAEMSGSIZE); the handler
// gets the bytes that were received (the buffer size) as on posix, and the engine decides
// what to do with them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/platform.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace korvex::platform {

namespace {

constexpr size_t kDefaultBufferSize = 8192;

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
    bool found = false;
    for (const addrinfo *entry = result; entry != nullptr && !found; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            out = reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr;
            found = true;
        }
    }
    freeaddrinfo(result);
    return found;
}

std::string Dotted(const in_addr &address) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, const_cast<in_addr *>(&address), text, sizeof text) == nullptr) return {};
    return text;
}

SOCKET Open_Udp() {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

// The local address through which the peer is reached: a connect()ed UDP socket sends
// nothing, but the system picks its route and source address, which getsockname tells.
bool Local_Address_Towards(const in_addr &peer, in_addr &local) {
    const SOCKET probe = Open_Udp();
    if (probe == INVALID_SOCKET) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr = peer;
    bool ok = connect(probe, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    sockaddr_in me{};
    int len = sizeof me;
    ok = ok && getsockname(probe, reinterpret_cast<sockaddr *>(&me), &len) == 0;
    closesocket(probe);
    if (ok) local = me.sin_addr;
    return ok;
}

class WinsockUdpSocket final : public IUdpSocket {
public:
    explicit WinsockUdpSocket(size_t buffer_size) : buffer_size_(buffer_size == 0 ? kDefaultBufferSize : buffer_size) {}
    ~WinsockUdpSocket() override { Deactivate(); }

    void Set_Receive_Handler(ReceiveHandler handler) override {
        auto shared = std::make_shared<const ReceiveHandler>(std::move(handler));
        std::lock_guard<std::mutex> lock(handler_mutex_);
        handler_ = std::move(shared);
    }
    void Clear_Bindings() override {
        std::lock_guard<std::mutex> lock(bindings_mutex_);
        bindings_.clear();
    }
    void Add_Binding(uint16_t local_port) override {
        std::lock_guard<std::mutex> lock(bindings_mutex_);
        bindings_.push_back(local_port);
    }
    std::vector<uint16_t> Bindings() const override {
        std::lock_guard<std::mutex> lock(bindings_mutex_);
        return bindings_;
    }
    bool Active() const override { return active_.load(); }

    // Already active: nothing changes. Without bindings one socket on a port that the system
    // chooses is opened (the bindings stay empty). Called from the receive thread (that is,
    // from the handler) it refuses, since it would have to wait for that very thread.
    bool Set_Active(bool active, const std::string &peer_host) override {
        if (std::this_thread::get_id() == receiver_id_.load()) return false;
        if (!active) {
            Deactivate();
            return true;
        }
        std::lock_guard<std::mutex> activation(activation_mutex_);
        if (active_.load()) return true;
        in_addr peer{}, local{};
        if (!Resolve(peer_host, peer) || !Local_Address_Towards(peer, local)) return false;

        std::vector<uint16_t> ports = Bindings();
        if (ports.empty()) ports.push_back(0);
        bool bound = true;
        for (uint16_t port : ports) {
            const SOCKET s = Open_Udp();
            if (s == INVALID_SOCKET) {
                bound = false;
                break;
            }
            sockets_.push_back(s);
            Set_Up(s);
            sockaddr_in me{};
            me.sin_family = AF_INET;
            me.sin_port = htons(port);
            me.sin_addr = local;
            if (bind(s, reinterpret_cast<const sockaddr *>(&me), sizeof me) != 0) {
                bound = false;
                break;
            }
        }
        if (bound) {
            stop_event_ = WSACreateEvent();
            bound = stop_event_ != WSA_INVALID_EVENT;
        }
        for (size_t i = 0; bound && i < sockets_.size(); ++i) {
            // Also makes the socket non-blocking: a full send queue fails the send instead
            // of blocking the engine, and draining stops at WSAEWOULDBLOCK.
            const WSAEVENT e = WSACreateEvent();
            if (e == WSA_INVALID_EVENT) {
                bound = false;
                break;
            }
            events_.push_back(e);
            bound = WSAEventSelect(sockets_[i], e, FD_READ) == 0;
        }
        if (!bound) {
            Close_All();
            return false;
        }
        try {
            receiver_ = std::thread([this, sockets = sockets_, events = events_, stop = stop_event_] {
                Receive_Loop(sockets, events, stop);
            });
        } catch (...) {
            Close_All();
            return false;
        }
        receiver_id_.store(receiver_.get_id());
        {
            std::lock_guard<std::mutex> lock(send_mutex_);
            send_socket_ = sockets_.front();
            // The gateway was just resolved: its sends need no second look-up.
            cached_host_ = peer_host;
            cached_address_ = peer;
            cached_ok_ = true;
            cache_valid_ = true;
        }
        active_.store(true);
        return true;
    }

    // The host's last resolution (success or failure) is kept, so that a name that does not
    // resolve costs one look-up, not one per send; each activation starts afresh.
    bool Send_To(const std::string &host, uint16_t port, const uint8_t *data, size_t length) override {
        if (data == nullptr && length != 0) return false;
        if (length > 0x7FFFFFFF) return false;
        std::lock_guard<std::mutex> lock(send_mutex_);
        if (send_socket_ == INVALID_SOCKET) return false;
        if (!cache_valid_ || host != cached_host_) {
            cached_ok_ = Resolve(host, cached_address_);
            cached_host_ = host;
            cache_valid_ = true;
        }
        if (!cached_ok_) return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr = cached_address_;
        const int sent = sendto(send_socket_, reinterpret_cast<const char *>(data), static_cast<int>(length), 0,
                                reinterpret_cast<const sockaddr *>(&to), sizeof to);
        return sent != SOCKET_ERROR && static_cast<size_t>(sent) == length;
    }

private:
    void Set_Up(SOCKET s) const {
        BOOL exclusive = TRUE;  // no other process may take over the port
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
        // Without this a datagram sent to a closed port makes a later receive fail with
        // WSAECONNRESET (the system's report of the ICMP answer); a gateway link has no use for it.
        BOOL report = FALSE;
        DWORD returned = 0;
        WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
        // Raise the receive queue to at least the buffer size, never shrink it: the default
        // queue holds far more small datagrams than one of 8192 bytes, and a burst of
        // telegrams must not be dropped while the handler works.
        int current = 0;
        int len = sizeof current;
        if (getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&current), &len) == 0 && current >= 0 &&
            static_cast<size_t>(current) >= buffer_size_)
            return;
        const int wanted = static_cast<int>(buffer_size_ > 0x7FFFFFFF ? 0x7FFFFFFF : buffer_size_);
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&wanted), sizeof wanted);
    }

    void Receive_Loop(const std::vector<SOCKET> &sockets, const std::vector<WSAEVENT> &events, WSAEVENT stop) {
        std::vector<WSAEVENT> wait_on(events);
        wait_on.push_back(stop);
        std::vector<char> buffer(buffer_size_);
        while (!stop_.load()) {
            const DWORD r = WSAWaitForMultipleEvents(static_cast<DWORD>(wait_on.size()), wait_on.data(), FALSE,
                                                     WSA_INFINITE, FALSE);
            if (r == WSA_WAIT_FAILED) return;
            const DWORD index = r - WSA_WAIT_EVENT_0;
            if (index >= events.size()) return;  // the stop event
            // Reset before draining: a datagram that arrives meanwhile sets the event again.
            WSAResetEvent(events[index]);
            Drain(sockets[index], buffer);
        }
    }

    // Hands every queued datagram of one socket to the handler, in the order of arrival.
    void Drain(SOCKET s, std::vector<char> &buffer) {
        while (!stop_.load()) {
            sockaddr_in from{};
            int from_len = sizeof from;
            int n = recvfrom(s, buffer.data(), static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr *>(&from),
                             &from_len);
            if (n == SOCKET_ERROR) {
                const int error = WSAGetLastError();
                if (error == WSAEMSGSIZE)
                    n = static_cast<int>(buffer.size());  // cut to the buffer, as on posix
                else if (error == WSAECONNRESET || error == WSAEINTR)
                    continue;
                else
                    return;  // WSAEWOULDBLOCK: the queue is empty
            }
            std::shared_ptr<const ReceiveHandler> handler;
            {
                std::lock_guard<std::mutex> lock(handler_mutex_);
                handler = handler_;
            }
            try {
                if (handler && *handler)
                    (*handler)(reinterpret_cast<const uint8_t *>(buffer.data()), static_cast<size_t>(n),
                               Dotted(from.sin_addr), ntohs(from.sin_port));
            } catch (...) {
                // a failing handler never ends the receive thread
            }
        }
    }

    void Deactivate() {
        std::lock_guard<std::mutex> activation(activation_mutex_);
        {
            // From here on sends fail; the socket they used is closed only after this.
            std::lock_guard<std::mutex> lock(send_mutex_);
            send_socket_ = INVALID_SOCKET;
        }
        active_.store(false);
        if (receiver_.joinable()) {
            stop_.store(true);
            WSASetEvent(stop_event_);
            receiver_.join();
            receiver_id_.store(std::thread::id());
            stop_.store(false);
        }
        Close_All();
    }

    void Close_All() {
        for (SOCKET s : sockets_) closesocket(s);
        sockets_.clear();
        for (WSAEVENT e : events_) WSACloseEvent(e);
        events_.clear();
        if (stop_event_ != WSA_INVALID_EVENT) WSACloseEvent(stop_event_);
        stop_event_ = WSA_INVALID_EVENT;
    }

    const size_t buffer_size_;

    mutable std::mutex bindings_mutex_;
    std::vector<uint16_t> bindings_;

    std::mutex handler_mutex_;
    std::shared_ptr<const ReceiveHandler> handler_;

    // Activation state: changed only by Set_Active and the destructor, one at a time.
    std::mutex activation_mutex_;
    std::vector<SOCKET> sockets_;
    std::vector<WSAEVENT> events_;
    WSAEVENT stop_event_ = WSA_INVALID_EVENT;
    std::thread receiver_;
    std::atomic<std::thread::id> receiver_id_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> active_{false};

    // What Send_To uses, which may run while the receive thread runs.
    std::mutex send_mutex_;
    SOCKET send_socket_ = INVALID_SOCKET;
    std::string cached_host_;
    in_addr cached_address_{};
    bool cached_ok_ = false;
    bool cache_valid_ = false;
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
