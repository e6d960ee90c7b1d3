// mbus-scan's options as people type them: the short forms of the common flags (as the README
// and the man page list them), the radio mode by the name of the module setting or by its
// selector, the wired port that the library fixes, short messages for mistakes, and help
// that fits an 80-column terminal.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli_support.h"
#include "cli_terminal.h"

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

    // -k and -v: a key prepared for the meter, the library's trace on standard error.
    const std::string id = Telegram_Id(Plain_Meter().telegrams[0]);
    const Run_Result keyed =
        Run_Tool({"wireless", "-g", radio_gw.Ip(), "-p", std::to_string(radio_gw.Port()), "-m", "T1", "-c", "1", "-d",
                  "1", "-k", id + "=00112233445566778899AABBCCDDEEFF", "-v", "-j"});
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    EXPECT_NE(keyed.err.find("1 key prepared"), std::string::npos) << keyed.err;
    EXPECT_NE(keyed.err.find(" sent "), std::string::npos) << "no trace: " << keyed.err;

    // decode -j and -k, as the README lists them.
    const gwsim::CorpusTelegram c = Wireless_Corpus("kaden_KadenD10_23800604");
    std::ofstream(dir.File("t.hex")) << gwsim::Hex(c.telegram) << "\n";
    const Run_Result decoded = Run_Tool({"decode", "--wireless", "-k", Key_Hex(*c.key), "-j", dir.File("t.hex")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const nlohmann::json meter = Json_Of(decoded);
    EXPECT_EQ(meter["diagnosis"]["code"], "decoded") << decoded.out;
}

// The short forms the README and the man page list are the same, and they are what the tool
// takes: a subcommand with --WORD has -L,--WORD for every "-L WORD" listed, and every short
// form a subcommand has is listed.
TEST(CliOptions, ReadmeManPageAndToolAgreeOnTheShortForms) {
    std::map<std::string, std::string> readme, man;  // "-g" -> "gateway"
    const std::string readme_text = Flowing_Text(Read_Text(fs::path(KORVEX_SOURCE_DIR) / "README.md"));
    const size_t list = readme_text.find("the common ones have short forms");
    ASSERT_NE(list, std::string::npos);
    const std::string readme_list =
        readme_text.substr(list, readme_text.find(')', readme_text.find("`-v`", list)) - list);
    static const std::regex readme_pair("`(-[a-z])` ([a-z-]+)");
    for (std::sregex_iterator it(readme_list.begin(), readme_list.end(), readme_pair), end; it != end; ++it)
        readme[(*it)[1]] = (*it)[2];
    const std::string man_text = Read_Text(fs::path(KORVEX_SOURCE_DIR) / "docs" / "mbus-scan.1");
    static const std::regex man_pair("\\.B \\\\(-[a-z])\n([a-z-]+)[,.\n]");
    for (std::sregex_iterator it(man_text.begin(), man_text.end(), man_pair), end; it != end; ++it)
        man[(*it)[1]] = (*it)[2];
    EXPECT_GE(readme.size(), 9u);
    EXPECT_EQ(readme, man);

    static const std::regex option_line("\n  (-[a-zA-Z]),--([a-z-]+)");
    static const std::regex long_option("\n  (?:-[a-zA-Z],)?--([a-z-]+)");
    for (const char *subcommand : {"decode", "wired", "wireless", "demo", "report"}) {
        SCOPED_TRACE(subcommand);
        const Run_Result help = Run_Tool({subcommand, "--help"});
        ASSERT_EQ(help.status, 0);
        std::map<std::string, std::string> shorts;  // the tool's: "-j" -> "json"
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), option_line), end; it != end; ++it)
            shorts[(*it)[1]] = (*it)[2];
        std::set<std::string> longs;
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), long_option), end; it != end; ++it)
            longs.insert((*it)[1]);
        for (const auto &[letter, word] : readme)
            if (longs.count(word) == 1) {
                EXPECT_EQ(shorts[letter], word) << letter << " " << word;
            }
        for (const auto &[letter, word] : shorts) {
            if (letter == "-h") continue;
            ASSERT_EQ(readme.count(letter), 1u) << letter << ",--" << word << " is not listed";
            // "-o out" stands for --out and for demo's --out-dir.
            EXPECT_EQ(word.rfind(readme[letter], 0), 0u) << letter << ",--" << word;
        }
    }
}

// What a mistake on the command line gets: a short message that names it and what would be
// right, exit status 2, and no scan started.
TEST(CliOptions, MistakesGetShortMessagesThatSayWhatIsRight) {
    const std::vector<std::string> wireless = {"wireless", "-g", "127.0.0.181", "-p", "47481", "-c", "1", "-m", "T1"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = wireless;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    Temp_Dir dir;
    std::ofstream(dir.File("empty-l.hex")) << "00\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> texts;  // each in the message
    } cases[] = {
        {{"wired", "-g", "h", "--baud", "0"}, 2, {"--baud: 0 is not a baud rate of an M-Bus", "2400", "38400"}},
        {{"wired", "-g", "h", "--baud", "abc"}, 2, {"--baud: \"abc\" is not a baud rate"}},
        {with({"-d", "-1"}), 2, {"--duration: -1 is not a number of seconds 0 or more", "until Ctrl-C"}},
        {{"demo", "-p", "0"}, 2, {"--port: 0 is not a UDP port: a whole number from 1 to 65535"}},
        {{"decode", "--repeat", "0", "x.hex"}, 2, {"--repeat: 0 is not a repeat count: a whole number from 1 to"}},
        {{"frobnicate"}, 2, {"\"frobnicate\" is not a subcommand", "the closest is", "decode, wired, wireless"}},
        {{"wirless"}, 2, {"did you mean \"wireless\"?"}},
        {{"--frob"}, 2, {"\"--frob\" is not an option of mbus-scan", "follow their subcommand"}},
        {{"-V"}, 2, {"\"-V\" is not an option", "did you mean --version?"}},
        {{}, 2, {"no subcommand given", "help"}},
        {{"decode", "--jsn", "x.hex"}, 2, {"\"--jsn\" is not an option of decode (did you mean --json?)"}},
        {{"help", "frob"}, 2, {"\"frob\" is not a subcommand"}},
        {with({"-m", "C1"}), 2, {"C1 alone is not a setting", "T1+C1"}},
        {with({"-m", "T2"}), 2, {"not a radio mode: S1, T1, N1, N2, T1+C1"}},
        // Refused before the reception, not by the library once it is over.
        {with({"--model", "20158", "--config", dir.File("c.xml"), "-d", "1"}), 2, {"only for gateway model 20252"}},
        {with({"--keys", dir.File("missing.txt")}), 4, {"cannot read the keys file", "no such file"}},
        {{"decode", "--wireless", "--keys", dir.File("missing.txt"), "x.hex"}, 4, {"no such file"}},
        // A telegram whose L-field is 0 is told what is wrong with it.
        {{"decode", "--wireless", dir.File("empty-l.hex")}, 1, {"its L-field is 0", "at least 10"}},
    };
    for (const Case &c : cases) {
        const std::string name = c.args.empty() ? "(nothing)" : c.args.back();
        const Run_Result r = Run_Tool(c.args);
        EXPECT_EQ(r.status, c.status) << name << ": " << r.err;
        for (const std::string &text : c.texts) EXPECT_NE(r.err.find(text), std::string::npos) << name << ": " << r.err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 260u) << name << ": " << line;
        EXPECT_EQ(r.out.find("Setting up"), std::string::npos) << name;
        EXPECT_EQ(r.err.find("179769"), std::string::npos) << name;
    }
}

// mbus-scan help shows the program's help, mbus-scan help SUBCOMMAND the subcommand's.
TEST(CliOptions, HelpSubcommandShowsTheHelpAskedFor) {
    const Run_Result all = Run_Tool({"help"});
    EXPECT_EQ(all.status, 0) << all.err;
    for (const char *name : {"decode", "wired", "wireless", "demo", "report", "help"})
        EXPECT_NE(all.out.find(std::string("\n  ") + name + " "), std::string::npos) << name << "\n" << all.out;
    const Run_Result wired = Run_Tool({"help", "wired"});
    EXPECT_EQ(wired.status, 0) << wired.err;
    EXPECT_NE(wired.out.find("Usage: mbus-scan wired"), std::string::npos) << wired.out;
    EXPECT_EQ(wired.out, Run_Tool({"wired", "--help"}).out);
}

// Each selector gives the radio mode code the library sends to the module, as the simulated
// module was told it.
TEST(CliOptions, ModeSelectorGivesItsRadioModeCode) {
    gwsim::Scenario radio;
    radio.meters = {Plain_Meter()};
    Gateway gw(radio, 135, 47435);
    // By selector and by the name of the module setting (the Radiocrafts MBUS_MODE values
    // 0x03, 0x01, 0x11, 0x10 and 0x0A), in any case; the summary names the mode beside its number.
    struct Mode {
        const char *given;
        int code, selector;
        const char *name;
    } modes[] = {{"0", 1, 0, "S1"},     {"1", 5, 1, "T1"},         {"2", 15, 2, "N1"},      {"3", 17, 3, "N2"},
                 {"4", 11, 4, "T1+C1"}, {"S1", 1, 0, "S1"},        {"t1", 5, 1, "T1"},      {"N1", 15, 2, "N1"},
                 {"n2", 17, 3, "N2"},   {"T1+C1", 11, 4, "T1+C1"}, {"t1+c", 11, 4, "T1+C1"}};
    for (const Mode &m : modes) {
        const Run_Result r = Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode",
                                       m.given, "--channel", "1", "--duration", "1", "--json"});
        ASSERT_EQ(r.status, 0) << m.given << ": " << r.err;
        EXPECT_EQ(gw.Sim().Get_Stats().module_mode, m.code) << "mode " << m.given;
        const nlohmann::json j = Json_Of(r);
        EXPECT_EQ(j["mode"], m.selector) << m.given;
        EXPECT_EQ(j["mode_name"], m.name) << m.given;
        EXPECT_NE(r.err.find(std::string("mode ") + m.name + " (selector " + std::to_string(m.selector) + ")"),
                  std::string::npos)
            << r.err;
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
         {"-g,--gateway", "-p,--port", "-b,--baud", "-o,--out", "-j,--json", "-v,--verbose", "always uses port",
          "--serial DEVICE", "--tcp HOST:PORT", "--parity PARITY", "--no-echo-cancel", "--connect-timeout SECONDS"}},
        {{"wireless", "--help"},
         {"-g,--gateway", "-p,--port", "-m,--mode", "-c,--channel", "-k,--key", "-d,--duration", "-v,--verbose",
          "S1 or 0: code 1 (Radiocrafts 0x03)", "names of the module settings", "a typo cannot select code 1"}},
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
