// The operating system's part of the UDP socket: the few calls that differ between the
// backends. The socket itself (bindings, activation, the receive thread, sends and their
// name cache) is written once, in udp_socket.cpp, on top of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvex::platform::udp_os {

using Handle = intptr_t;
constexpr Handle Invalid_Handle = -1;
using Ipv4 = uint32_t;  // network byte order

bool Ready();  // the socket library is usable (Winsock started)
bool Resolve(const std::string &host, Ipv4 &out);
std::string Dotted(Ipv4 address);
// The local address through which the peer is reached.
bool Local_Address_Towards(Ipv4 peer, Ipv4 &local);

// A socket bound to local:port, not inheritable, its port exclusively ours, its kernel
// receive queue raised to at least queue_bytes (never shrunk), sends that never block.
Handle Open_Bound(Ipv4 local, uint16_t port, size_t queue_bytes);
void Close(Handle socket);
bool Send_To(Handle socket, Ipv4 to, uint16_t port, const uint8_t *data, size_t length);

// One datagram without waiting: its length (cut to the buffer when longer), or one of:
constexpr long Receive_Empty = -1;  // nothing more queued
constexpr long Receive_Again = -2;  // interrupted or a stale error: try again
long Receive(Handle socket, uint8_t *buffer, size_t size, Ipv4 &from, uint16_t &from_port);

// Waits on a set of sockets and can be woken from another thread.
class IWaiter {
public:
    virtual ~IWaiter() = default;
    // The index of a socket with datagrams queued, Woken after Wake(), Failed on an error.
    static constexpr long Woken = -1;
    static constexpr long Failed = -2;
    virtual long Wait() = 0;
    virtual void Wake() = 0;
};
std::unique_ptr<IWaiter> Make_Waiter(const std::vector<Handle> &sockets);

}  // namespace korvex::platform::udp_os
