// Host names and dotted addresses, the same on every system: both speak getaddrinfo and
// inet_ntop, only from other headers.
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

}  // namespace korvex::platform::udp_os
