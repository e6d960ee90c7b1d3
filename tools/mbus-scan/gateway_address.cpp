#include "gateway_address.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace mbus_scan {

namespace {

// Digits and dots only: meant as a dotted address, never looked up as a name.
bool Looks_Dotted(const std::string &text) { return text.find_first_not_of("0123456789.") == std::string::npos; }

#if !defined(_WIN32)

struct Socket {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

std::string Dotted(const in_addr &address) {
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

#endif

}  // namespace

std::string Gateway_Address_Problem(const std::string &gateway, uint16_t local_port) {
    if (gateway.empty()) return "no gateway given: --gateway needs an IPv4 address or a host name";
#if defined(_WIN32)
    (void)local_port;
    return {};
#else
    in_addr address{};
    if (Looks_Dotted(gateway)) {
        if (inet_pton(AF_INET, gateway.c_str(), &address) != 1)
            return "\"" + gateway + "\" is not an IPv4 address (four numbers from 0 to 255, like 192.168.1.50)";
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *found = nullptr;
        const int error = getaddrinfo(gateway.c_str(), nullptr, &hints, &found);
        if (error != 0 || found == nullptr)
            return "the host name \"" + gateway + "\" does not resolve to an IPv4 address (" +
                   (error != 0 ? gai_strerror(error) : "no address") + ")";
        address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }

    // The local address through which the gateway is reached: what a connected datagram
    // socket is given (nothing is sent).
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(10000);
    peer.sin_addr = address;
    sockaddr_in local{};
    {
        Socket probe;
        socklen_t size = sizeof local;
        if (probe.fd < 0) return "cannot open a UDP socket: " + std::string(std::strerror(errno));
        if (connect(probe.fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0)
            return "no route to the gateway at " + gateway + ": " + std::strerror(errno);
        if (getsockname(probe.fd, reinterpret_cast<sockaddr *>(&local), &size) != 0)
            return "cannot find the local address towards " + gateway + ": " + std::strerror(errno);
    }
    if (local_port == 0) return {};

    // The library receives the gateway's telegrams on the port number it sends to.
    Socket listener;
    local.sin_port = htons(local_port);
    if (listener.fd < 0) return "cannot open a UDP socket: " + std::string(std::strerror(errno));
    if (bind(listener.fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        const int error = errno;
        const std::string where = "the local UDP port " + std::to_string(local_port) + " on " + Dotted(local.sin_addr);
        if (error == EADDRINUSE) {
            // The library binds the port on the address that leads to the gateway. For a
            // gateway at an address of this computer that is the gateway's own address (127.0.0.1
            // leads to itself), where a gateway simulated there holds the port already.
            if (local.sin_addr.s_addr == address.s_addr)
                return where + " is already in use, most likely by the gateway itself: " + gateway +
                       " is an address of this computer, and the library receives the telegrams on that same "
                       "address, at the port number given with --port, where a gateway simulated there listens "
                       "already. Run the simulated gateway on another loopback address (mbus-gateway-sim "
                       "--address 127.0.0.2) and give that one with --gateway";
            return where +
                   " is already in use (another program, or another mbus-scan, receives on it); the "
                   "telegrams come back to the port number given with --port, so it must be free here";
        }
        if (error == EACCES) return where + " needs administrator rights (ports below 1024)";
        return where + " cannot be used: " + std::strerror(error);
    }
    return {};
#endif
}

}  // namespace mbus_scan
