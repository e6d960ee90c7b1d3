// mbus-scan's options as people type them: the short forms of the common flags, the radio
// mode selector that takes one spelling per radio mode code, the wired port that the library
// fixes, and help that fits an 80-column terminal.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <sstream>

#include "cli_support.h"

namespace {

using namespace cli_test;

gwsim::WirelessMeter Plain_Meter() {
    const gwsim::CorpusTelegram c = Wireless_Corpus("iperl_WaterWater_33225544");
    gwsim::WirelessMeter m;
    m.name = "iperl";
    m.telegrams = {c.telegram};
    m.interval_ms = 200;
    m.rssi_dbm = -70;
    return m;
}

TEST(CliOptions, ShortFormsOfTheCommonFlags) {
    gwsim::Scenario wired_scenario;
    wired_scenario.no_slave_text_for_empty = true;
    wired_scenario.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)})};
    Gateway wired_gw(wired_scenario, 133);
    Temp_Dir dir;
    const Run_Result wired =
        Run_Tool({"wired", "-g", wired_gw.Ip(), "-p", "10000", "-b", "2400", "-o", dir.File("wired.xml"), "-j"});
    ASSERT_EQ(wired.status, 0) << wired.err;
    EXPECT_EQ(Json_Of(wired)["slaves"].size(), 1u);
    EXPECT_TRUE(fs::exists(dir.File("wired.xml")));

    gwsim::Scenario radio;
    radio.meters = {Plain_Meter()};
    Gateway radio_gw(radio, 134, 47434);
    const Run_Result wireless = Run_Tool({"wireless", "-g", radio_gw.Ip(), "-p", std::to_string(radio_gw.Port()), "-m",
                                          "2", "-c", "4", "-d", "1", "-o", dir.File("wireless.xml"), "-j"});
    ASSERT_EQ(wireless.status, 0) << wireless.err;
    EXPECT_EQ(Json_Of(wireless)["meters"].size(), 1u);
    EXPECT_EQ(radio_gw.Sim().Get_Stats().module_mode, 15);
    EXPECT_EQ(radio_gw.Sim().Get_Stats().module_channel, 4);
}

// Each selector gives the radio mode code the library sends to the module, as the simulated
// module was told it.
TEST(CliOptions, ModeSelectorGivesItsRadioModeCode) {
    gwsim::Scenario radio;
    radio.meters = {Plain_Meter()};
    Gateway gw(radio, 135, 47435);
    const std::pair<const char *, int> selectors[] = {{"0", 1}, {"1", 5}, {"2", 15}, {"3", 17}, {"4", 11}};
    for (const auto &[selector, code] : selectors) {
        const Run_Result r = Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode",
                                       selector, "--channel", "1", "--duration", "1", "--json"});
        ASSERT_EQ(r.status, 0) << selector << ": " << r.err;
        EXPECT_EQ(gw.Sim().Get_Stats().module_mode, code) << "selector " << selector;
    }
}

// A value the library would quietly turn into code 1 is refused before anything is sent.
TEST(CliOptions, ModeAndWiredPortRefuseWhatTheLibraryWouldNotDo) {
    const std::vector<std::string> wireless = {"wireless", "--gateway", "127.0.0.136", "--port",
                                               "47436",    "--channel", "1",           "--mode"};
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"5"}, "--mode"},
        {{"11"}, "--mode"},
        {{"01"}, "--mode"},
        {{"one"}, "--mode"},
    };
    for (Case &c : cases) {
        std::vector<std::string> args = wireless;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Run_Result r = Run_Tool(args);
        EXPECT_NE(r.status, 0) << c.args[0];
        EXPECT_NE(r.status, 1) << c.args[0] << ": refused as a command-line mistake, not a failed scan";
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.out.find("Setting up"), std::string::npos) << c.args[0];
    }
    const Run_Result port = Run_Tool({"wired", "--gateway", "127.0.0.136", "--port", "10001"});
    EXPECT_NE(port.status, 0);
    EXPECT_NE(port.err.find("a wired scan always uses the gateway's UDP port 10000"), std::string::npos) << port.err;
}

TEST(CliOptions, HelpFitsEightyColumnsAndNamesTheShortForms) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> helps = {
        {{"--help"}, {"wired", "wireless", "demo"}},
        {{"wired", "--help"},
         {"-g,--gateway", "-p,--port", "-b,--baud", "-o,--out", "-j,--json", "-v,--verbose", "always uses port"}},
        {{"wireless", "--help"},
         {"-g,--gateway", "-p,--port", "-m,--mode", "-c,--channel", "-k,--key", "-d,--duration", "-v,--verbose",
          "0 gives code 1", "a typo cannot select code 1"}},
        {{"demo", "--help"}, {"-a,--address", "-o,--out-dir", "-j,--json", "-v,--verbose"}},
    };
    for (const auto &[args, texts] : helps) {
        const Run_Result r = Run_Tool(args);
        EXPECT_EQ(r.status, 0) << args[0];
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            size_t columns = 0;
            for (const char ch : line) columns += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << args[0] << ": " << line;
        }
        // Phrases are looked for across the line breaks of the wrapping.
        std::string flowing;
        std::istringstream words(r.out);
        for (std::string word; words >> word;) flowing += (flowing.empty() ? "" : " ") + word;
        for (const std::string &text : texts)
            EXPECT_NE(flowing.find(text), std::string::npos) << args[0] << ": " << text;
    }
}

}  // namespace

#endif  // MBUS_SCAN_PATH
