// windows: Winsock2. A socket is bound with SO_EXCLUSIVEADDRUSE and is not inheritable, so
// no other process can share or steal its port; the receive thread waits on one event per
// socket and a stop event.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include "platform/udp_os.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace korvex::platform::udp_os {

namespace {

SOCKET Open_Udp() {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

class EventWaiter final : public IWaiter {
public:
    EventWaiter() = default;
    ~EventWaiter() override {
        for (WSAEVENT e : events_) WSACloseEvent(e);
    }
    // One event per socket, then the stop event. Selecting FD_READ also makes the socket
    // non-blocking: a full send queue fails the send instead of blocking the engine, and
    // draining stops at WSAEWOULDBLOCK.
    bool Set_Up(const std::vector<Handle> &sockets) {
        for (Handle s : sockets) {
            const WSAEVENT e = WSACreateEvent();
            if (e == WSA_INVALID_EVENT) return false;
            events_.push_back(e);
            if (WSAEventSelect(static_cast<SOCKET>(s), e, FD_READ) != 0) return false;
        }
        const WSAEVENT stop = WSACreateEvent();
        if (stop == WSA_INVALID_EVENT) return false;
        events_.push_back(stop);
        return true;
    }
    long Wait() override {
        const DWORD r =
            WSAWaitForMultipleEvents(static_cast<DWORD>(events_.size()), events_.data(), FALSE, WSA_INFINITE, FALSE);
        if (r == WSA_WAIT_FAILED) return Failed;
        const DWORD index = r - WSA_WAIT_EVENT_0;
        if (index + 1 >= events_.size()) return Woken;  // the stop event
        // Reset before draining: a datagram that arrives meanwhile sets the event again.
        WSAResetEvent(events_[index]);
        return static_cast<long>(index);
    }
    void Wake() override { WSASetEvent(events_.back()); }

private:
    std::vector<WSAEVENT> events_;
};

}  // namespace

// Winsock is started once per process and left running: the library may be unloaded only
// when the host is done with it, and WSACleanup at that point is not needed.
bool Ready() {
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

Handle Open_Bound(Ipv4 local, uint16_t port, size_t queue_bytes) {
    const SOCKET s = Open_Udp();
    if (s == INVALID_SOCKET) return Invalid_Handle;
    BOOL exclusive = TRUE;  // no other process may take over the port
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
    // Without this a datagram sent to a closed port makes a later receive fail with
    // WSAECONNRESET (the system's report of the ICMP answer); a gateway link has no use for it.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    // The default queue holds far more small datagrams than one of 8192 bytes, and a burst
    // of telegrams must not be dropped while the handler works.
    int current = 0;
    int len = sizeof current;
    if (!(getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&current), &len) == 0 && current >= 0 &&
          static_cast<size_t>(current) >= queue_bytes)) {
        const int wanted = static_cast<int>(queue_bytes > 0x7FFFFFFF ? 0x7FFFFFFF : queue_bytes);
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&wanted), sizeof wanted);
    }
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(port);
    me.sin_addr.s_addr = local;
    if (bind(s, reinterpret_cast<const sockaddr *>(&me), sizeof me) != 0) {
        closesocket(s);
        return Invalid_Handle;
    }
    return static_cast<Handle>(s);
}

void Close(Handle socket) { closesocket(static_cast<SOCKET>(socket)); }

bool Send_To(Handle socket, Ipv4 to_address, uint16_t port, const uint8_t *data, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = to_address;
    const int sent = sendto(static_cast<SOCKET>(socket), reinterpret_cast<const char *>(data), static_cast<int>(length),
                            0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    return sent != SOCKET_ERROR && static_cast<size_t>(sent) == length;
}

// A datagram longer than the buffer is cut by Winsock (WSAEMSGSIZE): the buffer's bytes
// are handed on, as on posix.
long Receive(Handle socket, uint8_t *buffer, size_t size, Ipv4 &from, uint16_t &from_port) {
    sockaddr_in sender{};
    int sender_len = sizeof sender;
    int n = recvfrom(static_cast<SOCKET>(socket), reinterpret_cast<char *>(buffer), static_cast<int>(size), 0,
                     reinterpret_cast<sockaddr *>(&sender), &sender_len);
    if (n == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        if (error == WSAEMSGSIZE)
            n = static_cast<int>(size);
        else if (error == WSAECONNRESET || error == WSAEINTR)
            return Receive_Again;
        else
            return Receive_Empty;  // WSAEWOULDBLOCK: the queue is empty
    }
    from = sender.sin_addr.s_addr;
    from_port = ntohs(sender.sin_port);
    return n;
}

std::unique_ptr<IWaiter> Make_Waiter(const std::vector<Handle> &sockets) {
    auto waiter = std::make_unique<EventWaiter>();
    if (!waiter->Set_Up(sockets)) return nullptr;
    return waiter;
}

}  // namespace korvex::platform::udp_os
