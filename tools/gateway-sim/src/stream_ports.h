// The two ends a level converter offers a host: a pseudo-terminal standing for the serial
// device, and a TCP port. Only the opening and accepting live here; the bus service reads and
// writes the descriptors itself.
#pragma once

#include <cstdint>
#include <string>

namespace gwsim {

// A descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd &&o) noexcept : fd_(o.Release()) {}
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = o.Release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset();

private:
    int fd_ = -1;
};

// The master side (non-blocking) and our own descriptor of the slave side, held open for the
// whole life of the terminal: the master then never reads a hang-up when the host closes the
// device, and the host may open it again. The slave side starts in raw mode.
struct Pty {
    Fd master;
    Fd slave;
    std::string path;
};
Pty Open_Pty();  // throws std::runtime_error

// A non-blocking listening socket on a numeric IPv4 address (SO_REUSEADDR); `bound` receives
// the port, which the system chooses for 0. Throws std::runtime_error.
Fd Listen_Tcp(const std::string &address, uint16_t port, uint16_t &bound);

// The next waiting connection (non-blocking, no Nagle delay), or an invalid Fd when there is
// none or accepting failed. `peer` receives "address:port".
Fd Accept_Tcp(int listen_fd, std::string &peer);

// A pipe whose read end wakes a poll() when Stop() writes its write end.
struct WakePipe {
    Fd read, write;
};
WakePipe Open_Wake_Pipe();  // throws std::runtime_error

}  // namespace gwsim
