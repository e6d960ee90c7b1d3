// How a scan ended, as mbus-scan tells it from the library's outcome (Get_Scan_Outcome) for a
// wired scan and a reception alike: a gateway that never confirms the switch back is a
// failure with what to do, and a scan result file the library did not write is exit status
// 3 with the library's reason.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include "cli_support.h"

namespace {

using namespace cli_test;

// One wired slave and one plain radio meter: enough for either kind of scan.
gwsim::Scenario Small_Installation() {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)})};
    gwsim::WirelessMeter m;
    m.name = "iperl";
    m.telegrams = {Wireless_Corpus("iperl_WaterWater_33225544").telegram};
    m.interval_ms = 300;
    m.rssi_dbm = -60;
    s.meters = {m};
    return s;
}

struct Kind {
    const char *name;
    bool wired;
    const char *mode;   // the mode the gateway is asked to leave
    const char *ended;  // how the library says a normal run of this kind ends
};

const Kind kKinds[] = {
    {"wired", true, "analyzer mode", "completed"},
    {"wireless", false, "configuration mode", "stopped"},
};

std::vector<std::string> Scan_Args(const Kind &k, const Gateway &gw, std::vector<std::string> extra) {
    std::vector<std::string> args =
        k.wired ? std::vector<std::string>{"wired", "--gateway", gw.Ip()}
                : std::vector<std::string>{"wireless", "--gateway", gw.Ip(),     "--port", std::to_string(gw.Port()),
                                           "--mode",   "1",         "--channel", "1",      "--duration",
                                           "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(CliOutcome, GatewayThatNeverConfirmsTheSwitchBackFailsAndSaysWhatToDo) {
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        gwsim::Scenario s = Small_Installation();
        s.faults.confirm_disable_at = 0;
        Gateway gw(s, k.wired ? 145 : 146, k.wired ? 0 : 47446);
        const Run_Result r = Run_Tool(Scan_Args(k, gw, {"--json"}));
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string message = "the gateway at " + gw.Ip() + " did not confirm leaving " + k.mode +
                                    " after 3 attempts: it may still be in " + k.mode +
                                    " and not serve its installation; restart it, or run mbus-scan " + k.name +
                                    " again to switch it back";
        EXPECT_NE(r.err.find("mbus-scan: " + message + "\n"), std::string::npos) << r.err;
        // Nothing claims the switch back happened.
        EXPECT_EQ(r.err.find("confirmed leaving"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("switches the gateway back"), std::string::npos) << r.err;

        const nlohmann::json j = Json_Of(r);
        EXPECT_EQ(j["result"], "failed");
        EXPECT_EQ(j["exit_status"], 1);
        EXPECT_EQ(j["message"], message);
        const nlohmann::json &o = j["outcome"];
        EXPECT_EQ(o["ended"], k.ended);  // the scan itself ran to its end
        EXPECT_EQ(o["gateway_restored"], false);
        EXPECT_EQ(o["restore_attempts"], 3);
        EXPECT_EQ(o["result_file_written"], true);
        // What was found is still listed.
        EXPECT_EQ(j[k.wired ? "slaves" : "meters"].size(), 1u) << r.out;
    }
}

// A radio exchange that fails ends the reception: the message names the exchange, the scan
// machine's state and what the module answered, as the outcome gives them.
TEST(CliOutcome, RadioSetUpThatFailsSaysTheExchangeTheStateAndTheAnswer) {
    struct Case {
        gwsim::ModuleFault fault;
        int octet;
        std::string answer_text;  // how the message ends
        nlohmann::json answer;    // failed_answer
    } cases[] = {
        {gwsim::ModuleFault::Error, 151, "the answer was 45 52 52 4F 52 0D (6 bytes)", "45 52 52 4F 52 0D"},
        {gwsim::ModuleFault::Silence, 152, "no answer came in time", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(gwsim::Module_Fault_Name(c.fault));
        gwsim::Scenario s = Small_Installation();
        s.faults.module_fault_at = 2;  // "ATR", after "+++"
        s.faults.module_fault = c.fault;
        Gateway gw(s, c.octet, static_cast<uint16_t>(47400 + c.octet));
        const Run_Result r = Run_Tool(Scan_Args(kKinds[1], gw, {"--json"}));
        EXPECT_EQ(r.status, 1) << r.err;
        const nlohmann::json j = Json_Of(r);
        const nlohmann::json &o = j["outcome"];
        EXPECT_EQ(o["ended"], "radio_setup_failed");
        EXPECT_EQ(o["failed_phase"], "module_setup");
        EXPECT_EQ(o["failed_answer"], c.answer);
        ASSERT_TRUE(o["failed_exchange"].is_number_integer() && o["failed_state"].is_number_integer()) << o;
        const std::string message = "the gateway at " + gw.Ip() +
                                    " did not complete the wireless set-up: the radio module's set-up failed at "
                                    "exchange " +
                                    std::to_string(o["failed_exchange"].get<int>()) + " (state " +
                                    std::to_string(o["failed_state"].get<int>()) + "): " + c.answer_text;
        EXPECT_EQ(j["message"], message);
        EXPECT_NE(r.err.find("mbus-scan: " + message + "\n"), std::string::npos) << r.err;
    }
}

// The library does not write a scan result file whose folder is a regular file: its outcome
// says so with the reason, which the message carries; the configuration export's 3 (the
// folder cannot be made) is a file not written as well.
TEST(CliOutcome, FilesThatCannotBeWrittenGiveExitStatus3WithTheLibrarysReason) {
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        Gateway gw(Small_Installation(), k.wired ? 147 : 148, k.wired ? 0 : 47448);
        Temp_Dir dir;
        std::ofstream(dir.File("not-a-folder")) << "x";
        const std::string scan = dir.File("not-a-folder/scan.xml"), conf = dir.File("not-a-folder/conf.xml");
        const Run_Result r = Run_Tool(
            Scan_Args(k, gw, {"--out", scan, "--config", conf, "--model", k.wired ? "20158" : "20252", "--json"}));
        EXPECT_EQ(r.status, 3) << r.err;
        const nlohmann::json j = Json_Of(r);
        EXPECT_EQ(j["result"], "completed");  // the scan itself ran
        const nlohmann::json &o = j["outcome"];
        EXPECT_EQ(o["ended"], k.ended);
        EXPECT_EQ(o["gateway_restored"], true);
        EXPECT_EQ(o["result_file_written"], false);
        ASSERT_TRUE(o["result_file_error"].is_string()) << o;
        const std::string why = o["result_file_error"].get<std::string>();
        EXPECT_FALSE(why.empty());
        EXPECT_NE(r.err.find("mbus-scan: the library did not write the scan result file " + scan + ": " + why + "; "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("the folder of " + conf + " cannot be created (Save_XML_Configuration" +
                             std::string(k.wired ? "" : "_Wireless") + " returned 3)"),
                  std::string::npos)
            << r.err;
        // Known from the exports, without their variables.
        const nlohmann::json &found = j[k.wired ? "slaves" : "meters"];
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0][k.wired ? "secondary_address" : "identification"], k.wired ? "00182007" : "33225544");
        EXPECT_TRUE(found[0]["variables"].empty());
        EXPECT_TRUE(j["files"].empty());
    }
}

}  // namespace

#endif  // MBUS_SCAN_PATH
