// mbus-scan wired, run as a program against the simulated gateway: what it prints (JSON and
// plain text), the files it leaves, its exit statuses, and Ctrl-C.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <cctype>

#include "cli_support.h"

namespace {

using namespace cli_test;

// Each wired test builds a gwsim::Scenario, starts a Gateway on it, runs the tool against gw.Ip()
// with its files in a Temp_Dir, and then judges the Run_Result by its status and its text, in some
// tests also by the parsed JSON and by the XML read back from disk. Installation supplies the
// slaves for three of these tests, and Letters takes the expected manufacturer from the same
// frames the simulation sends. The command line tests start no simulated gateway: they check
// refusals, help, version and escaping, and Flowing undoes line wrapping before the help is
// searched for phrases.
std::string Letters(const Bytes &frame) {
    // In an M-Bus long frame the manufacturer code follows 4 start bytes, 3 control bytes and 4
    // identification bytes, hence offset 11, low byte first. The frame must hold at least 13
    // bytes, as nothing here checks its length.
    const unsigned code = frame[11] | frame[12] << 8;
    std::string s;
    // The code packs three letters in 5 bits each, 'A' being 1, with the first letter highest.
    // Bytes 2D 2C give 0x2C2D, which splits into 11, 1 and 13; adding 64 to each gives "KAM".
    for (int shift : {10, 5, 0}) s += static_cast<char>(((code >> shift) & 31) + 64);
    return s;
}

// Three slaves: one read in two telegrams, two whose identification numbers share "31", so
// that the search has to go one digit deeper to tell them apart.
struct Installation {
    // The first telegram is the same frame as the second but announces that more records follow,
    // which makes a reader ask again. Without it the "2 telegrams" diagnosis expected below could
    // not come about.
    Bytes gwf_first = With_More_Records(Wired_Frame("GWF-MTKcoder", 1));
    Bytes gwf_second = Wired_Frame("GWF-MTKcoder", 1);
    // The identification is written in hexadecimal so that its digits read like the printed
    // number: 0x31415926 is expected back as "31415926".
    Bytes kam = Wired_Frame("kamstrup_multical_601", 2, 0x31415926);
    // This number and the one above both begin with 314 and first differ in the fourth digit, 1
    // against 2. Any selection fixing only the first three digits or fewer therefore still matches
    // both slaves.
    Bytes lug = Wired_Frame("landis+gyr_ultraheat_t230", 3, 0x31427182);
    // Returns a new scenario by value, so a test can add faults to its own copy. The number given
    // to each Slave is the primary address its frames were built with; keep the two equal when
    // changing one.
    gwsim::Scenario Scenario() const {
        gwsim::Scenario s;
        s.no_slave_text_for_empty = true;
        s.slaves = {Slave("gwf", 1, {gwf_first, gwf_second}), Slave("kam", 2, {kam}), Slave("lug", 3, {lug})};
        return s;
    }
};

TEST(CliWired, SecondarySearchPrintsEverySlaveAsJsonAndWritesBothFiles) {
    const Installation inst;
    Gateway gw(inst.Scenario(), 100);
    Temp_Dir dir;
    const std::string scan = dir.File("scan/wired.xml"), conf = dir.File("conf/wired-config.xml");
    // With --json, standard output has to hold the JSON document alone, since it is parsed whole;
    // the progress lines are looked for in r.err at the end of this test.
    const Run_Result r = Run_Tool({"wired", "--gateway", gw.Ip(), "--secondary", "--out", scan, "--config", conf,
                                   "--model", "20252", "--mod-start", "1", "--json"});
    // Fatal on purpose: after a failed run the JSON and the files read below may not exist, and
    // the tool's error text is the more useful report.
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = Json_Of(r);
    EXPECT_EQ(j["result"], "completed");
    EXPECT_EQ(j["transport"], "gateway");
    EXPECT_EQ(j["gateway"], gw.Ip());
    EXPECT_EQ(j["scan"], "secondary");
    EXPECT_EQ(j["files"]["scan"], scan);
    EXPECT_EQ(j["files"]["config"], conf);
    // How the library says the scan ended, with its counters.
    const nlohmann::json &o = j["outcome"];
    EXPECT_EQ(o["ended"], "completed");
    EXPECT_EQ(o["gateway_restored"], true);
    // The simulated gateway has no fault set here, so its first confirmation is enough and a
    // second attempt would mean that the confirmation was missed.
    EXPECT_EQ(o["restore_attempts"], 1);
    EXPECT_EQ(o["result_file_written"], true);
    EXPECT_TRUE(o["result_file_error"].is_null());
    EXPECT_EQ(o["text"], "completed");
    // The key must be absent, not null. contains() is used because operator[] on a const JSON
    // object requires the key to exist.
    EXPECT_FALSE(o.contains("failed_phase"));
    // The counters are held to lower bounds, so the test does not depend on the exact number of
    // selections the search makes.
    EXPECT_GT(o["requests_sent"].get<int>(), 0);
    EXPECT_GT(o["answers_taken"].get<int>(), 0);
    EXPECT_GT(o["collisions"].get<int>(), 0) << "31415926 and 31427182 answer the same selections";
    for (const char *counter : {"timeouts", "refused_checksum", "refused_length", "refused_sender",
                                "telegrams_received", "telegrams_dropped"})
        EXPECT_TRUE(o[counter].is_number_unsigned()) << counter;

    // In the order the search finds them: digit by digit from 0.
    const std::vector<std::tuple<std::string, int, std::string>> expected = {{"00182007", 1, Letters(inst.gwf_first)},
                                                                             {"31415926", 2, Letters(inst.kam)},
                                                                             {"31427182", 3, Letters(inst.lug)}};
    // The sizes are asserted before the loop because it uses one index for three lists: the
    // expected rows, the JSON slaves and the Node elements of the file. This also requires the
    // file to keep the order of the JSON.
    ASSERT_EQ(j["slaves"].size(), expected.size()) << r.out;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(scan.c_str()));
    const auto nodes = Children(doc.child("SCAN_M-Bus_Wired"), "Node");
    ASSERT_EQ(nodes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &s = j["slaves"][i];
        const auto &[id, primary, letters] = expected[i];
        EXPECT_EQ(s["secondary_address"], id);
        EXPECT_EQ(s["primary_address"], primary);
        EXPECT_EQ(s["manufacturer"], letters);
        // Each read out completely, the first in its two telegrams, as the library tells it.
        EXPECT_EQ(s["diagnosis"]["code"], "complete") << id;
        EXPECT_EQ(s["diagnosis"]["text"],
                  i == 0 ? "read out completely (2 telegrams)" : "read out completely (1 telegram)");
        // The variables are those of the scan result file, one for one.
        const auto variables = Children(nodes[i], "Variable");
        // Must be fatal, as the loop below indexes both lists with the same k.
        ASSERT_EQ(s["variables"].size(), variables.size()) << id;
        for (size_t k = 0; k < variables.size(); ++k) {
            EXPECT_EQ(s["variables"][k]["description"], variables[k].attribute("Type").value());
            const auto &v = s["variables"][k];
            EXPECT_EQ(v["value_text"], variables[k].attribute("Value").value());
            // Variables are numbered from 1, so the entry at index 0 carries number 1.
            EXPECT_EQ(v["number"], k + 1);
            // The types are checked first because get<int>() throws on a value that is not a
            // number, which would end the test without naming the field.
            ASSERT_TRUE(v["subunit"].is_number_integer() && v["storage_number"].is_number_integer() &&
                        v["tariff"].is_number_integer());
            // The file keeps the three numbers in one attribute, while the JSON has them apart.
            // Subunit 0, storage number 1 and tariff 2 must match "(U0S1T2)".
            EXPECT_EQ("(U" + std::to_string(v["subunit"].get<int>()) + "S" +
                          std::to_string(v["storage_number"].get<int>()) + "T" +
                          std::to_string(v["tariff"].get<int>()) + ")",
                      variables[k].attribute("UST").value());
        }
    }
    // Both telegrams of the first slave were read (two records each in this frame).
    EXPECT_GE(j["slaves"][0]["variables"].size(), 4u);

    pugi::xml_document config;
    ASSERT_TRUE(config.load_file(conf.c_str()));
    const auto nodi = Children(config.child("M-Bus_Network"), "Nodo");
    ASSERT_EQ(nodi.size(), 3u);
    for (const auto &n : nodi) {
        // This attribute goes with model 20252; the Ctrl-C test below checks that a configuration
        // for model 20158 lacks it.
        EXPECT_STREQ(n.attribute("MBus_Type").value(), "1");
        EXPECT_STREQ(n.attribute("Node_ID_Type").value(), "1");  // found by secondary address
    }
    // The first variable of the first node takes the register given with --mod-start, here 1.
    EXPECT_STREQ(nodi[0].child("Variabile").attribute("ModReg").value(), "1");

    // Progress went to standard error, as plain lines.
    EXPECT_TRUE(No_Animation(r.err)) << r.err;
    EXPECT_NE(r.err.find("slave 31427182 read (3 so far)"), std::string::npos) << r.err;
}

TEST(CliWired, PlainTextWhenStandardOutputIsNotATerminal) {
    const Installation inst;
    Gateway gw(inst.Scenario(), 101);
    Temp_Dir dir;
    const std::string scan = dir.File("wired.xml");
    // Neither --primary nor --secondary is given, yet the progress lines expected below are worded
    // as in the secondary search. Without --json they belong on standard output, so standard error
    // has to stay empty.
    const Run_Result r = Run_Tool({"wired", "--gateway", gw.Ip(), "--out", scan});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(No_Animation(r.out)) << r.out;
    EXPECT_EQ(r.err, "");
    // The elements are std::string because two of them are put together at run time. Each is
    // searched for separately, so the loop does not check their order.
    for (const std::string &line : std::vector<std::string>{
             "  slave 00182007 read (1 so far)\n", "  slave 31415926 read (2 so far)\n", "3 slaves found:\n",
             "  Slave 2: primary address 2, secondary address 31415926, " + Letters(inst.kam),
             "Scan result file: " + scan})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The table shows the variables read back from the file: the Kamstrup's energy.
    EXPECT_NE(r.out.find("Energy Wh"), std::string::npos);
}

TEST(CliWired, GatewayThatDoesNotConfirmAnalyzerModeFailsWithItsMessage) {
    gwsim::Scenario s = Installation().Scenario();
    // Changes only this test's copy of the scenario. The slaves are still there, so an empty
    // result comes from the missing confirmation and not from an empty bus.
    s.faults.never_confirm_enable = true;
    Gateway gw(s, 102);
    Temp_Dir dir;
    const std::string conf = dir.File("conf.xml");
    // --config is passed so that the last check means something: a file was asked for, and a
    // failed scan must not leave one.
    const Run_Result r = Run_Tool({"wired", "--gateway", gw.Ip(), "--config", conf, "--model", "20158", "--json"});
    EXPECT_EQ(r.status, 1);
    const std::string message = "the gateway at " + gw.Ip() + " did not confirm analyzer mode";
    EXPECT_NE(r.err.find("mbus-scan: " + message), std::string::npos) << r.err;
    const nlohmann::json j = Json_Of(r);
    EXPECT_EQ(j["result"], "failed");
    EXPECT_EQ(j["exit_status"], 1);
    // rfind with position 0 finds the text only at the very start, so the message may go on after
    // it but must not have anything before it.
    EXPECT_EQ(j["message"].get<std::string>().rfind(message, 0), 0u);
    EXPECT_EQ(j["outcome"]["ended"], "not_confirmed");
    EXPECT_TRUE(j["slaves"].empty());
    EXPECT_FALSE(fs::exists(conf));
}

TEST(CliWired, CtrlCStopsThePrimaryScanAndTheFilesAreStillWritten) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    // The slaves sit at addresses 0 and 1, the first ones polled, so both are read soon and the
    // scan still has nearly its whole range ahead when it is interrupted.
    s.slaves = {Slave("kam", 0, {Wired_Frame("kamstrup_multical_601", 0)}),
                Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)})};
    Gateway gw(s, 103);
    Temp_Dir dir;
    const std::string scan = dir.File("wired.xml"), conf = dir.File("conf.xml");
    const Run_Result r = Run_Tool(
        {"wired", "--gateway", gw.Ip(), "--primary", "--out", scan, "--config", conf, "--model", "20158", "--json"},
        [](const std::string &, const std::string &err) {
            // The condition for sending Ctrl-C, tested on the standard error collected so far.
            // Waiting for address 1 makes sure that both slaves are read before the scan stops,
            // which the counts below rely on.
            return err.find("address 1: slave read") != std::string::npos;
        });
    // 130 is the usual shell status for a program ended by Ctrl-C: 128 plus 2, the number of
    // SIGINT.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("Stopping"), std::string::npos) << r.err;
    // The switch back is told once the gateway has confirmed it, not before.
    EXPECT_LT(r.err.find("asks the gateway to leave analyzer mode"), r.err.find("confirmed leaving analyzer mode"))
        << r.err;
    const nlohmann::json j = Json_Of(r);
    EXPECT_EQ(j["result"], "stopped");
    EXPECT_EQ(j["outcome"]["ended"], "stopped");
    // Addresses 0 and 1 were polled before the signal, so 2 is the least possible. The upper bound
    // leaves room for polls made while the signal is on its way.
    EXPECT_GE(j["addresses_polled"], 2);
    EXPECT_LT(j["addresses_polled"], 20);  // far from the 251 of a whole scan
    ASSERT_EQ(j["slaves"].size(), 2u);
    EXPECT_EQ(j["slaves"][0]["primary_address"], 0);
    EXPECT_EQ(j["slaves"][1]["primary_address"], 1);

    pugi::xml_document doc, config;
    ASSERT_TRUE(doc.load_file(scan.c_str()));
    EXPECT_EQ(Children(doc.child("SCAN_M-Bus_Wired"), "Node").size(), 2u);
    ASSERT_TRUE(config.load_file(conf.c_str()));
    const auto nodi = Children(config.child("M-Bus_Network"), "Nodo");
    ASSERT_EQ(nodi.size(), 2u);
    // pugixml returns an empty attribute handle for a missing name, and that converts to false, so
    // this checks absence and not an empty value.
    EXPECT_FALSE(nodi[0].attribute("MBus_Type"));                  // model 20158 adds nothing
    EXPECT_STREQ(nodi[0].attribute("Node_ID_Type").value(), "0");  // found by primary address
}

// Refusals before any scan: the command line and the keys. CLI11's own errors keep its exit
// codes; the tool's are 2.
TEST(CliCommandLine, RefusalsNameTheProblem) {
    Temp_Dir dir;
    const std::string keys = dir.File("keys.txt");
    std::ofstream(keys) << "# meter key\n12345678 00112233445566778899AABBCCDDEEFF\n\n87654321 0011\n";
    const std::vector<std::string> wireless = {"wireless", "--gateway", "127.0.0.1", "--port", "47499",
                                               "--mode",   "1",         "--channel", "1"};
    // Copies the base arguments on each call, so that no case sees the extra options of another.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = wireless;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Each case pairs a command line with a fragment its error must contain. The fragments also
    // pin details: meter "1234" is reported as 00001234, filled up to eight digits.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;  // -1: any non-zero
        std::string message;
    } cases[] = {
        {"config needs a model", {"wired", "--gateway", "h", "--config", "c.xml"}, -1, "--config requires --model"},
        {"model outside the two", {"wired", "--gateway", "h", "--config", "c.xml", "--model", "20113"}, -1, "20113"},
        {"primary or secondary", {"wired", "--gateway", "h", "--primary", "--secondary"}, -1, "excludes"},
        {"baud must be positive", {"wired", "--gateway", "h", "--baud", "0"}, 2, "--baud"},
        {"unknown option", {"wired", "--gateway", "h", "--bogus"}, 2, "--bogus"},
        {"no subcommand", {}, 2, "subcommand"},
        {"short key", with({"--key", "1234=0011"}), 4,
         "the key for meter 00001234 is not usable: a key has 32 hexadecimal digits"},
        {"key with a non-hex digit", with({"--key", "1234=0011223344556677889900AABBCCDDEG"}), 4,
         "only hexadecimal digits"},
        {"meter is not a number", with({"--key", "12a4=00112233445566778899AABBCCDDEEFF"}), 4,
         "\"12a4\" is not a meter identification number"},
        {"key without a meter", with({"--key", "00112233445566778899AABBCCDDEEFF"}), 4, "--key takes METER=KEY"},
        {"bad line of a keys file", with({"--keys", keys}), 4, keys + ":4: the key for meter 87654321"},
    };
    for (const Case &c : cases) {
        const Run_Result r = Run_Tool(c.args);
        if (c.status < 0)
            EXPECT_NE(r.status, 0) << c.name;
        else
            EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // The 32-character keys in the cases and in the keys file all begin with these ten digits.
        // The search text is longer than the four leading digits shown in a masked key, so masking
        // would not trip it.
        EXPECT_EQ(r.err.find("0011223344"), std::string::npos) << c.name << ": a key was echoed";
    }
}

// The help text with every run of blanks and line breaks as one blank, as it reads.
std::string Flowing(const Run_Result &r) {
    std::string text;
    for (const char c : r.out) {
        const bool blank = c == ' ' || c == '\n';
        // A blank is added only after a non-blank character, so leading blanks vanish and a run
        // shrinks to one: "Exit\n    status" becomes "Exit status". Tabs are not treated as
        // blanks.
        if (!blank)
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    return text;
}

TEST(CliCommandLine, HelpExplainsTheOptionsInTheLibrarysTerms) {
    Run_Result wired = Run_Tool({"wired", "--help"});
    EXPECT_EQ(wired.status, 0);
    // Replaces the output with its unwrapped form, since a phrase of several words such as "DIF
    // 0x1F" or "Exit status" may be broken across two lines in the help.
    wired.out = Flowing(wired);
    for (const char *text :
         {"--primary",        "--secondary", "--baud",   "--app-reset", "--snd-nke",   "--cut-after", "--fcb",
          "--remote-timeout", "--out",       "--config", "--model",     "--mod-start", "--append",    "--check-bcd",
          "--json",           "SND_NKE",     "REQ_UD2",  "DIF 0x1F",    "10000 ms",    "Exit status"})
        EXPECT_NE(wired.out.find(text), std::string::npos) << text;
    Run_Result wireless = Run_Tool({"wireless", "--help"});
    EXPECT_EQ(wireless.status, 0);
    wireless.out = Flowing(wireless);
    for (const char *text : {"--port", "--mode", "--channel", "--key", "--keys", "--duration",
                             "T1 or 1: code 5 (Radiocrafts 0x01)", "register 420", "never printed in full"})
        EXPECT_NE(wireless.out.find(text), std::string::npos) << text;
}

TEST(CliCommandLine, HelpLinesFitEightyColumnsAndListTheExitStatuses) {
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--help"}, {"decode", "--help"}, {"wired", "--help"}, {"wireless", "--help"}, {"demo", "--help"}}) {
        const Run_Result r = Run_Tool(args);
        // Names the command line in every failure of this round. The size is checked because the
        // first entry has a single argument and no args[1].
        SCOPED_TRACE(args.front() + " " + (args.size() > 1 ? args[1] : ""));
        EXPECT_EQ(r.status, 0);
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            size_t columns = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are skipped. An ellipsis, E2 80 A6, counts as one column and not three.
            for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << line;
        }
        // The width is measured on the raw lines, but the status texts are searched in the
        // unwrapped form, where a line break cannot split them.
        const std::string text = Flowing(r);
        for (const char *status :
             {"0 done", "1 the scan failed", "2 a mistake on the command line",
              "3 a file that was asked for was not written", "4 a key or the keys file", "130 stopped with Ctrl-C"})
            EXPECT_NE(text.find(status), std::string::npos) << status;
    }
}

TEST(CliCommandLine, VersionNamesTheToolAndTheLibrary) {
    const Run_Result r = Run_Tool({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("mbus-scan ", 0), 0u) << r.out;
    // The library's number is what its Get_Version export returns: 1012 for 1.0.12.
    const size_t at = r.out.find(", library version number ");
    // Must be fatal: npos plus 25 would wrap around to 24, and the rest would be cut from an
    // unrelated place.
    ASSERT_NE(at, std::string::npos) << r.out;
    // 25 is the length of ", library version number ", so the rest starts at the number itself.
    const std::string rest = r.out.substr(at + 25);
    // The emptiness test comes first to protect rest[0]. The cast is needed because isdigit is
    // undefined for negative char values.
    EXPECT_TRUE(!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) << r.out;
    EXPECT_NE(rest.find(" (Get_Version)\n"), std::string::npos) << r.out;
}

TEST(CliCommandLine, EscapeSequencesFromTheCommandLineReachNoTerminalRaw) {
    // A gateway name carrying a colour change and a title-setting sequence.
    const Run_Result r = Run_Tool({"wired", "--gateway", "127.0.0.1\033[31m\033]0;x\007", "--bogus\033[2J"});
    // The unknown option is refused with the status for command line mistakes, and its name is
    // quoted in the error, which brings the escape sequence into the output.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
    // The escape byte has to appear as the four visible characters \x1B, with the rest of the
    // sequence left readable, so the user still sees what was typed.
    EXPECT_NE(r.err.find("\\x1B[2J"), std::string::npos) << r.err;
}

}  // namespace

#endif  // MBUS_SCAN_PATH
