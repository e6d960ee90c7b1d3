// mbus-scan report, rendered in a real browser: the scan result files and JSON summaries of a
// wired scan and a reception against the simulated gateway become one page, which headless
// Chromium loads from the file alone. The rendered page holds one value row per value record
// of every slave and meter in the files and one chart bar per radio meter, and a screenshot
// of it is kept under the build tree.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <cstdlib>
#include <functional>
#include <map>

#include "cli_support.h"

namespace {

using namespace cli_test;

size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The browser the report is checked in; empty when this machine has none.
std::string Find_Chromium() {
    for (const char *name : {"chromium", "chromium-browser"}) {
        const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) return name;
    }
    return {};
}

// Headless, offline and without the first-run machinery; a profile of the test's own. The
// sandbox needs a user that is not root.
std::string Chromium_Command(const std::string &browser, const Temp_Dir &dir) {
    std::string command = browser +
                          " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --user-data-dir=" +
                          dir.File("chromium-profile");
    if (geteuid() == 0) command += " --no-sandbox";
    return command;
}

std::string Read_File(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Value rows per slave or meter, by the data-id of its section in the page.
std::map<std::string, size_t> Rows_By_Device(const std::string &dom) {
    std::map<std::string, size_t> rows;
    const std::string open = "<section class=\"device\"";
    for (size_t at = dom.find(open); at != std::string::npos;) {
        const size_t next = dom.find(open, at + open.size());
        const std::string section = dom.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const size_t id = section.find("data-id=\"");
        if (id != std::string::npos) {
            const size_t start = id + 9;
            rows[section.substr(start, section.find('"', start) - start)] = Count(section, "<tr class=\"value\"");
        }
        at = next;
    }
    return rows;
}

// Value records per Node of a scan result file, by its identification number; 0x2F filler
// records are no values.
std::map<std::string, size_t> Values_By_Node(const std::string &path, const char *root, const char *id_attribute) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(path.c_str())) << path;
    std::map<std::string, size_t> values;
    for (const pugi::xml_node &node : doc.child(root).children("Node")) {
        std::string id = node.attribute(id_attribute).value();
        if (id.size() < 8) id.insert(0, 8 - id.size(), '0');
        size_t n = 0;
        for (const pugi::xml_node &v : node.children("Variable")) n += std::string(v.child_value("DIF")) != "$2F";
        values[id] = n;
    }
    return values;
}

TEST(CliReport, RendersInChromiumWithARowPerValueAndABarPerMeter) {
    Temp_Dir dir;
    gwsim::Scenario wired;
    wired.no_slave_text_for_empty = true;
    wired.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)}),
                    Slave("kam", 2, {Wired_Frame("kamstrup_multical_601", 2, 0x31415926)})};
    Gateway wired_gw(wired, 142);
    const std::string wired_xml = dir.File("wired.xml"), wireless_xml = dir.File("wireless.xml");
    const Run_Result w = Run_Tool({"wired", "--gateway", wired_gw.Ip(), "--out", wired_xml, "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    std::ofstream(dir.File("wired.json")) << w.out;

    gwsim::Scenario radio;
    for (const char *corpus : {"iperl_WaterWater_33225544", "elf_Hetta_01885619"}) {
        gwsim::WirelessMeter m;
        m.name = corpus;
        m.telegrams = {Wireless_Corpus(corpus).telegram};
        m.interval_ms = 300;
        m.rssi_dbm = radio.meters.empty() ? -61 : -88;
        radio.meters.push_back(m);
    }
    Gateway radio_gw(radio, 143, 47443);
    const Run_Result r =
        Run_Tool({"wireless", "--gateway", radio_gw.Ip(), "--port", std::to_string(radio_gw.Port()), "--mode", "1",
                  "--channel", "1", "--duration", "3", "--out", wireless_xml, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(dir.File("wireless.json")) << r.out;

    const std::string page = dir.File("report.html");
    const Run_Result made = Run_Tool({"report", dir.File("wired.json"), dir.File("wireless.json"), "-o", page});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string html = Read_File(page);
    // Self-contained: nothing to fetch (the SVG namespace is a name, not a fetch).
    for (const char *fetch : {"src=", "href=", "url(", "@import", "<script"})
        EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;

    const std::string browser = Find_Chromium();
    if (browser.empty()) GTEST_SKIP() << "chromium is not installed here: the report is not rendered (CI installs it)";
    const std::string base = Chromium_Command(browser, dir);
    const std::string dom_file = dir.File("dom.html");
    ASSERT_EQ(
        std::system((base + " --dump-dom file://" + page + " >" + dom_file + " 2>" + dir.File("dom.log")).c_str()), 0)
        << Read_File(dir.File("dom.log"));
    const std::string dom = Read_File(dom_file);
    ASSERT_NE(dom.find("M-Bus installation report"), std::string::npos) << dom.substr(0, 400);

    // Every slave and meter of the files, with its value rows; a bar per radio meter.
    std::map<std::string, size_t> expected = Values_By_Node(wired_xml, "SCAN_M-Bus_Wired", "Secondary_Address");
    const auto radio_values = Values_By_Node(wireless_xml, "SCAN_M-Bus_Wireless", "Address");
    ASSERT_EQ(radio_values.size(), 2u);
    for (const auto &[id, n] : radio_values) expected[id] = n;
    EXPECT_EQ(Rows_By_Device(dom), expected);
    EXPECT_EQ(Count(dom, "<rect class=\"bar\""), radio_values.size());
    EXPECT_NE(dom.find("2 slaves found"), std::string::npos);
    EXPECT_NE(dom.find("2 meters heard, 1 of them decoded"), std::string::npos);
    EXPECT_NE(dom.find(radio_gw.Ip()), std::string::npos) << "the gateway of the reception";
    EXPECT_NE(dom.find("-88 dBm"), std::string::npos);

    // The screenshot, kept for the CI run's artifacts.
    fs::create_directories(KORVEX_ARTIFACT_DIR);
    const std::string shot = std::string(KORVEX_ARTIFACT_DIR) + "/report.png";
    fs::remove(shot);
    ASSERT_EQ(std::system((base + " --window-size=1200,2000 --screenshot=" + shot + " file://" + page + " >" +
                           dir.File("shot.log") + " 2>&1")
                              .c_str()),
              0)
        << Read_File(dir.File("shot.log"));
    const std::string png = Read_File(shot);
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

// The JSON summary of a demo whose reception never ran (Ctrl-C during the wired scan), with
// the field names the scans print: the report holds the wired scan and says there was no
// reception instead of counting one that heard nothing. A summary that names no scan result
// file is refused as a command-line mistake.
TEST(CliReport, DemoSummaryWithoutReceptionGivesTheWiredScanAlone) {
    Temp_Dir dir;
    gwsim::Scenario wired;
    wired.no_slave_text_for_empty = true;
    wired.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)})};
    Gateway gw(wired, 144);
    const std::string wired_xml = dir.File("wired-scan.xml");
    const Run_Result w = Run_Tool({"wired", "--gateway", gw.Ip(), "--out", wired_xml, "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    const nlohmann::json wired_json = Json_Of(w);
    ASSERT_EQ(wired_json["files"]["scan"], wired_xml);

    nlohmann::json demo;
    demo["command"] = "demo";
    demo["gateway"] = gw.Ip();
    demo["exit_status"] = 130;
    demo["wired"] = wired_json;
    demo["wireless"] = {{"result", "not run"}, {"message", "stopped with Ctrl-C before it"}};
    std::ofstream(dir.File("demo.json")) << demo.dump(2);

    const std::string page = dir.File("report.html");
    const Run_Result made = Run_Tool({"report", dir.File("demo.json"), "-o", page});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string html = Read_File(page);
    EXPECT_EQ(Rows_By_Device(html), Values_By_Node(wired_xml, "SCAN_M-Bus_Wired", "Secondary_Address"));
    EXPECT_NE(html.find("1 slave found"), std::string::npos);
    EXPECT_NE(html.find("no reception"), std::string::npos);
    EXPECT_EQ(html.find("0 meters heard"), std::string::npos);
    EXPECT_EQ(html.find("<rect class=\"bar\""), std::string::npos);
    EXPECT_NE(html.find(gw.Ip()), std::string::npos) << "the gateway of the wired scan";

    demo.erase("wired");
    std::ofstream(dir.File("nothing.json")) << demo.dump(2);
    const Run_Result refused = Run_Tool({"report", dir.File("nothing.json"), "-o", dir.File("none.html")});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("names no scan result file"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir.File("none.html")));
}

// The page tells each slave's read-out and each meter's state in the library's words, and a
// banner at its top for a scan that was cut short or a gateway that was not switched back,
// from the summaries' "outcome" and "diagnosis"; summaries of older versions, without them,
// still load, with neither.
TEST(CliReport, BannersAndStatesComeFromTheSummariesOutcomeAndDiagnosis) {
    Temp_Dir dir;
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)})};
    for (const char *corpus : {"iperl_WaterWater_33225544", "elf_Hetta_01885619"}) {
        gwsim::WirelessMeter m;
        m.name = corpus;
        m.telegrams = {Wireless_Corpus(corpus).telegram};
        m.interval_ms = 300;
        s.meters.push_back(m);
    }
    Gateway gw(s, 150, 47450);
    const Run_Result w = Run_Tool({"wired", "--gateway", gw.Ip(), "--out", dir.File("wired-scan.xml"), "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    const Run_Result r =
        Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1", "--channel",
                  "1", "--duration", "2", "--out", dir.File("wireless-scan.xml"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string layout = "not decoded: CI 0x72 not encrypted, but its data block does not start with 2F 2F";
    const std::string restore = "The gateway at " + gw.Ip() + " did not confirm leaving ";
    struct Case {
        const char *name;
        std::function<void(nlohmann::json &wired, nlohmann::json &wireless)> change;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"as the scans ended",
         {},
         {"<p class=\"state\">Read-out: read out completely (1 telegram)</p>",
          "<p class=\"state\">decoded (2 records)</p>", "<p class=\"state state-bad\">" + layout},
         {"class=\"banner\"", "Not decoded."}},
        {"wired scan aborted",
         [](nlohmann::json &wired, nlohmann::json &) {
             wired["outcome"]["ended"] = "aborted";
             wired["outcome"]["text"] = "aborted by the host";
         },
         {"data-banner=\"ended\" data-kind=\"wired\">The wired scan (wired-scan.xml) was cut short: aborted by the "
          "host."},
         {"data-banner=\"restore\"", "data-banner=\"ended\" data-kind=\"wireless\""}},
        {"reception whose set-up failed",
         [](nlohmann::json &, nlohmann::json &wireless) {
             wireless["outcome"]["ended"] = "radio_setup_failed";
             wireless["outcome"]["text"] = "the radio module's set-up failed at exchange 4 (state 104): answer 45 52";
         },
         {"The reception (wireless-scan.xml) was cut short: the radio module&#39;s set-up failed at exchange 4"},
         {"data-banner=\"restore\"", "data-banner=\"ended\" data-kind=\"wired\""}},
        {"gateway not switched back",
         [](nlohmann::json &wired, nlohmann::json &) {
             wired["outcome"]["gateway_restored"] = false;
             wired["outcome"]["restore_attempts"] = 3;
         },
         {restore + "analyzer mode after 3 attempts: it may still be in analyzer mode and not serve its installation. "
                    "Restart it, or run mbus-scan wired again to switch it back."},
         {"data-banner=\"ended\"", "configuration mode after"}},
        {"no switch back tried (nothing reached the gateway)",
         [](nlohmann::json &, nlohmann::json &wireless) {
             wireless["outcome"]["ended"] = "stopped";
             wireless["outcome"]["gateway_restored"] = false;
             wireless["outcome"]["restore_attempts"] = 0;
         },
         {},
         {"class=\"banner\""}},
        {"reception stopped with Ctrl-C before its time was up",
         [](nlohmann::json &, nlohmann::json &wireless) {
             wireless["result"] = "stopped";
             wireless["exit_status"] = 130;
             wireless["message"] = "stopped with Ctrl-C; the files hold the meters heard until then";
             wireless["outcome"]["ended"] = "stopped";
         },
         {"data-banner=\"ended\" data-kind=\"wireless\">The reception (wireless-scan.xml) was cut short: stopped "
          "with Ctrl-C; the files hold the meters heard until then."},
         {"data-banner=\"restore\"", "data-banner=\"ended\" data-kind=\"wired\""}},
        {"reception without a duration, ended with Ctrl-C as usual",
         [](nlohmann::json &, nlohmann::json &wireless) {
             wireless["result"] = "stopped";
             wireless["exit_status"] = 0;
             wireless["message"] = "";
         },
         {},
         {"class=\"banner\""}},
        {"summaries of an older version",
         [](nlohmann::json &wired, nlohmann::json &wireless) {
             wired.erase("outcome");
             wireless.erase("outcome");
             for (auto &slave : wired["slaves"]) slave.erase("diagnosis");
             for (auto &meter : wireless["meters"]) meter.erase("diagnosis");
         },
         {"<p class=\"state state-bad\">Not decoded.</p>", "2 meters heard, 1 of them decoded"},
         {"class=\"banner\"", "Read-out:", layout}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json wired = Json_Of(w), wireless = Json_Of(r);
        if (c.change) c.change(wired, wireless);
        std::ofstream(dir.File("wired.json")) << wired.dump();
        std::ofstream(dir.File("wireless.json")) << wireless.dump();
        const std::string page = dir.File("report.html");
        const Run_Result made = Run_Tool({"report", dir.File("wired.json"), dir.File("wireless.json"), "-o", page});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string html = Read_File(page);
        for (const std::string &text : c.present) EXPECT_NE(html.find(text), std::string::npos) << text;
        for (const std::string &text : c.absent) EXPECT_EQ(html.find(text), std::string::npos) << text;
        // Banners stand at the top, before the summary.
        if (html.find("class=\"banner\"") != std::string::npos) {
            EXPECT_LT(html.find("class=\"banner\""), html.find("<h2>Summary</h2>"));
        }
    }
}

// A corpus frame with one more record: a plain-text unit (VIF 0x7C) and an ASCII string of
// the meter's, as a meter sends a customer text; `latin1` is the string as the meter sends it.
Bytes With_Text_Record(Bytes frame, const std::string &unit, const std::string &latin1) {
    Bytes record = {0x0D, 0x7C, static_cast<uint8_t>(unit.size())};
    for (auto c = unit.rbegin(); c != unit.rend(); ++c) record.push_back(static_cast<uint8_t>(*c));
    record.push_back(static_cast<uint8_t>(latin1.size()));
    for (const char c : latin1) record.push_back(static_cast<uint8_t>(c));
    frame.insert(frame.end() - 2, record.begin(), record.end());
    gwsim::Fix_Long_Frame(frame);
    return frame;
}

// The cells of each row of a class in the page, in order.
std::vector<std::vector<std::string>> Rows_Of(const std::string &html, const std::string &row_class) {
    std::vector<std::vector<std::string>> rows;
    const std::string open = "<tr class=\"" + row_class + "\"";
    for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
        const size_t end = html.find("</tr>", at);
        std::vector<std::string> cells;
        for (size_t td = html.find("<td", at); td != std::string::npos && td < end; td = html.find("<td", td + 1)) {
            const size_t start = html.find('>', td) + 1;
            cells.push_back(html.substr(start, html.find("</td>", start) - start));
        }
        rows.push_back(cells);
    }
    return rows;
}

// The overview first, a row per slave and meter with the library's state; the value tables
// with subunit, storage and tariff in columns of their own and the function only where it is
// not the instantaneous value, explained once; a meter's text with control bytes as escapes.
TEST(CliReport, OverviewFirstThenValuesInNamedColumns) {
    Temp_Dir dir;
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    const std::string text = "Kunde: M\xFCller, \"Haus 3\"\nA\x1B[31m\x85";  // Latin-1, as the meter sends it
    s.slaves = {Slave("gwf", 1, {With_Text_Record(Wired_Frame("GWF-MTKcoder", 1), "txt", text)}),
                Slave("sen", 2, {Wired_Frame("SEN_Pollustat", 2, 0x11788)})};
    int rssi = -61;
    for (const char *corpus : {"iperl_WaterWater_33225544", "elf_Hetta_01885619"}) {
        gwsim::WirelessMeter m;
        m.name = corpus;
        m.telegrams = {Wireless_Corpus(corpus).telegram};
        m.interval_ms = 300;
        m.rssi_dbm = rssi;
        rssi = -92;
        s.meters.push_back(m);
    }
    Gateway gw(s, 172, 47472);
    const std::string wired_xml = dir.File("wired-scan.xml"), wireless_xml = dir.File("wireless-scan.xml");
    const Run_Result w = Run_Tool({"wired", "--gateway", gw.Ip(), "--out", wired_xml, "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    std::ofstream(dir.File("wired.json")) << w.out;
    const Run_Result r = Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1",
                                   "--channel", "1", "--duration", "3", "--key",
                                   "33225544=000102030405060708090A0B0C0D0E0F", "--out", wireless_xml, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(dir.File("wireless.json")) << r.out;
    const nlohmann::json radio = Json_Of(r);
    ASSERT_EQ(radio["meters"].size(), 2u);

    const std::string page = dir.File("report.html");
    const Run_Result made = Run_Tool({"report", dir.File("wired.json"), dir.File("wireless.json"), "-o", page});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string html = Read_File(page);

    // Summary, overview, legend, then the devices.
    const size_t overview = html.find("<table class=\"overview\">");
    ASSERT_NE(overview, std::string::npos);
    EXPECT_LT(html.find("<h2>Summary</h2>"), overview);
    EXPECT_LT(overview, html.find("<dl class=\"legend\">"));
    EXPECT_LT(html.find("<dl class=\"legend\">"), html.find("<section class=\"device\""));
    EXPECT_EQ(Count(html, "<dl class=\"legend\">"), 1u);

    // One overview row per device: identification, manufacturer, medium, primary address,
    // state, telegrams, last heard, signal, key.
    const auto rows = Rows_Of(html, "device-row");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto &row : rows) ASSERT_EQ(row.size(), 9u);
    // The slaves in the order the search found them.
    std::map<std::string, std::vector<std::string>> wired_rows;
    for (size_t i = 0; i < 2; ++i)
        wired_rows[rows[i][0]] = {rows[i][1], rows[i][3], rows[i][4], rows[i][5], rows[i][6], rows[i][7], rows[i][8]};
    const std::vector<std::string> dashes(4, "&ndash;");
    auto wired_row = [&](const char *manufacturer, const char *primary) {
        std::vector<std::string> row = {manufacturer, primary, "read out"};
        row.insert(row.end(), dashes.begin(), dashes.end());
        return row;
    };
    EXPECT_EQ(wired_rows, (std::map<std::string, std::vector<std::string>>{{"00182007", wired_row("GWF", "1")},
                                                                           {"00011788", wired_row("SEN", "2")}}));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json &m = radio["meters"][i];
        std::string last_heard = m["last_heard"];
        last_heard[10] = ' ';
        const std::vector<std::string> expected = {m["identification"],
                                                   m["manufacturer"],
                                                   "&ndash;",
                                                   i == 0 ? "decoded" : "layout",
                                                   std::to_string(m["telegrams"].get<int>()),
                                                   last_heard,
                                                   std::to_string(m["rssi_dbm"].get<int>()) + " dBm",
                                                   m["key"]["given"].get<bool>() ? "given" : "not given"};
        const auto &row = rows[2 + i];
        EXPECT_EQ((std::vector<std::string>{row[0], row[1], row[3], row[4], row[5], row[6], row[7], row[8]}), expected);
    }
    EXPECT_EQ(rows[2][8], "given") << "the key handed in for 33225544";
    EXPECT_NE(html.find("<td class=\"state-bad wrap\">layout</td>"), std::string::npos);

    // The value tables: named columns; the function only where it is not the instantaneous
    // value (DIF bits 4 and 5), in the library's words.
    EXPECT_NE(html.find("<thead><tr><th>Description</th><th>Value</th><th>Subunit</th><th>Storage</th>"
                        "<th>Tariff</th><th>Function</th></tr></thead>"),
              std::string::npos);
    for (const char *gone : {"Unit / storage / tariff", "(U0S0T0)", "Istantaneous value"})
        EXPECT_EQ(html.find(gone), std::string::npos) << gone;
    std::vector<std::vector<std::string>> expected_values;
    size_t not_instantaneous = 0;
    for (const auto &[file, root] : {std::pair{wired_xml, "SCAN_M-Bus_Wired"}, {wireless_xml, "SCAN_M-Bus_Wireless"}}) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file(file.c_str()));
        for (const pugi::xml_node &node : doc.child(root).children("Node")) {
            if (std::string(node.attribute("Cripted").value()) == "True") continue;
            for (const pugi::xml_node &v : node.children("Variable")) {
                const std::string dif = v.child_value("DIF");
                if (dif == "$2F") continue;
                const bool instantaneous = (std::stoi(dif.substr(1), nullptr, 16) & 0x30) == 0;
                not_instantaneous += !instantaneous;
                expected_values.push_back({v.child_value("Unit"), v.child_value("Storage_Number"),
                                           v.child_value("Tariff"),
                                           instantaneous ? "" : v.child_value("Function_Field")});
            }
        }
    }
    EXPECT_GT(not_instantaneous, 0u) << "the slaves have values other than instantaneous ones";
    std::vector<std::vector<std::string>> shown_values;
    for (const auto &row : Rows_Of(html, "value")) {
        ASSERT_EQ(row.size(), 6u);
        shown_values.push_back({row[2], row[3], row[4], row[5]});
    }
    EXPECT_EQ(shown_values, expected_values);

    // The meter's text: its control bytes as escapes, neither raw nor as control pictures.
    EXPECT_NE(html.find("<td class=\"num\">Kunde: M\xC3\xBCller, &quot;Haus 3&quot;\\x0AA\\x1B[31m\\x85</td>"),
              std::string::npos);
    EXPECT_EQ(html.find('\x1B'), std::string::npos);
    EXPECT_EQ(html.find("\xE2\x90\x9B"), std::string::npos) << "the control picture of ESC";
}

// A reception stopped with Ctrl-C before its time was up: the report of its summary says at
// the top that it was cut short.
TEST(CliReport, ReceptionStoppedWithCtrlCGetsABanner) {
    Temp_Dir dir;
    gwsim::Scenario s;
    gwsim::WirelessMeter m;
    m.name = "iperl_WaterWater_33225544";
    m.telegrams = {Wireless_Corpus(m.name).telegram};
    m.interval_ms = 300;
    s.meters.push_back(m);
    Gateway gw(s, 173, 47473);
    const Run_Result r =
        Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1", "--channel",
                  "1", "--duration", "60", "--out", dir.File("wireless-scan.xml"), "--json"},
                 [](const std::string &out, const std::string &err) {
                     return (out + err).find("33225544") != std::string::npos;
                 });
    ASSERT_EQ(r.status, 130) << r.err;
    std::ofstream(dir.File("wireless.json")) << r.out;
    const Run_Result made = Run_Tool({"report", dir.File("wireless.json"), "-o", dir.File("report.html")});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string html = Read_File(dir.File("report.html"));
    const size_t banner = html.find(
        "<div class=\"banner\" data-banner=\"ended\" data-kind=\"wireless\">The reception "
        "(wireless-scan.xml) was cut short: stopped with Ctrl-C");
    ASSERT_NE(banner, std::string::npos) << html.substr(0, 3000);
    EXPECT_LT(banner, html.find("<h2>Summary</h2>"));
}

}  // namespace

#endif  // MBUS_SCAN_PATH
