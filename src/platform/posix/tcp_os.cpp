// posix: the TCP connection to an M-Bus/TCP converter. The connect is non-blocking and
// waited on with poll(), so that a converter that does not answer ends the attempt at the
// time-out; Nagle is off, so a request goes out at once and whole.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/byte_stream.h"
#include "platform/udp_os.h"

namespace korvex::platform {

namespace {

class TTcpStream final : public IByteStream {
public:
    explicit TTcpStream(int fd) : fd_(fd) {}
    ~TTcpStream() override { close(fd_); }
    TTcpStream(const TTcpStream &) = delete;
    TTcpStream &operator=(const TTcpStream &) = delete;

    long Read(uint8_t *buffer, size_t size, uint32_t timeout_ms) override {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(timeout_ms));
        if (ready < 0) return errno == EINTR ? 0 : Stream_Lost;
        if (ready == 0) return 0;
        const ssize_t n = recv(fd_, buffer, size, 0);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        return Stream_Lost;  // closed by the converter, or reset
    }

    bool Write(const uint8_t *data, size_t length) override {
        size_t done = 0;
        int waits = 0;
        while (done < length) {
            const ssize_t n = send(fd_, data + done, length - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < 50) {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        return true;
    }

    void Discard_Input() override {
        uint8_t scrap[512];
        while (recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<IByteStream> Connect_Tcp(const std::string &host, uint16_t port, uint32_t timeout_ms,
                                         TStreamOpen &result, std::string &detail) {
    result = TStreamOpen::Not_Connected;
    detail.clear();
    udp_os::Ipv4 address = 0;
    if (!udp_os::Resolve(host, address)) {
        detail = "the host name does not resolve";
        return nullptr;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        detail = std::strerror(errno);
        return nullptr;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready = 0;
            do {
                ready = poll(&p, 1, static_cast<int>(timeout_ms));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                error = ETIMEDOUT;
            } else {
                socklen_t len = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            }
        }
    }
    if (error != 0) {
        close(fd);
        detail = error == ETIMEDOUT ? "no answer within " + std::to_string(timeout_ms) + " ms"
                                    : std::string(std::strerror(error));
        return nullptr;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    result = TStreamOpen::Ok;
    return std::make_unique<TTcpStream>(fd);
}

}  // namespace korvex::platform
