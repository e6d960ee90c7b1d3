// Host names, dotted addresses and the local address towards a peer, the same on every
// system: both speak getaddrinfo, inet_ntop, connect and getsockname, only from other headers.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "platform/udp_os.h"

namespace korvex::platform::udp_os {

bool Resolve(const std::string &host, Ipv4 &out) {
    if (host.empty() || !Ready()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
    bool found = false;
    for (const addrinfo *entry = result; entry != nullptr && !found; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            out = reinterpret_cast<const sockaddr_in *>(entry->ai_addr)->sin_addr.s_addr;
            found = true;
        }
    }
    freeaddrinfo(result);
    return found;
}

std::string Dotted(Ipv4 address) {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return {};
    return text;
}

// A connect()ed UDP socket sends nothing, but the system picks its route and source
// address, which getsockname tells.
bool Local_Address_Towards(Ipv4 peer, Ipv4 &local) {
    if (!Ready()) return false;
#if defined(_WIN32)
    const SOCKET probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET) return false;
    int len = sizeof(sockaddr_in);
#else
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    socklen_t len = sizeof(sockaddr_in);
#endif
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = peer;
    bool ok = connect(probe, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    sockaddr_in me{};
    ok = ok && getsockname(probe, reinterpret_cast<sockaddr *>(&me), &len) == 0;
    Close(static_cast<Handle>(probe));
    if (ok) local = me.sin_addr.s_addr;
    return ok;
}

}  // namespace korvex::platform::udp_os
