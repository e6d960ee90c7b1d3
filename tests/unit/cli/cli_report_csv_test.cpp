// mbus-scan report --csv: the spreadsheet of a real wired scan and reception, read back by
// Python's csv module as a spreadsheet program would read it. One row per value (a device
// without values has one row, its value columns empty), fourteen named columns, RFC 4180
// quoting with CRLF line ends, UTF-8 with a byte order mark; a meter's text with a comma, a
// quote, a line break, non-ASCII letters and control bytes arrives whole in its cell.
//
// Needs python3 (Debian: python3); skipped with a message without it.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "cli_support.h"

namespace {

using namespace cli_test;

std::string Read_File(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The same record as the overview test's: a plain-text unit and a string of the meter's.
Bytes With_Text_Record(Bytes frame, const std::string &unit, const std::string &latin1) {
    Bytes record = {0x0D, 0x7C, static_cast<uint8_t>(unit.size())};
    for (auto c = unit.rbegin(); c != unit.rend(); ++c) record.push_back(static_cast<uint8_t>(*c));
    record.push_back(static_cast<uint8_t>(latin1.size()));
    for (const char c : latin1) record.push_back(static_cast<uint8_t>(c));
    frame.insert(frame.end() - 2, record.begin(), record.end());
    gwsim::Fix_Long_Frame(frame);
    return frame;
}

// Reads the file strictly as CSV and writes what it found as JSON: whether it starts with the
// byte order mark, whether every record ends with CRLF, and the rows.
const char *const kReader = R"(import csv, io, json, sys
raw = open(sys.argv[1], 'rb').read()
bom = raw.startswith(b'\xef\xbb\xbf')
text = raw.decode('utf-8-sig')
rows = list(csv.reader(io.StringIO(text, newline=''), strict=True))
inside_lf = sum(field.count('\n') for row in rows for field in row)
inside_cr = sum(field.count('\r') for row in rows for field in row)
crlf = text.endswith('\r\n') and text.count('\r\n') >= len(rows) and \
       text.count('\n') == len(rows) + inside_lf and text.count('\r') == len(rows) + inside_cr
json.dump({'bom': bom, 'crlf': crlf, 'rows': rows}, open(sys.argv[2], 'w'))
)";

TEST(CliReportCsv, PythonReadsOneRowPerValueWithEveryCharacterInItsCell) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed: the spreadsheet is not read back (Debian package: python3)";
    Temp_Dir dir;
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    const std::string text =
        "Kunde: M\xFC"
        "ller, \"Haus 3\"\nA\x1B[31m";  // Latin-1, as the meter sends it
    s.slaves = {Slave("gwf", 1, {With_Text_Record(Wired_Frame("GWF-MTKcoder", 1), "txt", text)}),
                Slave("sen", 2, {With_Text_Record(Wired_Frame("SEN_Pollustat", 2, 0x11788), "txt", "=SUM(A1:A9)")})};
    for (const char *corpus : {"iperl_WaterWater_33225544", "elf_Hetta_01885619"}) {
        gwsim::WirelessMeter m;
        m.name = corpus;
        m.telegrams = {Wireless_Corpus(corpus).telegram};
        m.interval_ms = 300;
        s.meters.push_back(m);
    }
    Gateway gw(s, 174, 47474);
    const std::string wired_xml = dir.File("wired-scan.xml"), wireless_xml = dir.File("wireless-scan.xml");
    const Run_Result w = Run_Tool({"wired", "--gateway", gw.Ip(), "--out", wired_xml, "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    std::ofstream(dir.File("wired.json")) << w.out;
    const Run_Result r = Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1",
                                   "--channel", "1", "--duration", "3", "--out", wireless_xml, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(dir.File("wireless.json")) << r.out;

    // The spreadsheet alone: no page is written with it.
    const std::string csv = dir.File("values.csv");
    const Run_Result made = Run_Tool({"report", dir.File("wired.json"), dir.File("wireless.json"), "--csv", csv});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.out.find("Spreadsheet: " + csv), std::string::npos) << made.out;
    EXPECT_EQ(made.out.find("Installation report:"), std::string::npos) << made.out;

    std::ofstream(dir.File("read.py")) << kReader;
    const std::string read =
        "python3 " + dir.File("read.py") + " " + csv + " " + dir.File("rows.json") + " 2>" + dir.File("read.log");
    ASSERT_EQ(std::system(read.c_str()), 0) << Read_File(dir.File("read.log"));
    const nlohmann::json found = nlohmann::json::parse(Read_File(dir.File("rows.json")));
    EXPECT_TRUE(found["bom"].get<bool>());
    EXPECT_TRUE(found["crlf"].get<bool>());
    const nlohmann::json &rows = found["rows"];
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], nlohmann::json::parse(R"(["scan", "identification", "manufacturer", "medium",
        "primary_address", "state", "description", "value_text", "value", "date_time", "subunit", "storage",
        "tariff", "function"])"));
    for (const nlohmann::json &row : rows) ASSERT_EQ(row.size(), 14u) << row.dump();

    // Row for row what the scan result files hold: a row per value record (fillers left out),
    // one for a meter that was not decoded.
    std::vector<std::vector<std::string>> expected;
    for (const auto &[file, root, id] : {std::tuple{wired_xml, "SCAN_M-Bus_Wired", "Secondary_Address"},
                                         {wireless_xml, "SCAN_M-Bus_Wireless", "Address"}}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(file.c_str()));
        const std::string scan = fs::path(file).filename().string();
        for (const pugi::xml_node &node : doc.child(root).children("Node")) {
            std::string identification = node.attribute(id).value();
            identification.insert(0, 8 - identification.size(), '0');
            const std::string primary = node.attribute("Primary_Address").value();
            const bool decoded = std::string(node.attribute("Cripted").value()) != "True";
            bool any = false;
            for (const pugi::xml_node &v : node.children("Variable")) {
                if (!decoded || std::string(v.child_value("DIF")) == "$2F") continue;
                expected.push_back({scan, identification, primary, v.attribute("Type").value(), v.child_value("Unit"),
                                    v.child_value("Storage_Number"), v.child_value("Tariff"),
                                    v.child_value("Function_Field")});
                any = true;
            }
            if (!any) expected.push_back({scan, identification, primary, "", "", "", "", ""});
        }
    }
    std::vector<std::vector<std::string>> got;
    for (size_t i = 1; i < rows.size(); ++i) {
        const nlohmann::json &row = rows[i];
        got.push_back({row[0], row[1], row[4], row[6], row[10], row[11], row[12], row[13]});
    }
    EXPECT_EQ(got, expected);

    // The value text, number and date of every value as the JSON summaries give them (the
    // number in the form JSON writes it), the state in the overview's words.
    std::vector<std::vector<std::string>> json_values;
    auto add = [&](const nlohmann::json &devices) {
        for (const nlohmann::json &d : devices) {
            if (d["variables"].empty()) json_values.push_back({"", "", ""});
            for (const nlohmann::json &v : d["variables"])
                json_values.push_back({v["value_text"], v["value"].is_null() ? "" : v["value"].dump(),
                                       v["date_time"].is_null() ? "" : v["date_time"].get<std::string>()});
        }
    };
    add(Json_Of(w)["slaves"]);
    add(Json_Of(r)["meters"]);
    std::vector<std::vector<std::string>> csv_values;
    std::map<std::string, std::set<std::string>> states;  // identification -> the states its rows give
    std::map<std::string, size_t> text_rows;              // identification -> its text's row
    size_t dates = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        const nlohmann::json &row = rows[i];
        if (row[6] == "Vif in following String") text_rows[row[1]] = i - 1;
        dates += row[9] != "";
        csv_values.push_back({row[7], row[8], row[9]});
        states[row[1]].insert(row[5].get<std::string>());
    }
    using States = std::set<std::string>;
    EXPECT_EQ(states, (std::map<std::string, States>{{"00182007", States{"read out"}},
                                                     {"00011788", States{"read out"}},
                                                     {"33225544", States{"decoded"}},
                                                     {"01885619", States{"layout"}}}));
    ASSERT_EQ(csv_values.size(), json_values.size());
    ASSERT_EQ(text_rows.size(), 2u);
    EXPECT_GT(dates, 0u) << "the slaves send dates";
    // The meter's text: comma, quotes, line break and a letter outside ASCII as the meter
    // sent them, the escape control byte as the terminal shows it; a text that a spreadsheet
    // would take for a formula with an apostrophe in front.
    EXPECT_EQ(csv_values[text_rows["00182007"]],
              (std::vector<std::string>{"Kunde: M\xC3\xBCller, \"Haus 3\"\nA\\x1B[31m", "", ""}));
    EXPECT_EQ(csv_values[text_rows["00011788"]], (std::vector<std::string>{"'=SUM(A1:A9)", "", ""}));
    for (const auto &[id, row] : text_rows) csv_values[row][0] = json_values[row][0];
    EXPECT_EQ(csv_values, json_values);

    // The field quoting itself, in the file's bytes.
    const std::string bytes = Read_File(csv);
    EXPECT_NE(bytes.find(",\"Kunde: M\xC3\xBCller, \"\"Haus 3\"\"\nA\\x1B[31m\","), std::string::npos);
}

}  // namespace

#endif  // MBUS_SCAN_PATH
