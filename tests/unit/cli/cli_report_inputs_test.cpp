// mbus-scan report, its inputs and outputs: a scan given twice (the same file under another
// name, a link to it, a copy of it, a summary beside its own file) is read once and stderr
// says so; a report or spreadsheet whose folder does not exist is refused without creating
// it; a JSON summary that does not parse is told with its file, line, column and a short
// reason; no file at all is told what to give.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include "cli_support.h"

namespace {

using namespace cli_test;

// Reads the whole file in binary mode, so no line end is converted. A file that cannot be opened
// gives an empty string instead of an error, and the searches for text that must be there then
// fail.
std::string Read_File(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts occurrences that do not overlap, since each search resumes behind the last match: "aa" is
// found twice in "aaaa". The part must not be empty, because the search would then stay at one
// position and never end.
size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Each case gives the one scan by two routes and compares the report and the whole of stderr, so a
// second reading and an extra or differently worded notice both fail.
TEST(CliReportInputs, TheSameScanGivenTwiceIsReadOnce) {
    Temp_Dir dir;
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    s.slaves = {Slave("gwf", 1, {Wired_Frame("GWF-MTKcoder", 1)}),
                Slave("kam", 2, {Wired_Frame("kamstrup_multical_601", 2, 0x31415926)}),
                Slave("sen", 3, {Wired_Frame("SEN_Pollustat", 3, 0x11788)})};
    Gateway gw(s, 175);
    const std::string xml = dir.File("wired-scan.xml");
    // One run yields both inputs: the scan result file at xml and, on stdout, the JSON summary
    // that refers to it. That reference is what links the two in the cases below.
    const Run_Result w = Run_Tool({"wired", "--gateway", gw.Ip(), "--out", xml, "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    const std::string json = dir.File("wired.json");
    // The temporary stream is closed at the end of the statement, so the summary is complete on
    // disk before report reads it.
    std::ofstream(json) << w.out;
    // The copy is a separate file with equal bytes, so only its contents can reveal the
    // repetition; the link leads to the very same file.
    fs::copy_file(xml, dir.File("copy.xml"));
    fs::create_directories(dir.File("sub"));
    fs::create_symlink(xml, dir.File("sub/link.xml"));
    // A demo's summary that holds the same wired run.
    nlohmann::json demo = {{"command", "demo"}, {"wired", Json_Of(w)}};
    std::ofstream(dir.File("demo.json")) << demo.dump(2);

    // The order of the inputs matters, as the notices name them in that order. With the copy and
    // the summary, the notice names the scan file the summary refers to, not the summary.
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        std::string said;  // on stderr; empty: nothing
        bool gateway;      // a summary's facts are in the report
    } cases[] = {
        {"one file twice", {xml, xml}, "mbus-scan: " + xml + " is given twice; it is read once", false},
        {"another name of the same file",
         {xml, dir.File("sub/../wired-scan.xml")},
         "mbus-scan: " + xml + " and " + dir.File("sub/../wired-scan.xml") + " are the same file; it is read once",
         false},
        {"a link to it",
         {xml, dir.File("sub/link.xml")},
         "mbus-scan: " + xml + " and " + dir.File("sub/link.xml") + " are the same file; it is read once",
         false},
        {"a copy of it",
         {xml, dir.File("copy.xml")},
         "mbus-scan: " + dir.File("copy.xml") + " holds the same as " + xml + "; it is read once",
         false},
        {"the summary and its file", {json, xml}, "", true},
        {"a copy and the summary",
         {dir.File("copy.xml"), json},
         "mbus-scan: " + dir.File("copy.xml") + " and " + xml + " hold the same scan; it is read once",
         true},
        {"the summary twice", {json, json}, "mbus-scan: " + json + " is given twice; it is read once", true},
        {"two summaries of one run",
         {json, dir.File("demo.json")},
         "mbus-scan: " + json + " and " + dir.File("demo.json") + " both describe the scan in " + xml +
             "; it is read once, with what " + json + " says",
         true},
    };
    // Every case overwrites the same report.html. The status is asserted before the page is read,
    // so a failed run cannot pass on the page of the case before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"report"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        args.insert(args.end(), {"-o", dir.File("report.html")});
        const Run_Result made = Run_Tool(args);
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.err, c.said.empty() ? "" : c.said + "\n");
        const std::string html = Read_File(dir.File("report.html"));
        EXPECT_NE(html.find("3 slaves found"), std::string::npos);
        // The scan has three slaves, so reading it twice would give six device sections and two
        // scan rows.
        EXPECT_EQ(Count(html, "<section class=\"device\""), 3u);
        EXPECT_EQ(Count(html, "<tr class=\"scan\">"), 1u);
        // Checked in both directions: the gateway's address must appear when a summary is among
        // the inputs and must be absent when only scan result files are given.
        EXPECT_EQ(html.find(gw.Ip()) != std::string::npos, c.gateway);
    }
}

// The inputs are hand-made here: what is checked happens before any scan result file is read.
TEST(CliReportInputs, OutputsWhoseFolderIsMissingAreRefused) {
    Temp_Dir dir;
    std::ofstream(dir.File("scan.xml")) << "<SCAN_M-Bus_Wired></SCAN_M-Bus_Wired>";
    fs::create_directories(dir.File("folder"));
    // Two levels are missing, and the check below looks for the upper one, so creating even part
    // of the path is noticed.
    const std::string missing = dir.File("missing/dir");
    // The third case pairs a writable report with a refused spreadsheet: both outputs must be
    // checked before either is written. The last two cover a folder at the output's own name and a
    // regular file where a folder is needed.
    struct Case {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"-o", missing + "/r.html"},
         "mbus-scan: cannot write the report " + missing + "/r.html: there is no folder " + missing + "\n"},
        {{"--csv", missing + "/v.csv"},
         "mbus-scan: cannot write the spreadsheet " + missing + "/v.csv: there is no folder " + missing + "\n"},
        {{"-o", dir.File("r.html"), "--csv", missing + "/v.csv"},
         "mbus-scan: cannot write the spreadsheet " + missing + "/v.csv: there is no folder " + missing + "\n"},
        {{"-o", dir.File("folder")},
         "mbus-scan: cannot write the report " + dir.File("folder") + ": a folder has its name\n"},
        {{"-o", dir.File("scan.xml/r.html")},
         "mbus-scan: cannot write the report " + dir.File("scan.xml/r.html") + ": " + dir.File("scan.xml") +
             " is not a folder\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args = {"report", dir.File("scan.xml")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Run_Result r = Run_Tool(args);
        // A refused output ends with status 3, while the unusable inputs in the tests below end
        // with 2.
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, c.said);
        EXPECT_FALSE(fs::exists(dir.File("missing")));
        EXPECT_FALSE(fs::exists(dir.File("r.html"))) << "nothing is written when one output is refused";
    }
    // Beside the refusals, the same command with a folder that exists writes both.
    const Run_Result r =
        Run_Tool({"report", dir.File("scan.xml"), "-o", dir.File("r.html"), "--csv", dir.File("v.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.File("r.html")));
    EXPECT_TRUE(fs::exists(dir.File("v.csv")));
}

TEST(CliReportInputs, BrokenJsonIsToldWithFileLineColumnAndReason) {
    Temp_Dir dir;
    // Columns count from 1. In the first text the third line has two spaces, seven characters of
    // quoted name, a colon and a space, which puts the brace at 12. A text that ends early is
    // reported one past its last character: 19 characters give column 20. In the fourth, counting
    // the two bytes of the umlaut separately would give 21 instead of 20.
    struct Case {
        const char *text;
        const char *where;   // ", line L, column C"
        const char *reason;  // in the parentheses
    } cases[] = {
        {"{\n  \"command\": \"wired\",\n  \"files\": }\n", ", line 3, column 12",
         "unexpected '}' where a value should be"},
        {"{\"command\": \"wired\"", ", line 1, column 20", "the file ends where '}' should be"},
        {"{\"command\": \"wired\", \"x\": tru}", ", line 1, column 30", "a word other than true, false or null"},
        // Columns count characters, not bytes.
        {"{\"site\": \"M\xC3\xBCller\", ]", ", line 1, column 20",
         "unexpected ']' where a name in double quotes should be"},
        {"{\"a\": 1} {", ", line 1, column 10", "unexpected '{' after the end of the JSON text"},
        {"{\"a\" 1}", ", line 1, column 6", "unexpected number literal where ':' should be"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = dir.File("summary.json");
        // Each text replaces the previous one entirely, and binary mode keeps the bytes as
        // written, so lines and columns match the literals above.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const Run_Result r = Run_Tool({"report", file, "-o", dir.File("r.html")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "mbus-scan: " + file + c.where + ": not valid JSON (" + c.reason + ")\n");
        EXPECT_FALSE(fs::exists(dir.File("r.html")));
    }
}

// An output option alone does not count as an input. That message is checked by its essential
// parts, the one for an empty file word for word.
TEST(CliReportInputs, NoFileOrAnEmptyOneIsToldWhatToGive) {
    Temp_Dir dir;
    const Run_Result none = Run_Tool({"report", "-o", dir.File("r.html")});
    EXPECT_EQ(none.status, 2);
    for (const char *part : {"report needs the scans to report on", "scan result files", "JSON summaries",
                             "mbus-scan report wired-scan.xml wireless.json"})
        EXPECT_NE(none.err.find(part), std::string::npos) << part << "\n" << none.err;
    // The file holds a space and a line break, so empty here includes a file with nothing but
    // white space.
    std::ofstream(dir.File("empty.json")) << " \n";
    const Run_Result empty = Run_Tool({"report", dir.File("empty.json"), "-o", dir.File("r.html")});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err,
              "mbus-scan: " + dir.File("empty.json") + " is empty: neither a scan result file nor a JSON summary\n");
    // Both runs name this output, so the one check covers them both.
    EXPECT_FALSE(fs::exists(dir.File("r.html")));
}

}  // namespace

#endif  // MBUS_SCAN_PATH
