// posix: a serial M-Bus master through termios, with the line of serial_line.h. The device
// is held exclusively: TIOCEXCL refuses further opens (except by
// root), and an flock refuses a second open by anyone who asks for it, root included.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/byte_stream.h"
#include "platform/stream_os.h"
#include "platform/posix/fd_stream.h"
#include "platform/posix/serial_line.h"

namespace korvex::platform {

namespace {

speed_t Speed_Of(int32_t baud) {
    switch (baud) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        default: return B38400;
    }
}

class TSerialStream final : public IByteStream {
public:
    explicit TSerialStream(int fd) : fd_(fd) {}
    ~TSerialStream() override {
        tcflush(fd_, TCIOFLUSH);
        ioctl(fd_, TIOCNXCL);
        close(fd_);  // the flock goes with the descriptor
    }
    TSerialStream(const TSerialStream &) = delete;
    TSerialStream &operator=(const TSerialStream &) = delete;

    long Read(uint8_t *buffer, size_t size, uint32_t timeout_ms) override {
        return fd_stream::Read(fd_, buffer, size, timeout_ms, [this](uint8_t *b, size_t n) { return read(fd_, b, n); });
    }
    bool Write(const uint8_t *data, size_t length) override {
        return fd_stream::Write(fd_, data, length, [this](const uint8_t *d, size_t n) { return write(fd_, d, n); });
    }
    void Discard_Input() override { tcflush(fd_, TCIFLUSH); }

private:
    int fd_;
};

std::string System_Words(int error) { return std::strerror(error); }

// A pseudo-terminal (a converter's driver may be one too) keeps no parity, and the system
// then reports a failure when parity is all that was to change: the line counts as taken
// when everything else is as asked.
bool Line_Taken(int fd, const termios &wanted) {
    termios now{};
    if (tcgetattr(fd, &now) != 0) return false;
    const tcflag_t parity = PARENB | PARODD;
    return (now.c_cflag & ~parity) == (wanted.c_cflag & ~parity) && now.c_iflag == wanted.c_iflag &&
           now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag &&
           cfgetispeed(&now) == cfgetispeed(&wanted) && cfgetospeed(&now) == cfgetospeed(&wanted);
}

}  // namespace

std::unique_ptr<IByteStream> stream_os::Open_Serial(const TSerialSettings &settings, TStreamOpen &result,
                                                    std::string &detail) {
    // Non-blocking: a device that waits for carrier never holds the open; reads poll.
    const int fd = open(settings.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        detail = System_Words(e);
        result = (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOTDIR) ? TStreamOpen::No_Device
                 : e == EBUSY                                                ? TStreamOpen::Busy
                                                                             : TStreamOpen::Refused;
        return nullptr;
    }
    auto fail = [&](TStreamOpen why, const std::string &words) -> std::unique_ptr<IByteStream> {
        close(fd);
        result = why;
        detail = words;
        return nullptr;
    };
    if (!isatty(fd)) return fail(TStreamOpen::Refused, "not a serial port");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? TStreamOpen::Busy : TStreamOpen::Refused, System_Words(errno));
    if (ioctl(fd, TIOCEXCL) != 0) return fail(TStreamOpen::Refused, System_Words(errno));

    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return fail(TStreamOpen::Refused, System_Words(errno));
    Line_Settings(tio, settings.Parity);
    const speed_t speed = Speed_Of(settings.Baud);
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return fail(TStreamOpen::Refused, "the port does not take the line settings: " + System_Words(errno));
    if (tcsetattr(fd, TCSANOW, &tio) != 0 && !Line_Taken(fd, tio))
        return fail(TStreamOpen::Refused, "the port does not take the line settings: " + System_Words(errno));
    tcflush(fd, TCIOFLUSH);
    result = TStreamOpen::Ok;
    return std::make_unique<TSerialStream>(fd);
}

}  // namespace korvex::platform
