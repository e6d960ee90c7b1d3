// The byte streams of a serial master and a TCP converter against the real system: a
// pseudo-terminal stands for the serial device, a loopback listener for the converter.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/byte_stream.h"
#include "platform/posix/serial_line.h"

namespace korvex::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// The master side of a pseudo-terminal; its slave is the "device".
struct Pty {
    int master = -1;
    std::string device;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        device = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    Bytes Read_Some(size_t want) const {
        Bytes out;
        while (out.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            uint8_t b[256];
            const ssize_t n = read(master, b, sizeof b);
            if (n <= 0) break;
            out.insert(out.end(), b, b + n);
        }
        return out;
    }
};

Bytes Read_Stream(IByteStream &s, size_t want) {
    Bytes out;
    for (int i = 0; i < 100 && out.size() < want; ++i) {
        uint8_t b[256];
        const long n = s.Read(b, sizeof b, 50);
        if (n < 0) break;
        out.insert(out.end(), b, b + n);
    }
    return out;
}

TEST(SerialStream, RefusesWhatIsNotASerialMaster) {
    struct Case {
        const char *rule;
        TSerialSettings settings;
        TStreamOpen result;
    };
    const Case cases[] = {
        {"no such device", {"/dev/korvex-no-such-device", 2400, TParity::Even}, TStreamOpen::No_Device},
        {"not a serial port", {"/dev/null", 2400, TParity::Even}, TStreamOpen::Refused},
        {"a rate no serial port runs at", {"/dev/null", 2500, TParity::Even}, TStreamOpen::Refused},
    };
    for (const Case &c : cases) {
        TStreamOpen result = TStreamOpen::Ok;
        std::string detail;
        EXPECT_EQ(Open_Serial(c.settings, result, detail), nullptr) << c.rule;
        EXPECT_EQ(result, c.result) << c.rule;
        EXPECT_FALSE(detail.empty()) << c.rule;
    }
}

TEST(SerialStream, RawEightBitsWithTheParityAskedAndHeldAlone) {
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    struct Case {
        TParity parity;
        int32_t baud;
        speed_t speed;
        tcflag_t parity_bits;
    };
    const Case cases[] = {{TParity::Even, 2400, B2400, PARENB},
                          {TParity::Odd, 300, B300, PARENB | PARODD},
                          {TParity::None, 38400, B38400, 0}};
    for (const Case &c : cases) {
        TStreamOpen result = TStreamOpen::Refused;
        std::string detail;
        // Opened again with the same settings, as by the next scan.
        Open_Serial({pty.device, c.baud, c.parity}, result, detail);
        auto stream = Open_Serial({pty.device, c.baud, c.parity}, result, detail);
        ASSERT_NE(stream, nullptr) << detail;
        EXPECT_EQ(result, TStreamOpen::Ok);
        // The master shares the terminal's settings (a pseudo-terminal keeps no parity:
        // Line_Settings shows that part).
        termios tio{};
        ASSERT_EQ(tcgetattr(pty.master, &tio), 0);
        EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | CRTSCTS), tcflag_t{CS8});
        termios line{};
        Line_Settings(line, c.parity);
        EXPECT_EQ(line.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CLOCAL | CREAD),
                  CS8 | CLOCAL | CREAD | c.parity_bits);
        EXPECT_EQ((line.c_iflag & INPCK) != 0, c.parity != TParity::None) << "a parity error reads as 00";
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);

        TStreamOpen second = TStreamOpen::Ok;
        EXPECT_EQ(Open_Serial({pty.device, c.baud, c.parity}, second, detail), nullptr);
        EXPECT_EQ(second, TStreamOpen::Busy) << "the device is held while open";
    }
}

TEST(SerialStream, BytesGoBothWaysUnchanged) {
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    TStreamOpen result = TStreamOpen::Refused;
    std::string detail;
    auto stream = Open_Serial({pty.device, 9600, TParity::Even}, result, detail);
    ASSERT_NE(stream, nullptr) << detail;
    // Every byte value, CR, LF, XON, XOFF and the terminal's control characters included.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(stream->Write(all.data(), all.size()));
    EXPECT_EQ(pty.Read_Some(all.size()), all);
    ASSERT_EQ(write(pty.master, all.data(), all.size()), 256);
    EXPECT_EQ(Read_Stream(*stream, all.size()), all);
    uint8_t b[4];
    EXPECT_EQ(stream->Read(b, sizeof b, 10), 0) << "nothing more: a time-out, not a loss";
}

// A loopback TCP listener on a port of the system's choice.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    explicit Listener(bool listening = true) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        if (listening) listen(fd, 1);
    }
    ~Listener() { close(fd); }
};

TEST(TcpStream, ExchangesBytesAndSeesTheConverterClose) {
    Listener l;
    TStreamOpen result = TStreamOpen::Not_Connected;
    std::string detail;
    auto stream = Connect_Tcp("127.0.0.1", l.port, 2000, result, detail);
    ASSERT_NE(stream, nullptr) << detail;
    const int peer = accept(l.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const Bytes request = {0x10, 0x5B, 0x01, 0x5C, 0x16};
    ASSERT_TRUE(stream->Write(request.data(), request.size()));
    uint8_t got[16];
    ASSERT_EQ(recv(peer, got, 5, MSG_WAITALL), 5);
    EXPECT_EQ(Bytes(got, got + 5), request);
    const uint8_t ack = 0xE5;
    ASSERT_EQ(send(peer, &ack, 1, 0), 1);
    EXPECT_EQ(Read_Stream(*stream, 1), Bytes{0xE5});
    close(peer);
    uint8_t b[4];
    long n = 0;
    for (int i = 0; i < 50 && n == 0; ++i) n = stream->Read(b, sizeof b, 20);
    EXPECT_EQ(n, IByteStream::Stream_Lost);
}

TEST(TcpStream, AConverterThatDoesNotTakeTheConnection) {
    Listener not_listening(false);  // bound, not listening: the connection is refused
    struct Case {
        const char *rule;
        std::string host;
        uint16_t port;
    };
    const Case cases[] = {{"refused", "127.0.0.1", not_listening.port}, {"no host", "", 10001}};
    for (const Case &c : cases) {
        TStreamOpen result = TStreamOpen::Ok;
        std::string detail;
        EXPECT_EQ(Connect_Tcp(c.host, c.port, 2000, result, detail), nullptr) << c.rule;
        EXPECT_EQ(result, TStreamOpen::Not_Connected) << c.rule;
        EXPECT_FALSE(detail.empty()) << c.rule;
    }
}

}  // namespace
}  // namespace korvex::platform
