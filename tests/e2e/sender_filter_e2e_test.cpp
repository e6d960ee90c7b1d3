// The sender filter against a hostile neighbour: a process on the gateway's own address,
// but on another port, answers every request of a primary scan with a valid RSP_UD long
// frame before the worker looks. None of them may become a slave: the gateway's bus is
// empty, so the scan must find nothing.
#include <netinet/in.h>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "e2e/e2e_support.h"

namespace e2e {
namespace {

// A UDP socket on the gateway's address and a port of the system's choice, never the
// gateway's: it sends whatever it is told to the library.
class Spoofer {
public:
    explicit Spoofer(const std::string &ip) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        inet_pton(AF_INET, ip.c_str(), &me.sin_addr);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&me), sizeof me) == 0;
        socklen_t len = sizeof me;
        if (bound_) getsockname(fd_, reinterpret_cast<sockaddr *>(&me), &len);
        port_ = ntohs(me.sin_port);
    }
    ~Spoofer() {
        if (fd_ >= 0) close(fd_);
    }
    Spoofer(const Spoofer &) = delete;
    Spoofer &operator=(const Spoofer &) = delete;
    bool Bound() const { return bound_; }
    uint16_t Port() const { return port_; }

    void Send(const std::string &ip, uint16_t port, const Bytes &bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
        if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
            static_cast<ssize_t>(bytes.size()))
            ++sent_;
    }
    int Sent() const { return sent_.load(); }

private:
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
    std::atomic<int> sent_{0};
};

// From a simulator line "wired <- 127.0.0.1:40000  10 7B 05 80 16": the library's address,
// its port and the request bytes.
bool Parse_Request_Line(const std::string &line, std::string &ip, uint16_t &port, Bytes &request) {
    const std::string head = "wired <- ";
    if (line.rfind(head, 0) != 0) return false;
    const size_t colon = line.find(':', head.size());
    const size_t gap = line.find("  ", head.size());
    if (colon == std::string::npos || gap == std::string::npos || colon > gap) return false;
    ip = line.substr(head.size(), colon - head.size());
    port = static_cast<uint16_t>(std::stoi(line.substr(colon + 1, gap - colon - 1)));
    const size_t end = line.find("  ", gap + 2);
    try {
        request = gwsim::Parse_Hex(line.substr(gap + 2, end == std::string::npos ? std::string::npos : end - gap - 2));
    } catch (const std::exception &) {
        request.clear();  // a text command
    }
    return true;
}

TEST(SenderFilterEndToEnd, LongFramesFromAnotherPortOfTheGatewaysAddressAreNotSlaves) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;  // the real gateway answers every address at once
    std::unique_ptr<Spoofer> spoofer;
    std::atomic<bool> armed{false};
    Gateway gw(s, 120, 0, 0, [&](const std::string &line) {
        std::string ip;
        uint16_t port = 0;
        Bytes request;
        if (!armed || !Parse_Request_Line(line, ip, port, request)) return;
        // A REQ_UD2 (10 5B/7B A cs 16): answer it as the slave at A would.
        if (request.size() == 5 && request[0] == 0x10 && (request[1] & 0xCF) == 0x4B)
            spoofer->Send(ip, port, Wired_Frame("kamstrup_multical_601", request[2]));
    });
    spoofer = std::make_unique<Spoofer>(gw.Ip());
    ASSERT_TRUE(spoofer->Bound());
    ASSERT_NE(spoofer->Port(), 10000);
    armed = true;

    // Twenty addresses are enough to show it; the stop keeps the test short.
    Wired_Recorder::Get().Reset([](const Wired_Event &e) {
        if (e.event == 2 && e.address == 20) Stop_Scan();
    });
    Temp_Dir dir;
    Library_Session lib;
    auto args = Primary_Scan(gw.Ip(), dir.File("wired.xml"));
    ASSERT_EQ(Start_Scan(args.Get()), 1);
    ASSERT_TRUE(Wait_Scan_End());
    armed = false;

    EXPECT_GE(spoofer->Sent(), 20) << "the neighbour answered every poll";
    int32_t count = -1;
    EXPECT_EQ(In_Scan(&count), 0);
    EXPECT_EQ(count, 0) << "no spoofed slave is taken";
    int32_t primary = -7, secondary = -7;
    EXPECT_EQ(Get_ID_MBus_Wired(0, &primary, &secondary), 0);
    for (const Wired_Event &e : Wired_Recorder::Get().Events()) {
        if (e.event == 2) {
            EXPECT_EQ(e.found, 0) << "address " << e.address;
        }
    }
    Wired_Recorder::Get().Reset();
}

}  // namespace
}  // namespace e2e
