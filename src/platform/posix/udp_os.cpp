// posix: BSD sockets. A socket is bound without SO_REUSEADDR/SO_REUSEPORT, so no other
// process can share its port; the receive thread poll()s the sockets with a wake pipe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/udp_os.h"

namespace korvex::platform::udp_os {

namespace {

int Open_Udp() {
#ifdef SOCK_CLOEXEC
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
#else
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

bool Make_Wake_Pipe(int fds[2]) {
#ifdef __linux__
    return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
#else
    if (pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        fcntl(fds[i], F_SETFL, fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
#endif
}

class PollWaiter final : public IWaiter {
public:
    PollWaiter(const std::vector<Handle> &sockets, int wake_read, int wake_write) : wake_write_(wake_write) {
        for (Handle s : sockets) waits_.push_back(pollfd{static_cast<int>(s), POLLIN, 0});
        waits_.push_back(pollfd{wake_read, POLLIN, 0});
    }
    ~PollWaiter() override {
        close(waits_.back().fd);
        close(wake_write_);
    }
    long Wait() override {
        while (true) {
            // One socket at a time, taking turns, so that a busy socket never starves another.
            for (size_t k = 0; k + 1 < waits_.size(); ++k) {
                const size_t i = (next_ + k) % (waits_.size() - 1);
                if ((waits_[i].revents & POLLNVAL) != 0) return Failed;
                if ((waits_[i].revents & (POLLIN | POLLERR)) != 0) {
                    waits_[i].revents = 0;
                    next_ = i + 1;
                    return static_cast<long>(i);
                }
            }
            for (auto &w : waits_) w.revents = 0;
            const int ready = poll(waits_.data(), static_cast<nfds_t>(waits_.size()), -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return Failed;
            }
            if (waits_.back().revents != 0) return Woken;
        }
    }
    void Wake() override {
        const char byte = 1;
        ssize_t written;
        do {
            written = write(wake_write_, &byte, 1);
        } while (written < 0 && errno == EINTR);
    }

private:
    std::vector<pollfd> waits_;
    int wake_write_;
    size_t next_ = 0;
};

}  // namespace

bool Ready() { return true; }

Handle Open_Bound(Ipv4 local, uint16_t port, size_t queue_bytes) {
    const int fd = Open_Udp();
    if (fd < 0) return Invalid_Handle;
    // The default queue holds far more small datagrams than one of 8192 bytes, and a burst
    // of telegrams must not be dropped while the handler works.
    int current = 0;
    socklen_t len = sizeof current;
    if (!(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &len) == 0 && current >= 0 &&
          static_cast<size_t>(current) >= queue_bytes)) {
        const int wanted = static_cast<int>(queue_bytes > 0x7FFFFFFF ? 0x7FFFFFFF : queue_bytes);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(port);
    me.sin_addr.s_addr = local;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&me), sizeof me) != 0) {
        close(fd);
        return Invalid_Handle;
    }
    return fd;
}

void Close(Handle socket) { close(static_cast<int>(socket)); }

bool Send_To(Handle socket, Ipv4 to_address, uint16_t port, const uint8_t *data, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = to_address;
    ssize_t sent;
    do {
        // MSG_DONTWAIT: a full send queue fails the send instead of blocking the engine.
        sent = sendto(static_cast<int>(socket), data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to),
                      sizeof to);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0 && static_cast<size_t>(sent) == length;
}

// A pending socket error (POLLERR) is consumed by the failing recvfrom.
long Receive(Handle socket, uint8_t *buffer, size_t size, Ipv4 &from, uint16_t &from_port) {
    sockaddr_in sender{};
    socklen_t sender_len = sizeof sender;
    const ssize_t n = recvfrom(static_cast<int>(socket), buffer, size, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&sender), &sender_len);
    if (n < 0) return errno == EINTR ? Receive_Again : Receive_Empty;
    from = sender.sin_addr.s_addr;
    from_port = ntohs(sender.sin_port);
    return static_cast<long>(n);
}

std::unique_ptr<IWaiter> Make_Waiter(const std::vector<Handle> &sockets) {
    int wake[2] = {-1, -1};
    if (!Make_Wake_Pipe(wake)) return nullptr;
    return std::make_unique<PollWaiter>(sockets, wake[0], wake[1]);
}

}  // namespace korvex::platform::udp_os
