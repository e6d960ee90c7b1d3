// mbus-scan's tables as a person reads them on a terminal of 60, 80 and 120 columns: every
// line fits, no word and no number is split over two lines (a table that cannot keep its
// words whole becomes one block per record), and one fact reads one way everywhere: the
// secondary address in eight digits, the medium in the library's words with its code, a
// meter's text with the tables' escapes, and a date that cannot be one marked as such.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <set>
#include <sstream>

#include "cli_support.h"
#include "cli_terminal.h"

namespace {

using namespace cli_test;

const std::string kWired = std::string(KORVEX_CORPUS_DIR) + "/wired/";

std::set<std::string> Words(const std::string &text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

// A text as a table cell shows it: control characters as dots.
std::string As_Cell(const std::string &utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '.';
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            out += '.';  // a C1 control
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

// The variables of the frames of a file, as decode --json gives them.
std::vector<nlohmann::json> Decoded_Variables(const std::vector<std::string> &args) {
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const Run_Result r = Run_Tool(json_args);
    std::vector<nlohmann::json> variables;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json frame = nlohmann::json::parse(line);
        for (const auto &v : frame["variables"]) variables.push_back(v);
    }
    return variables;
}

struct Width_Case {
    unsigned short columns;
    bool table;  // the variables fit as a table; else blocks
};

// At every width: nothing wider than the terminal, every word of every description whole on
// some line, every value whole on one line; the 15 columns fit 120 columns, not 60 or 80.
TEST(CliReadable, DecodeFitsTheTerminalWithoutSplittingAWordOrANumber) {
    const Width_Case widths[] = {{60, false}, {80, false}, {120, true}};
    for (const char *frame : {"EDC", "GWF-MTKcoder", "ACW_Itron-CYBLE-M-Bus-14"}) {
        const std::vector<std::string> args = {"decode", kWired + frame + ".hex"};
        const std::vector<nlohmann::json> variables = Decoded_Variables(args);
        ASSERT_FALSE(variables.empty()) << frame;
        for (const Width_Case &w : widths) {
            SCOPED_TRACE(std::string(frame) + " at " + std::to_string(w.columns) + " columns");
            const Terminal_Result r = Run_In_Terminal(args, {}, w.columns);
            ASSERT_EQ(r.status, 0) << r.raw;
            const std::vector<std::string> lines = Terminal_Lines(r.raw);
            std::set<std::string> words;
            for (const std::string &line : lines) {
                EXPECT_LE(Columns_Of(line), w.columns) << line;
                for (const std::string &word : Words(line)) words.insert(word);
            }
            for (const nlohmann::json &v : variables) {
                for (const std::string &word : Words(v["description"].get<std::string>()))
                    EXPECT_EQ(words.count(word), 1u) << "split or missing: " << word;
                const std::string value = As_Cell(v["value_text"].get<std::string>());
                bool whole = false;
                for (const std::string &line : lines) whole = whole || line.find(value) != std::string::npos;
                EXPECT_TRUE(whole) << "value split or missing: " << value;
            }
            bool head = false;
            for (const std::string &line : lines)
                head = head || (line.rfind("#  ", 0) == 0 && line.find("  Type  ") != std::string::npos);
            EXPECT_EQ(head, w.table) << r.raw;
        }
    }
}

// Each record's block: number, description and value first, its codes indented under it.
TEST(CliReadable, BlockLayoutGivesEachRecordItsCodesUnderIt) {
    const Terminal_Result r = Run_In_Terminal({"decode", kWired + "EDC.hex"}, {}, 80);
    ASSERT_EQ(r.status, 0) << r.raw;
    const std::string text = Flowing_Text(r.raw);
    for (const char *block :
         {"15 Power W 18511.912109375 (U0S0T0) Maximum value 32 Bit Real DIF $95 DIFE $00 VIF $2B DATA D39F9046",
          "17 Time Point Date and Time (Type F) 10/07/12 15:25 (U0S0T0) Istantaneous value 32 Bit Integer DIF $04 "
          "VIF $6D DATA 190F8A17"})
        EXPECT_NE(text.find(block), std::string::npos) << block << "\n" << r.raw;
    // The codes line is indented under the description, which is indented under the number.
    const std::vector<std::string> lines = Terminal_Lines(r.raw);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("15  Power W", 0) == 0) {
            EXPECT_EQ(lines[i + 1].rfind("      (U0S0T0)", 0), 0u) << lines[i + 1];
        }
}

// The same frames decoded offline and scanned through the simulated gateway read the same:
// the address in eight digits, the medium in the library's words, the meter's text with the
// tables' dots, in the tables and in the JSON.
TEST(CliReadable, OneFactReadsOneWayInDecodeAndInAScan) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)}), Slave("edc", 2, {Wired_Frame("EDC", 2)})};
    Gateway gw(s, 180);
    const Run_Result scan_text = Run_Tool({"wired", "--gateway", gw.Ip()});
    ASSERT_EQ(scan_text.status, 0) << scan_text.err;
    const Run_Result scan_json = Run_Tool({"wired", "--gateway", gw.Ip(), "--json"});
    ASSERT_EQ(scan_json.status, 0) << scan_json.err;
    const nlohmann::json scanned = Json_Of(scan_json)["slaves"];
    ASSERT_EQ(scanned.size(), 2u) << scan_json.out;

    struct Fact {
        const char *frame;
        const char *address, *medium_label, *medium_name;
        size_t slave;
    } facts[] = {
        {"GWF-MTKcoder", "00182007", "Water (0x07)", "Water", 0},
        {"EDC", "11120895", "Heat (outlet) (0x04)", "Heat (outlet)", 1},
    };
    for (const Fact &f : facts) {
        SCOPED_TRACE(f.frame);
        const Run_Result decode_text = Run_Tool({"decode", kWired + f.frame + ".hex"});
        ASSERT_EQ(decode_text.status, 0) << decode_text.err;
        EXPECT_NE(decode_text.out.find(std::string("Secondary address  ") + f.address + "\n"), std::string::npos)
            << decode_text.out;
        EXPECT_NE(decode_text.out.find(std::string("Medium             ") + f.medium_label + "\n"), std::string::npos)
            << decode_text.out;
        EXPECT_NE(scan_text.out.find(std::string("secondary address ") + f.address), std::string::npos)
            << scan_text.out;
        EXPECT_NE(scan_text.out.find(std::string(", ") + f.medium_label), std::string::npos) << scan_text.out;

        const nlohmann::json &slave = scanned[f.slave];
        const std::vector<nlohmann::json> decoded = Decoded_Variables({"decode", kWired + f.frame + ".hex"});
        EXPECT_EQ(slave["secondary_address"], f.address);
        EXPECT_EQ(slave["medium_name"], f.medium_name);
        ASSERT_EQ(slave["variables"].size(), decoded.size());
        for (size_t i = 0; i < decoded.size(); ++i) {
            EXPECT_EQ(slave["variables"][i]["description"], decoded[i]["description"]) << i;
            EXPECT_EQ(slave["variables"][i]["value_text"], decoded[i]["value_text"]) << i;
        }
    }
    // EDC's text record F3 0D 00 00: "ó" and three control characters, as dots in both tables.
    EXPECT_NE(scan_text.out.find("  \xC3\xB3...\n"), std::string::npos) << scan_text.out;
    const Run_Result edc = Run_Tool({"decode", kWired + "EDC.hex"});
    EXPECT_NE(edc.out.find("  \xC3\xB3...  "), std::string::npos) << edc.out;
    for (const std::string *out : {&scan_text.out, &edc.out})
        EXPECT_EQ(out->find("\xE2\x90\x80"), std::string::npos) << "a control picture is shown";
}

// Day 31 of month 15 of year 127 (the bytes FF FF of a date record): the library's text kept,
// marked in the table, no date in the JSON; a real date beside it is not marked.
TEST(CliReadable, ImpossibleDateIsMarkedAndHasNoDateTime) {
    const gwsim::CorpusTelegram c = Wireless_Corpus("waterstarm_water_50496629");
    Temp_Dir dir;
    std::ofstream(dir.File("t.hex")) << gwsim::Hex(c.telegram) << "\n";
    const std::vector<std::string> args = {"decode", "--wireless", "--key", Key_Hex(*c.key), dir.File("t.hex")};
    const Run_Result table = Run_Tool(args);
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("31/15/127 (not a valid date)"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("20/08/25 14:51"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("20/08/25 14:51 (not"), std::string::npos) << table.out;
    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const Run_Result json = Run_Tool(json_args);
    ASSERT_EQ(json.status, 0) << json.err;
    bool found = false;
    const nlohmann::json meter = nlohmann::json::parse(json.out);
    for (const auto &v : meter["variables"])
        if (v["value_text"] == "31/15/127") {
            found = true;
            EXPECT_TRUE(v["date_time"].is_null()) << v;
            EXPECT_TRUE(v["value"].is_null()) << v;
        }
    EXPECT_TRUE(found) << json.out;
}

}  // namespace

#endif  // MBUS_SCAN_PATH
