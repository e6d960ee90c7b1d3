// What the serial device and the TCP connection share on posix: a non-blocking descriptor
// read after poll() and written until every byte is out.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/byte_stream.h"

namespace korvex::platform::fd_stream {

// `read_some(buffer, size)` is read(2) or recv(2) on the descriptor.
template <class ReadSome>
long Read(int fd, uint8_t *buffer, size_t size, uint32_t timeout_ms, ReadSome read_some) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(timeout_ms));
    if (ready < 0) return errno == EINTR ? 0 : IByteStream::Stream_Lost;
    if (ready == 0) return 0;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLIN) == 0) return IByteStream::Stream_Lost;
    const ssize_t n = read_some(buffer, size);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // 0 bytes from a readable descriptor: the peer closed, or the device is gone (unplugged).
    return IByteStream::Stream_Lost;
}

// `write_some(data, length)` is write(2) or send(2). A full queue is waited on, five
// seconds at the most.
template <class WriteSome>
bool Write(int fd, const uint8_t *data, size_t length, WriteSome write_some) {
    size_t done = 0;
    int waits = 0;
    while (done < length) {
        const ssize_t n = write_some(data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < 50) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace korvex::platform::fd_stream
