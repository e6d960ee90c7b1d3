// mbus-scan's progress display on a pseudo-terminal: one count of addresses throughout, from
// the first status line to the message after Ctrl-C; a time-left estimate that runs down
// instead of jumping; no status line drawn again after an event has made it stale; singular
// and plural as the count wants them.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <regex>

#include "cli_support.h"
#include "cli_terminal.h"

namespace {

using namespace cli_test;

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// "8 min 40 s", "12 s", "1 h 05 min" back to seconds.
int Seconds_Of(const std::string &text) {
    static const std::regex parts("(?:(\\d+) h )?(?:(\\d+) min ?)?(?:(\\d+) s)?");
    std::smatch m;
    if (!std::regex_match(text, m, parts)) return -1;
    auto number = [&](int i) { return m[i].matched ? std::stoi(m[i].str()) : 0; };
    return number(1) * 3600 + number(2) * 60 + number(3);
}

TEST(CliProgress, PrimaryScanOnATerminalKeepsOneCountAndASteadyEstimate) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    for (int address = 0; address < 4; ++address)
        s.slaves.push_back(Slave("gwf" + std::to_string(address), address,
                                 {Wired_Frame("GWF-MTKcoder", static_cast<uint8_t>(address),
                                              0x10000000u + static_cast<uint32_t>(address))}));
    Gateway gw(s, 137);
    Temp_Dir dir;
    const Terminal_Result r =
        Run_In_Terminal({"wired", "--gateway", gw.Ip(), "--primary", "--out", dir.File("wired.xml")},
                        [](const std::string &raw) { return Contains(raw, "address 3: slave read"); });
    EXPECT_EQ(r.status, 130) << r.raw;

    static const std::regex status("\\[[#.]{20}\\] (\\d+) of 251 addresses, (\\d+) found, about (.+) left");
    static const std::regex event("  address (\\d+): slave read \\((\\d+) found\\)");
    bool confirmed = false;
    int status_lines = 0, last_polled = -1, last_left = -1, found_told = 0;
    for (const std::vector<std::string> &screen : Screens(r.raw)) {
        for (const std::string &line : screen) {
            std::smatch m;
            EXPECT_FALSE(Contains(line, "of 250")) << line;
            EXPECT_FALSE(Contains(line, "address -")) << line;
            if (Contains(line, "confirmed its analyzer mode")) confirmed = true;
            // Once confirmed, the waiting line is stale and never drawn again.
            if (confirmed) {
                EXPECT_FALSE(Contains(line, "waiting for the gateway")) << line;
            }
            if (std::regex_match(line, m, event)) found_told = std::stoi(m[2].str());
            if (!std::regex_match(line, m, status)) continue;
            ++status_lines;
            EXPECT_LE(line.size(), 99u) << "the live line is wider than the terminal: " << line;
            const int polled = std::stoi(m[1].str()), found = std::stoi(m[2].str()), left = Seconds_Of(m[3].str());
            // Drawn after an event, the status already counts it.
            EXPECT_GE(found, found_told) << line;
            EXPECT_GE(polled, last_polled) << line;
            ASSERT_GE(left, 0) << m[3].str();
            if (last_left >= 0) {
                EXPECT_LE(left, last_left + 5) << "the estimate jumped up: " << line;
            }
            last_polled = polled;
            last_left = left;
        }
    }
    EXPECT_TRUE(confirmed) << r.raw;
    EXPECT_GE(status_lines, 3) << r.raw;
    // The message after Ctrl-C counts in the same way.
    std::smatch m;
    static const std::regex stopped("stopped with Ctrl-C after (\\d+) of 251 addresses");
    ASSERT_TRUE(std::regex_search(r.raw, m, stopped)) << r.raw;
    EXPECT_GE(std::stoi(m[1].str()), 4);
}

TEST(CliProgress, ReceptionOnATerminalSaysOneMeter) {
    gwsim::Scenario s;
    gwsim::WirelessMeter meter;
    meter.name = "iperl";
    meter.telegrams = {Wireless_Corpus("iperl_WaterWater_33225544").telegram};
    meter.interval_ms = 300;
    s.meters = {meter};
    Gateway gw(s, 138, 47438);
    const Terminal_Result r = Run_In_Terminal({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()),
                                               "--mode", "1", "--channel", "1", "--duration", "3"});
    EXPECT_EQ(r.status, 0) << r.raw;
    EXPECT_TRUE(Contains(r.raw, "receiving: 1 meter, ")) << r.raw;
    EXPECT_FALSE(Contains(r.raw, "1 meters")) << r.raw;
    // After the meter's first line, no screen shows the reception without it.
    bool heard = false;
    for (const std::vector<std::string> &screen : Screens(r.raw))
        for (const std::string &line : screen) {
            if (Contains(line, "meter 33225544") && Contains(line, "heard")) heard = true;
            if (heard) {
                EXPECT_FALSE(Contains(line, "0 meters")) << line;
            }
        }
    EXPECT_TRUE(heard) << r.raw;
}

// The live table of a reception at 80 and at 60 columns, with media whose names are long: each
// screen's table lines fit the terminal and every meter's cells stand under their heads.
TEST(CliProgress, LiveRadioTableKeepsItsColumnsAtEightyAndSixtyColumns) {
    gwsim::Scenario s;
    uint32_t offset = 0;
    for (const char *corpus :
         {"iperl_WaterWater_33225544", "hydrocalm4_testm4_05171338", "qcaloric_MyElement2_90919293",
          "multical21_MyTapWater_76348799", "kamheat_Kamstrup_303_78787878"}) {
        gwsim::WirelessMeter meter;
        meter.name = corpus;
        meter.telegrams = {Wireless_Corpus(corpus).telegram};
        meter.interval_ms = 400;
        meter.offset_ms = offset += 50;
        meter.rssi_dbm = -60 - static_cast<int>(offset / 50);
        s.meters.push_back(meter);
    }
    Gateway gw(s, 183, 47483);
    for (const unsigned short columns : {80, 60}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        const Terminal_Result r =
            Run_In_Terminal({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "T1",
                             "--channel", "1", "--duration", "4"},
                            {}, columns);
        EXPECT_EQ(r.status, 0) << r.raw;
        static const std::regex row("^  [0-9]{8}  .*");
        static const std::regex rssi("-[0-9]+ dBm");
        int tables = 0;
        for (const std::vector<std::string> &screen : Screens(r.raw)) {
            // The live block: the table's head, its rows, then the status line.
            size_t status = screen.size(), head = screen.size();
            for (size_t i = 0; i < screen.size() && status == screen.size(); ++i)
                if (screen[i].find("(Ctrl-C stops)") != std::string::npos) status = i;
            for (size_t i = 0; i < status; ++i)
                if (screen[i].rfind("  Meter  ", 0) == 0) head = i;
            if (status == screen.size() || head >= status) continue;
            ++tables;
            const size_t rssi_column = screen[head].find("RSSI"), state_column = screen[head].find("State");
            ASSERT_NE(rssi_column, std::string::npos) << screen[head];
            size_t rows = 0;
            for (size_t i = head; i < status; ++i) {
                const std::string &line = screen[i];
                EXPECT_LE(Columns_Of(line), columns - 1u) << line;
                if (!std::regex_match(line, row)) continue;
                ++rows;
                std::smatch m;
                ASSERT_TRUE(std::regex_search(line, m, rssi)) << line;
                // Columns count characters: the medium names are ASCII, like everything before RSSI.
                EXPECT_EQ(static_cast<size_t>(m.position(0)), rssi_column) << line;
                EXPECT_GT(line.size(), state_column) << line;
                EXPECT_NE(line[state_column], ' ') << line;
            }
            EXPECT_GE(rows, 1u);
        }
        EXPECT_GE(tables, 1) << r.raw;
    }
}

}  // namespace

#endif  // MBUS_SCAN_PATH
