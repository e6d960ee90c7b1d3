// A UDP port held on 127.0.0.1, the local address through which every loopback gateway is
// reached, as another program receiving on it would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_support {

class Taken_Port {
public:
    explicit Taken_Port(uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_port = htons(port);
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr *>(&me), sizeof me) == 0;
    }
    ~Taken_Port() {
        if (fd_ >= 0) close(fd_);
    }
    Taken_Port(const Taken_Port &) = delete;
    Taken_Port &operator=(const Taken_Port &) = delete;
    bool Bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

}  // namespace test_support
