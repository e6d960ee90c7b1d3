// posix backend: BSD UDP sockets with one receive thread.
//
// Each binding becomes one AF_INET socket bound to the local address through which the
// gateway is reached, never to the wildcard address and without SO_REUSEADDR/SO_REUSEPORT:
// no other process can share or steal the port, and a gateway simulator on another loopback
// address can bind the same port number. One receive thread poll()s all sockets together with
// a wake pipe, so that deactivation stops it at once.
//
// A datagram longer than the receive buffer is cut by the kernel; the handler gets the bytes
// that were received (at most the buffer size) and their count, and the engine decides what
// to do with them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace korvex::platform {

namespace {

constexpr size_t kDefaultBufferSize = 8192;

bool Resolve(const std::string &host, in_addr &out) {
    if (host.empty()) return false;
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
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
    return text;
}

int Open_Udp() {
#ifdef SOCK_CLOEXEC
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
#else
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#endif
}

// The local address through which the peer is reached: a connect()ed UDP socket sends
// nothing, but the kernel picks its route and source address, which getsockname tells.
bool Local_Address_Towards(const in_addr &peer, in_addr &local) {
    const int probe = Open_Udp();
    if (probe < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr = peer;
    bool ok = connect(probe, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    sockaddr_in me{};
    socklen_t len = sizeof me;
    ok = ok && getsockname(probe, reinterpret_cast<sockaddr *>(&me), &len) == 0;
    close(probe);
    if (ok) local = me.sin_addr;
    return ok;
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

class PosixUdpSocket final : public IUdpSocket {
public:
    explicit PosixUdpSocket(size_t buffer_size) : buffer_size_(buffer_size == 0 ? kDefaultBufferSize : buffer_size) {}
    ~PosixUdpSocket() override { Deactivate(); }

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
            const int fd = Open_Udp();
            if (fd < 0) {
                bound = false;
                break;
            }
            sockets_.push_back(fd);
            Ensure_Receive_Buffer(fd);
            sockaddr_in me{};
            me.sin_family = AF_INET;
            me.sin_port = htons(port);
            me.sin_addr = local;
            if (bind(fd, reinterpret_cast<const sockaddr *>(&me), sizeof me) != 0) {
                bound = false;
                break;
            }
        }
        int wake[2] = {-1, -1};
        if (!bound || !Make_Wake_Pipe(wake)) {
            Close_All();
            return false;
        }
        wake_read_ = wake[0];
        wake_write_ = wake[1];
        try {
            receiver_ = std::thread([this, fds = sockets_, wake_fd = wake_read_] { Receive_Loop(fds, wake_fd); });
        } catch (...) {
            Close_All();
            return false;
        }
        receiver_id_.store(receiver_.get_id());
        {
            std::lock_guard<std::mutex> lock(send_mutex_);
            send_fd_ = sockets_.front();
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
        std::lock_guard<std::mutex> lock(send_mutex_);
        if (send_fd_ < 0) return false;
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
        ssize_t sent;
        do {
            // MSG_DONTWAIT: a full send queue fails the send instead of blocking the engine.
            sent = sendto(send_fd_, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        } while (sent < 0 && errno == EINTR);
        return sent >= 0 && static_cast<size_t>(sent) == length;
    }

private:
    // Raise the kernel's queue to at least the buffer size, never shrink it: the default queue
    // holds far more small datagrams than one of 8192 bytes, and a burst of telegrams must not
    // be dropped while the handler works.
    void Ensure_Receive_Buffer(int fd) const {
        int current = 0;
        socklen_t len = sizeof current;
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &len) == 0 && current >= 0 &&
            static_cast<size_t>(current) >= buffer_size_)
            return;
        const int wanted = static_cast<int>(buffer_size_ > 0x7FFFFFFF ? 0x7FFFFFFF : buffer_size_);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }

    void Receive_Loop(const std::vector<int> &fds, int wake_fd) {
        std::vector<pollfd> waits;
        for (int fd : fds) waits.push_back(pollfd{fd, POLLIN, 0});
        waits.push_back(pollfd{wake_fd, POLLIN, 0});
        std::vector<uint8_t> buffer(buffer_size_);
        while (!stop_.load()) {
            for (auto &w : waits) w.revents = 0;
            const int ready = poll(waits.data(), static_cast<nfds_t>(waits.size()), -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits.back().revents != 0) return;  // woken to stop
            for (size_t i = 0; i + 1 < waits.size() && !stop_.load(); ++i) {
                if ((waits[i].revents & POLLNVAL) != 0) return;
                if ((waits[i].revents & (POLLIN | POLLERR)) != 0) Drain(waits[i].fd, buffer);
            }
        }
    }

    // Hands every queued datagram of one socket to the handler, in the order of arrival. A
    // pending socket error (POLLERR) is consumed by the failing recvfrom.
    void Drain(int fd, std::vector<uint8_t> &buffer) {
        while (!stop_.load()) {
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr *>(&from), &from_len);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            std::shared_ptr<const ReceiveHandler> handler;
            {
                std::lock_guard<std::mutex> lock(handler_mutex_);
                handler = handler_;
            }
            try {
                if (handler && *handler) (*handler)(buffer.data(), static_cast<size_t>(n), Dotted(from.sin_addr), ntohs(from.sin_port));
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
            send_fd_ = -1;
        }
        active_.store(false);
        if (receiver_.joinable()) {
            stop_.store(true);
            const char byte = 1;
            ssize_t written;
            do {
                written = write(wake_write_, &byte, 1);
            } while (written < 0 && errno == EINTR);
            receiver_.join();
            receiver_id_.store(std::thread::id());
            stop_.store(false);
        }
        Close_All();
    }

    void Close_All() {
        for (int fd : sockets_) close(fd);
        sockets_.clear();
        if (wake_read_ >= 0) close(wake_read_);
        if (wake_write_ >= 0) close(wake_write_);
        wake_read_ = wake_write_ = -1;
    }

    const size_t buffer_size_;

    mutable std::mutex bindings_mutex_;
    std::vector<uint16_t> bindings_;

    std::mutex handler_mutex_;
    std::shared_ptr<const ReceiveHandler> handler_;

    // Activation state: changed only by Set_Active and the destructor, one at a time.
    std::mutex activation_mutex_;
    std::vector<int> sockets_;
    int wake_read_ = -1, wake_write_ = -1;
    std::thread receiver_;
    std::atomic<std::thread::id> receiver_id_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> active_{false};

    // What Send_To uses, which may run while the receive thread runs.
    std::mutex send_mutex_;
    int send_fd_ = -1;
    std::string cached_host_;
    in_addr cached_address_{};
    bool cached_ok_ = false;
    bool cache_valid_ = false;
};

}  // namespace

std::unique_ptr<IUdpSocket> Create_Udp_Socket(size_t receive_buffer_size) {
    return std::make_unique<PosixUdpSocket>(receive_buffer_size);
}

std::string Resolve_IPv4(const std::string &host) {
    in_addr address{};
    return Resolve(host, address) ? Dotted(address) : std::string();
}

}  // namespace korvex::platform
