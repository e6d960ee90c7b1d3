// Wired scans through a serial M-Bus master and through a TCP converter, end to end: the
// exports drive the engine, which talks to the simulated bus on a pseudo-terminal or a
// loopback TCP port. The same scan through the simulated gateway gives the same files, byte
// for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "gateway_sim/stream_bus.h"

using namespace e2e;

namespace {

// The bus's speed behind every transport here: fast enough for a short test, slow enough
// that the simulator paces real bytes.
constexpr int32_t Baud = 38400;

// Slaves whose numbers share their first digit, so that the search meets a collision.
gwsim::Scenario Search_Scenario() {
    gwsim::Scenario s;
    s.baud = Baud;
    s.slaves = {Slave("a", 5, {Wired_Frame("kamstrup_multical_601", 5, 0x31000001)}),
                Slave("b", 6, {Wired_Frame("engelmann_sensostar2c", 6, 0x32000002)}),
                Slave("c", 7, {Wired_Frame("ELS_Elster-F96-Plus", 7, 0x50000003)})};
    return s;
}

gwsim::Scenario Primary_Scenario() {
    gwsim::Scenario s;
    s.baud = Baud;
    s.slaves = {Slave("kamstrup", 0, {Wired_Frame("kamstrup_multical_601", 0)}),
                Slave("landis", 2, {Wired_Frame("landis+gyr_ultraheat_t230", 2)})};
    return s;
}

struct Transport {
    const char *name;
    int32_t kind;  // KORVEX_TRANSPORT_*
    bool echo;     // the simulated master echoes every byte
};

// A transport's scan: the bus on its stream, the exports, and the files it gives.
struct Run_Result {
    std::string scan_file;  // the scan result file's bytes
    std::string conf_file;  // Save_XML_Configuration's
    std::vector<Wired_Event> events;
    TScanOutcome outcome{};
    gwsim::Stats stats;
};

TScanOutcome Wired_Outcome() {
    TScanOutcome o{};
    o.Size = sizeof o;
    EXPECT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 1);
    return o;
}

// The scan through `transport`, or through the gateway when it is null. A primary scan is
// stopped once address 3 is done.
Run_Result Run_Scan(const gwsim::Scenario &scenario, bool secondary, const Transport *transport, int octet) {
    Run_Result r;
    Temp_Dir dir;
    const std::string scan_file = dir.File("scan.xml");
    Wired_Recorder::Get().Reset([&](const Wired_Event &e) {
        if (!secondary && e.event == 2 && e.address == 3) {
            EXPECT_EQ(Stop_Scan(), 1);
        }
    });
    std::unique_ptr<Gateway> gateway;
    std::unique_ptr<gwsim::StreamBusSimulator> bus;
    std::string where;
    TScanTransport t{};
    t.Size = sizeof t;
    if (transport == nullptr) {
        gateway = std::make_unique<Gateway>(scenario, octet);
        where = gateway->Ip();
    } else {
        gwsim::StreamOptions o;
        o.kind = transport->kind == KORVEX_TRANSPORT_TCP ? gwsim::StreamKind::Tcp : gwsim::StreamKind::Serial;
        o.echo = transport->echo;
        bus = std::make_unique<gwsim::StreamBusSimulator>(scenario, o);
        bus->Start();
        t.Transport = transport->kind;
        t.Parity = KORVEX_PARITY_EVEN;
        t.Tcp_Port = bus->Tcp_Port();
        where = transport->kind == KORVEX_TRANSPORT_TCP ? "127.0.0.1" : bus->Device();
    }
    {
        Library_Session lib;
        auto args = Primary_Scan(where, scan_file, 5);
        args.in.Baud = Baud;
        if (secondary) {
            args.in.ScanT = 2;
            args.in.SNDNKE = 1;
        }
        EXPECT_EQ(transport == nullptr ? Start_Scan(args.Get()) : Start_Scan_Transport(args.Get(), &t), 1);
        EXPECT_TRUE(Wait_Scan_End());
        r.outcome = Wired_Outcome();
        const std::string conf = dir.File("conf.xml");
        EXPECT_EQ(Save_XML_Configuration(20252, 0, 1, U16(conf).c_str(), 1, 0), 1);
        r.conf_file = Read_Text(conf);
    }
    r.events = Wired_Recorder::Get().Events();
    r.scan_file = Read_Text(scan_file);
    r.stats = gateway ? gateway->Sim().Get_Stats() : bus->Get_Stats();
    Wired_Recorder::Get().Reset();
    return r;
}

void Expect_Same_As_Gateway(const Run_Result &direct, const Run_Result &gateway, const char *name) {
    EXPECT_FALSE(gateway.scan_file.empty());
    EXPECT_EQ(direct.scan_file, gateway.scan_file) << name << ": the scan result file";
    EXPECT_EQ(direct.conf_file, gateway.conf_file) << name << ": the configuration file";
    EXPECT_EQ(direct.events, gateway.events) << name << ": the host's reports";
    EXPECT_EQ(direct.outcome.Ended, gateway.outcome.Ended) << name;
    EXPECT_EQ(direct.outcome.Records, gateway.outcome.Records) << name;
    EXPECT_EQ(direct.outcome.Gateway_Restored, KORVEX_RESTORE_NOT_TRIED) << name << ": no gateway to switch back";
    EXPECT_EQ(direct.outcome.Restore_Attempts, 0) << name;
    EXPECT_EQ(direct.stats.Count(gwsim::Request::GatewayCommand), 0u) << name;
}

const Transport Serial_Plain{"serial", KORVEX_TRANSPORT_SERIAL, false};
const Transport Serial_Echo{"serial with echo", KORVEX_TRANSPORT_SERIAL, true};
const Transport Tcp_Plain{"tcp", KORVEX_TRANSPORT_TCP, false};

TEST(TransportEndToEnd, APrimaryScanGivesTheGatewaysFiles) {
    const gwsim::Scenario s = Primary_Scenario();
    const Run_Result gateway = Run_Scan(s, false, nullptr, 91);
    ASSERT_EQ(gateway.outcome.Ended, KORVEX_ENDED_STOPPED);
    ASSERT_EQ(gateway.outcome.Records, 2);
    for (const Transport *t : {&Serial_Plain, &Serial_Echo, &Tcp_Plain}) {
        const Run_Result direct = Run_Scan(s, false, t, 0);
        Expect_Same_As_Gateway(direct, gateway, t->name);
        // Addresses 1 and 3 are silent on a bus: each ends in its time-out.
        EXPECT_GE(direct.outcome.Timeouts, 2u) << t->name;
    }
}

TEST(TransportEndToEnd, ASecondarySearchGivesTheGatewaysFiles) {
    const gwsim::Scenario s = Search_Scenario();
    const Run_Result gateway = Run_Scan(s, true, nullptr, 92);
    ASSERT_EQ(gateway.outcome.Ended, KORVEX_ENDED_COMPLETED);
    ASSERT_EQ(gateway.outcome.Records, 3);
    for (const Transport *t : {&Serial_Echo, &Tcp_Plain}) {
        const Run_Result direct = Run_Scan(s, true, t, 0);
        Expect_Same_As_Gateway(direct, gateway, t->name);
        EXPECT_GE(direct.stats.Count(gwsim::Sent::Collision), 1u) << t->name << ": digit 3 collides";
        EXPECT_EQ(direct.outcome.Collisions, gateway.outcome.Collisions) << t->name;
    }
}

TEST(TransportEndToEnd, WithoutEchoCancelTheEchoSpoilsEveryAnswer) {
    // A master that echoes, with the echo kept: the first answer the scan sees is its own
    // request, so no slave is read. The default (cancel) is what reads them above.
    gwsim::StreamOptions o;
    o.echo = true;
    gwsim::StreamBusSimulator bus(Primary_Scenario(), o);
    bus.Start();
    Temp_Dir dir;
    Wired_Recorder::Get().Reset([](const Wired_Event &e) {
        if (e.event == 2 && e.address == 2) {
            EXPECT_EQ(Stop_Scan(), 1);
        }
    });
    Library_Session lib;
    auto args = Primary_Scan(bus.Device(), "", 5);
    args.in.Baud = Baud;
    TScanTransport t{};
    t.Size = sizeof t;
    t.Transport = KORVEX_TRANSPORT_SERIAL;
    t.Keep_Echo = 1;
    ASSERT_EQ(Start_Scan_Transport(args.Get(), &t), 1);
    ASSERT_TRUE(Wait_Scan_End());
    const TScanOutcome o2 = Wired_Outcome();
    EXPECT_EQ(o2.Records, 0);
    EXPECT_GE(o2.Refused_Length, 1u) << "the echo of REQ_UD2 is not a long frame";
    Wired_Recorder::Get().Reset();
}

TEST(TransportEndToEnd, AConverterThatDropsTheConnectionMidScan) {
    gwsim::StreamOptions o;
    o.kind = gwsim::StreamKind::Tcp;
    o.drop_after_requests = 4;  // the broadcast, address 0 read, address 1, then address 2's request
    gwsim::StreamBusSimulator bus(Primary_Scenario(), o);
    bus.Start();
    Temp_Dir dir;
    const std::string scan_file = dir.File("scan.xml");
    Wired_Recorder::Get().Reset();
    Library_Session lib;
    auto args = Primary_Scan("127.0.0.1", scan_file, 5);
    args.in.Baud = Baud;
    TScanTransport t{};
    t.Size = sizeof t;
    t.Transport = KORVEX_TRANSPORT_TCP;
    t.Tcp_Port = bus.Tcp_Port();
    ASSERT_EQ(Start_Scan_Transport(args.Get(), &t), 1);
    ASSERT_TRUE(Wait_Scan_End());
    const TScanOutcome out = Wired_Outcome();
    EXPECT_EQ(out.Ended, KORVEX_ENDED_CONNECTION_LOST) << out.Text;
    EXPECT_NE(std::string(out.Text).find("closed the connection"), std::string::npos) << out.Text;
    EXPECT_EQ(out.Records, 1) << "address 0 was read before the drop";
    EXPECT_EQ(out.Result_File, KORVEX_FILE_WRITTEN);
    lib.End();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(scan_file.c_str()));
    const auto events = Wired_Recorder::Get().Events();
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().event, 3) << "a scan cut off reports no end";
}

TEST(TransportEndToEnd, DevicesAndConvertersThatCannotBeReached) {
    struct Case {
        const char *rule;
        int32_t kind;
        std::string where;
        int32_t port;
        int32_t ended;
    };
    const Case cases[] = {
        {"no such device", KORVEX_TRANSPORT_SERIAL, "/dev/korvex-no-such-device", 0, KORVEX_ENDED_NO_DEVICE},
        {"not a serial port", KORVEX_TRANSPORT_SERIAL, "/dev/null", 0, KORVEX_ENDED_DEVICE_REFUSED},
        {"nothing listens", KORVEX_TRANSPORT_TCP, "127.0.0.1", 1, KORVEX_ENDED_NOT_CONNECTED},
    };
    for (const Case &c : cases) {
        Library_Session lib;
        auto args = Primary_Scan(c.where, "", 5);
        TScanTransport t{};
        t.Size = sizeof t;
        t.Transport = c.kind;
        t.Tcp_Port = c.port;
        ASSERT_EQ(Start_Scan_Transport(args.Get(), &t), 1) << c.rule;
        ASSERT_TRUE(Wait_Scan_End()) << c.rule;
        const TScanOutcome out = Wired_Outcome();
        EXPECT_EQ(out.Ended, c.ended) << c.rule << ": " << out.Text;
        EXPECT_EQ(out.Requests_Sent, 0u) << c.rule;
    }
}

}  // namespace
