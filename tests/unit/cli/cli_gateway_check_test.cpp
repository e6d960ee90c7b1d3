// mbus-scan wired and wireless, run as programs: what the tool checks before it hands a scan
// to the library (the gateway's name, its address, the local port) gets a message of its own,
// and a reception whose module set-up never completed is a failure, however short its
// duration.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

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

}  // namespace

#endif  // MBUS_SCAN_PATH
