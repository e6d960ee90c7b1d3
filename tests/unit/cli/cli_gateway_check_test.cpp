// mbus-scan wired and wireless, run as programs: what the tool checks before it hands a scan
// to the library (the gateway's name, its address, the local port) gets a message of its own,
// and a reception whose module set-up never completed is a failure, however short its
// duration.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <cstdio>
#include <sstream>

#include "cli_support.h"
#include "support/taken_port.h"

namespace {

using namespace cli_test;

using test_support::Taken_Port;

std::vector<std::string> Wireless(const std::string &gateway, uint16_t port) {
    return {"wireless", "--gateway",  gateway, "--port", std::to_string(port), "--mode", "1", "--channel",
            "1",        "--duration", "2",     "--json"};
}

TEST(CliGatewayCheck, EachProblemWithTheAddressHasItsOwnMessageAndExitStatus1) {
    Taken_Port taken(47430);
    ASSERT_TRUE(taken.Bound());
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"name that does not resolve, wired",
         {"wired", "--gateway", "nosuchhost.invalid", "--json"},
         "the host name \"nosuchhost.invalid\" does not resolve to an IPv4 address"},
        {"name that does not resolve, wireless", Wireless("nosuchhost.invalid", 47431),
         "the host name \"nosuchhost.invalid\" does not resolve"},
        {"number above 255", {"wired", "--gateway", "300.1.1.1", "--json"}, "\"300.1.1.1\" is not an IPv4 address"},
        {"three numbers", Wireless("127.0.1", 47431), "\"127.0.1\" is not an IPv4 address"},
        {"empty gateway", {"wired", "--gateway", "", "--json"}, "no gateway given"},
        {"local port taken", Wireless("127.0.0.130", 47430), "the local UDP port 47430 on 127.0.0.1 is already in use"},
    };
    for (const Case &c : cases) {
        const Run_Result r = Run_Tool(c.args);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("mbus-scan: " + c.message), std::string::npos) << c.name << ": " << r.err;
        // Told at once, not blamed on the gateway after a time-out.
        EXPECT_EQ(r.err.find("did not confirm"), std::string::npos) << c.name;
        EXPECT_EQ(r.err.find("did not complete"), std::string::npos) << c.name;
        const nlohmann::json j = Json_Of(r);
        EXPECT_EQ(j["result"], "failed") << c.name;
        EXPECT_EQ(j["message"].get<std::string>().rfind(c.message, 0), 0u) << c.name;
    }
}

// Nobody answers at that address; the duration is over before the library's set-up has run
// into its time-out, and the run still fails on the set-up.
TEST(CliGatewayCheck, ShortReceptionWhoseSetUpNeverCompletedFails) {
    std::vector<std::string> args = Wireless("127.0.0.131", 47432);
    args.pop_back();  // plain text, as a user reads it
    const Run_Result r = Run_Tool(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("mbus-scan: the gateway at 127.0.0.131 did not complete the wireless set-up"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("No meter heard"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Reception time is over; stopping"), std::string::npos) << r.out;
}

// A simulated gateway on 127.0.0.1 holds the radio port there, which is where the library
// binds it for a gateway at 127.0.0.1: the message names that likely cause and the way out,
// and the simulator itself says so in its help and when it starts there.
TEST(CliGatewayCheck, SimulatorOnTheHostsOwnAddressIsNamedAsTheLikelyHolderOfThePort) {
    gwsim::Scenario s;
    gwsim::Options o;
    o.address = "127.0.0.1";
    o.wired_port = 47485;
    o.wireless_port = 47484;
    s.wireless_port = o.wireless_port;
    gwsim::GatewaySimulator sim(s, o);
    try {
        sim.Start();
    } catch (const std::exception &error) {
        GTEST_SKIP() << "127.0.0.1:47484 is not free here: " << error.what();
    }
    const Run_Result r = Run_Tool(Wireless("127.0.0.1", 47484));
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char *text :
         {"the local UDP port 47484 on 127.0.0.1 is already in use, most likely by the gateway itself",
          "another loopback address (mbus-gateway-sim --address 127.0.0.2)"})
        EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    sim.Stop();

    // The simulator program, next to mbus-scan in the build tree.
    const fs::path simulator =
        fs::path(MBUS_SCAN_PATH).parent_path().parent_path() / "gateway-sim" / "mbus-gateway-sim";
    if (!fs::exists(simulator)) GTEST_SKIP() << "no " << simulator;
    const auto output_of = [&](const std::string &arguments) {
        std::string out;
        const std::string command = "timeout -s INT 2 " + simulator.string() + " " + arguments + " 2>&1";
        if (std::FILE *pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
            pclose(pipe);
        }
        std::string flowing;  // as it reads, across the line breaks of the help
        std::istringstream words(out);
        for (std::string word; words >> word;) flowing += (flowing.empty() ? "" : " ") + word;
        return flowing;
    };
    const std::string help = output_of("--help");
    EXPECT_NE(help.find("not 127.0.0.1"), std::string::npos) << help;
    EXPECT_NE(help.find("binds the radio port on its own address that leads to the gateway"), std::string::npos)
        << help;
    const std::string started = output_of("--address 127.0.0.1 --wired-port 47485 --wireless-port 47484");
    EXPECT_NE(started.find("Note: a host on this computer cannot receive this gateway's radio telegrams"),
              std::string::npos)
        << started;
    EXPECT_NE(started.find("(--address 127.0.0.2)"), std::string::npos) << started;
}

}  // namespace

#endif  // MBUS_SCAN_PATH
