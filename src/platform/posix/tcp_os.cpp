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
#include "platform/stream_os.h"
#include "platform/posix/fd_stream.h"
#include "platform/udp_os.h"

namespace korvex::platform {

namespace {

// Opens a TCP connection within a time limit and wraps its descriptor as a byte stream.
// Connect_Tcp owns the descriptor until the connection stands, closing it on failure; after that
// the stream owns it and closes it when destroyed. Reads and writes go through the fd_stream
// templates, which do the polling and need the non-blocking mode set when the socket is created.
class TTcpStream final : public IByteStream {
public:
    explicit TTcpStream(int fd) : fd_(fd) {}
    ~TTcpStream() override { close(fd_); }
    TTcpStream(const TTcpStream &) = delete;
    TTcpStream &operator=(const TTcpStream &) = delete;

    long Read(uint8_t *buffer, size_t size, uint32_t timeout_ms) override {
        return fd_stream::Read(fd_, buffer, size, timeout_ms,
                               [this](uint8_t *b, size_t n) { return recv(fd_, b, n, 0); });
    }
    bool Write(const uint8_t *data, size_t length) override {
        // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE, so Write gives false;
        // without it SIGPIPE would by default end the host process.
        return fd_stream::Write(fd_, data, length,
                                [this](const uint8_t *d, size_t n) { return send(fd_, d, n, MSG_NOSIGNAL); });
    }
    void Discard_Input() override {
        uint8_t scrap[512];
        // Ends at -1 once the queue is empty, or at 0 when the peer has closed; the next Read then
        // reports Stream_Lost.
        while (recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<IByteStream> stream_os::Connect_Tcp(udp_os::Ipv4 address, uint16_t port, uint32_t timeout_ms,
                                                    TStreamOpen &result, std::string &detail) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        detail = std::strerror(errno);
        return nullptr;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Copied unconverted, so the address must already be in network byte order, unlike the port.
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
                // Writable also means a failed attempt: SO_ERROR tells which, replacing
                // EINPROGRESS with 0 on success or with the cause, such as ECONNREFUSED.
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
