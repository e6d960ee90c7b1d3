// mbus-scan wired through a serial M-Bus master (--serial) or a TCP converter (--tcp): the
// options that choose the way to the bus and what goes with it, the scan through the
// simulator's pseudo-terminal and TCP port, and the message of each way the device or the
// converter cannot be reached or is lost.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>

#include "cli_support.h"
#include "gateway_sim/stream_bus.h"

namespace {

using namespace cli_test;

// One slave: the secondary search then has one answer and nine silent selections.
gwsim::Scenario One_Slave() {
    gwsim::Scenario s;
    s.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)})};
    return s;
}

// A simulated level converter on a pseudo-terminal or a loopback TCP port, answering at once.
struct Converter {
    explicit Converter(gwsim::StreamKind kind, bool echo = false, uint64_t drop_after = 0,
                       gwsim::Scenario scenario = One_Slave())
        : sim(std::move(scenario), Options(kind, echo, drop_after)) {
        sim.Start();
    }
    static gwsim::StreamOptions Options(gwsim::StreamKind kind, bool echo, uint64_t drop_after) {
        gwsim::StreamOptions o;
        o.kind = kind;
        o.baud = 9600;
        o.echo = echo;
        o.time_scale = 0;
        o.drop_after_requests = drop_after;
        return o;
    }
    std::string Tcp() const { return "127.0.0.1:" + std::to_string(sim.Tcp_Port()); }
    gwsim::StreamBusSimulator sim;
};

// A loopback TCP port that refuses connections: bound, never listening.
class Refusing_Port {
public:
    Refusing_Port() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), size) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &size) != 0)
            throw std::runtime_error("no loopback port");
        port_ = ntohs(a.sin_port);
    }
    ~Refusing_Port() { close(fd_); }
    std::string Tcp() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    uint16_t port_ = 0;
};

// A pseudo-terminal another program holds locked, as a terminal program holds its port.
struct Held_Terminal {
    Held_Terminal() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0 || flock(slave, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path = name;
    }
    ~Held_Terminal() {
        close(slave);
        close(master);
    }
    int master = -1, slave = -1;
    std::string path;
};

std::vector<std::string> Plus(std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// What a mistake in the way to the bus gets: exit status 2 and a message that says what goes
// with what, before anything is opened or sent.
TEST(CliTransport, OptionsThatDoNotGoTogetherAreRefusedBeforeAnythingIsOpened) {
    const std::vector<std::string> serial = {"wired", "--serial", "/dev/ttyUSB0"};
    const std::vector<std::string> tcp = {"wired", "--tcp", "127.0.0.1:10001"};
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"wired"}, "wired needs the way to the bus: --gateway HOST"},
        {Plus(serial, {"--gateway", "127.0.0.1"}), "--gateway and --serial exclude each other"},
        {Plus(serial, {"--tcp", "127.0.0.1:1"}), "--serial and --tcp exclude each other"},
        {Plus(tcp, {"-g", "h", "--serial", "/dev/x"}), "--gateway, --serial and --tcp exclude each other"},
        {Plus(serial, {"--port", "10000"}), "--port is the gateway's UDP port: a serial master has none"},
        {Plus(tcp, {"-p", "10000"}), "the converter's TCP port follows its host (--tcp HOST:PORT)"},
        {Plus(tcp, {"--parity", "odd"}), "--parity goes with --serial only"},
        {{"wired", "-g", "127.0.0.1", "--parity", "none"}, "--parity goes with --serial only"},
        {{"wired", "-g", "127.0.0.1", "--no-echo-cancel"}, "--no-echo-cancel goes with --serial or --tcp"},
        {Plus(serial, {"--connect-timeout", "5"}), "--connect-timeout goes with --tcp only"},
        {Plus(tcp, {"--connect-timeout", "0"}),
         "--connect-timeout: 0 is not a number of seconds more than 0 and "
         "at most 60"},
        {Plus(tcp, {"--connect-timeout", "61"}), "at most 60"},
        {Plus(serial, {"--parity", "mark"}), "--parity: \"mark\" is not a parity: even (the M-Bus's own), none or odd"},
        {Plus(serial, {"--baud", "250"}), "--baud: 250 is not a baud rate of an M-Bus"},
        {Plus(tcp, {"--baud", "57600"}), "--baud: 57600 is not a baud rate of an M-Bus"},
        {{"wired", "--serial", ""}, "--serial: an empty name is not a serial device"},
        {{"wired", "--tcp", "127.0.0.1"}, "--tcp: \"127.0.0.1\" has no port: give the converter as HOST:PORT"},
        {{"wired", "--tcp", "127.0.0.1:0"}, "the port after the colon is a whole number from 1 to 65535"},
        {{"wired", "--tcp", "127.0.0.1:65536"}, "the port after the colon is a whole number from 1 to 65535"},
        {{"wired", "--tcp", ":10001"}, "has no host"},
        {{"wired", "--tcp", "::1:10001"}, "an IPv6 address goes in brackets, [ADDRESS]:PORT"},
    };
    for (const Case &c : cases) {
        const std::string name = c.args.size() > 1 ? c.args[c.args.size() - 2] + " " + c.args.back() : "wired";
        const Run_Result r = Run_Tool(c.args);
        EXPECT_EQ(r.status, 2) << name << ": " << r.err;
        EXPECT_NE(r.err.find("mbus-scan: "), std::string::npos) << name;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(r.out.find("Opening"), std::string::npos) << name;
        EXPECT_EQ(r.out.find("Connecting"), std::string::npos) << name;
    }
    // What is right goes through: parity in any case, an IPv6 converter in brackets.
    for (const std::vector<std::string> &args : {Plus(serial, {"--parity", "ODD", "--no-echo-cancel", "--help"}),
                                                 Plus(tcp, {"--connect-timeout", "0.5", "--no-echo-cancel", "--help"}),
                                                 std::vector<std::string>{"wired", "--tcp", "[::1]:10001", "--help"}}) {
        const Run_Result r = Run_Tool(args);
        EXPECT_EQ(r.status, 0) << args[2] << ": " << r.err;
    }
}

// Through the simulator's pseudo-terminal and TCP port the scan finds the slave as through
// the gateway; the summary names the way, and nothing speaks of an analyzer mode.
TEST(CliTransport, SerialMasterAndTcpConverterFindTheSlaveAsTheGatewayDoes) {
    struct Case {
        const char *name;
        gwsim::StreamKind kind;
        bool echo;                       // the converter sends every byte back
        std::vector<std::string> extra;  // beyond the way to the bus
        nlohmann::json expected;         // keys of the summary
    } cases[] = {
        {"serial, its echo cancelled",
         gwsim::StreamKind::Serial,
         true,
         {},
         {{"transport", "serial"}, {"parity", "even"}, {"echo_cancel", true}}},
        {"serial without an echo, odd parity",
         gwsim::StreamKind::Serial,
         false,
         {"--parity", "odd", "--no-echo-cancel"},
         {{"transport", "serial"}, {"parity", "odd"}, {"echo_cancel", false}}},
        {"tcp, its echo cancelled",
         gwsim::StreamKind::Tcp,
         true,
         {"--connect-timeout", "2.5"},
         {{"transport", "tcp"}, {"host", "127.0.0.1"}, {"connect_timeout", 2.5}, {"echo_cancel", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Converter converter(c.kind, c.echo);
        Temp_Dir dir;
        const bool serial = c.kind == gwsim::StreamKind::Serial;
        std::vector<std::string> args = {"wired",
                                         serial ? "--serial" : "--tcp",
                                         serial ? converter.sim.Device() : converter.Tcp(),
                                         "--baud",
                                         "9600",
                                         "--secondary",
                                         "--out",
                                         dir.File("scan.xml"),
                                         "--json"};
        args = Plus(args, c.extra);
        const Run_Result r = Run_Tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = Json_Of(r);
        for (const auto &[key, value] : c.expected.items()) EXPECT_EQ(j[key], value) << key;
        if (serial)
            EXPECT_EQ(j["device"], converter.sim.Device());
        else
            EXPECT_EQ(j["tcp_port"], converter.sim.Tcp_Port());
        EXPECT_FALSE(j.contains("gateway"));
        EXPECT_EQ(j["baud"], 9600);
        EXPECT_EQ(j["result"], "completed");
        ASSERT_EQ(j["slaves"].size(), 1u) << r.out;
        EXPECT_EQ(j["slaves"][0]["secondary_address"], "00182007");
        EXPECT_FALSE(j["slaves"][0]["variables"].empty());
        EXPECT_EQ(j["outcome"]["ended"], "completed");
        EXPECT_EQ(j["outcome"]["restore_attempts"], 0);
        EXPECT_TRUE(fs::exists(dir.File("scan.xml")));
        EXPECT_EQ(r.err.find("analyzer mode"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("garbled"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(serial ? "Opening the serial M-Bus master on " + converter.sim.Device() + " (9600 baud"
                                    : "Connecting to the M-Bus/TCP converter at " + converter.Tcp()),
                  std::string::npos)
            << r.err;
        // The installation report names the device or the converter where it names a gateway.
        std::ofstream(dir.File("summary.json")) << r.out;
        const Run_Result page = Run_Tool({"report", "-o", dir.File("report.html"), dir.File("summary.json")});
        ASSERT_EQ(page.status, 0) << page.err;
        const std::string html = Read_Text(dir.File("report.html"));
        EXPECT_NE(html.find(serial ? converter.sim.Device() + " (serial)" : converter.Tcp() + " (TCP)"),
                  std::string::npos);
        EXPECT_EQ(html.find("not recorded"), std::string::npos);
    }
}

// A master that echoes, scanned with --no-echo-cancel: its echo is taken for garbled answers
// and the search would dig on for ever; the tool says so while it runs and at the end.
TEST(CliTransport, AnEchoTakenForAnswersIsPointedOut) {
    Converter converter(gwsim::StreamKind::Tcp, true);
    const std::string note = "Note: nearly every answer is garbled (";
    const Run_Result r =
        Run_Tool({"wired", "--tcp", converter.Tcp(), "--baud", "9600", "--no-echo-cancel", "--json"},
                 [&](const std::string &, const std::string &err) { return err.find(note) != std::string::npos; });
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("with --no-echo-cancel, the echo of a master that sends every byte back is taken for "
                         "answers; stop with Ctrl-C and scan again without --no-echo-cancel."),
              std::string::npos)
        << r.err;
    const nlohmann::json j = Json_Of(r);
    EXPECT_EQ(j["result"], "stopped");
    ASSERT_EQ(j["warnings"].size(), 1u) << j["warnings"];
    const std::string warning = j["warnings"][0].get<std::string>();
    EXPECT_NE(warning.find("; scan again without --no-echo-cancel"), std::string::npos) << warning;
    EXPECT_GT(j["outcome"]["collisions"].get<int>(), 0);
}

// A bus where nobody answers: the search ends with no slave, and the tool says what to check.
TEST(CliTransport, ABusWhereNothingAnswersIsPointedOut) {
    Converter converter(gwsim::StreamKind::Serial, false, 0, gwsim::Scenario{});
    const Run_Result r = Run_Tool({"wired", "--serial", converter.sim.Device(), "--baud", "38400", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = Json_Of(r);
    EXPECT_TRUE(j["slaves"].empty());
    ASSERT_EQ(j["warnings"].size(), 1u) << j["warnings"];
    const std::string warning = j["warnings"][0].get<std::string>();
    EXPECT_EQ(warning.rfind("nothing answered any of the ", 0), 0u) << warning;
    EXPECT_NE(warning.find("check that the master feeds the bus"), std::string::npos) << warning;
    EXPECT_NE(r.err.find("mbus-scan: " + warning + "\n"), std::string::npos) << r.err;
}

// A device or a converter that cannot be reached, or that is lost during the scan: exit
// status 1, the outcome's code, and a message with the library's words and what to do;
// never a word about a gateway left in analyzer mode.
TEST(CliTransport, EachWayTheBusIsNotReachedOrLostHasItsMessage) {
    Temp_Dir dir;
    std::ofstream(dir.File("plain-file")) << "x";
    Held_Terminal held;
    Refusing_Port refusing;
    Converter dropping(gwsim::StreamKind::Tcp, false, 3);
    gwsim::StreamBusSimulator vanishing(One_Slave(), Converter::Options(gwsim::StreamKind::Serial, false, 0));
    vanishing.Start();
    const std::string missing = dir.File("ttyUSB9");
    struct Case {
        const char *name;
        std::vector<std::string> way;
        const char *ended;
        std::vector<std::string> texts;  // each in the message
        std::function<bool(const std::string &, const std::string &)> meanwhile;
    } cases[] = {
        {"no such device",
         {"--serial", missing},
         "no_device",
         {"the serial device " + missing + " does not exist", "plugged in", "ls /dev/serial/by-id/"},
         {}},
        {"device in use",
         {"--serial", held.path},
         "device_busy",
         {"the serial device " + held.path + " is in use by another program", "close",
          "fuser -v " + held.path + " names it"},
         {}},
        {"not a serial port",
         {"--serial", dir.File("plain-file")},
         "device_refused",
         {"the serial device " + dir.File("plain-file"), "not a serial port", "name the M-Bus master's own device"},
         {}},
        {"nothing listens",
         {"--tcp", refusing.Tcp()},
         "not_connected",
         {refusing.Tcp(), "did not take the connection", "another program may hold it"},
         {}},
        {"converter drops the connection",
         {"--tcp", dropping.Tcp()},
         "connection_lost",
         {"the converter at " + dropping.Tcp() + " closed the connection during the scan",
          "check the converter's power and network, then scan again"},
         {}},
        {"device unplugged",
         {"--serial", vanishing.Device()},
         "connection_lost",
         {"the serial device " + vanishing.Device() + " went away during the scan", "plug the M-Bus master in again"},
         // Once the slave is read the device goes away, as when its cable is pulled.
         [&](const std::string &, const std::string &err) {
             if (err.find("slave 00182007 read") != std::string::npos) vanishing.Stop();
             return false;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Run_Result r = Run_Tool(Plus(Plus({"wired", "--baud", "9600"}, c.way), {"--json"}), c.meanwhile);
        EXPECT_EQ(r.status, 1) << r.err;
        const nlohmann::json j = Json_Of(r);
        EXPECT_EQ(j["transport"], c.way[0] == "--serial" ? "serial" : "tcp");
        EXPECT_EQ(j["result"], "failed");
        EXPECT_EQ(j["outcome"]["ended"], c.ended);
        EXPECT_EQ(j["outcome"]["restore_attempts"], 0);
        const std::string message = j["message"].get<std::string>();
        for (const std::string &text : c.texts) EXPECT_NE(message.find(text), std::string::npos) << message;
        EXPECT_NE(r.err.find("mbus-scan: " + message + "\n"), std::string::npos) << r.err;
        EXPECT_TRUE(j["warnings"].empty()) << j["warnings"];
        EXPECT_EQ(r.err.find("analyzer mode"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("switch back"), std::string::npos) << r.err;
    }
}

}  // namespace

#endif  // MBUS_SCAN_PATH
