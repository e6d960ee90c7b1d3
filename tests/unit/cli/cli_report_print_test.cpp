// mbus-scan report, printed: headless Chromium prints the page of a real wired scan and
// reception to PDF on A4 and on Letter, and the PDF is read back. The first page holds the
// summary and the overview (a small installation's first slave too: no page left nearly
// blank), every device heading stands on the page of its first value row, the chart stays
// whole, and the margins carry the site, the date and "Page N of M".
//
// Where a thing lies is found without a PDF library: a copy of the page gets tiny links at
// the places to check, and each link becomes an annotation of the PDF page it is printed
// on. The page header and numbers are text in the page's drawing, which only pdftotext
// (poppler-utils) reads; that check is skipped without it.
//
// Needs chromium (Debian: chromium; the fonts come with it) and, for the header check,
// poppler-utils. Each is skipped with a message where it is missing.
#include <gtest/gtest.h>

#ifdef MBUS_SCAN_PATH

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "cli_support.h"

namespace {

using namespace cli_test;

std::string Read_File(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Have(const char *program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Chromium() {
    for (const char *name : {"chromium", "chromium-browser"})
        if (Have(name)) return name;
    return {};
}

// Headless, offline, without the browser's own header and footer (the page brings its own),
// with a profile of the test's own. The sandbox needs a user that is not root.
bool Print_To_Pdf(const std::string &browser, const Temp_Dir &dir, const std::string &html, const std::string &pdf) {
    std::string command = browser +
                          " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --no-pdf-header-footer --user-data-dir=" +
                          dir.File("chromium-profile") + " --print-to-pdf=" + pdf + " file://" + html + " >" +
                          dir.File("print.log") + " 2>&1";
    if (geteuid() == 0) command.insert(browser.size(), " --no-sandbox");
    return std::system(command.c_str()) == 0 && fs::exists(pdf);
}

// ---- the PDF as Chromium writes it: plain object dictionaries, streams compressed ----------

// Where a mark is printed: its page (from 1) and the height of its link on the page, in
// points from the page's foot.
struct Place {
    int page = 0;
    double y = 0;
};

struct Pdf {
    std::vector<std::string> page_objects;            // the leaves of the page tree, in order
    std::map<std::string, std::vector<Place>> marks;  // link target -> where it is printed
    std::map<int, std::string> objects;               // number -> text up to its stream
    std::string media_box;                            // of the first page
};

std::string Object_Text(const std::string &pdf, size_t start) {
    const size_t end = pdf.find("endobj", start);
    const size_t stream = pdf.find("stream", start);
    return pdf.substr(start, std::min(end, stream) - start);
}

std::vector<int> References(const std::string &list) {
    std::vector<int> refs;
    static const std::regex ref(R"((\d+) 0 R)");
    for (std::sregex_iterator it(list.begin(), list.end(), ref), end; it != end; ++it)
        refs.push_back(std::stoi((*it)[1]));
    return refs;
}

std::string Array_After(const std::string &dict, const std::string &key) {
    const size_t at = dict.find(key);
    if (at == std::string::npos) return {};
    const size_t open = dict.find('[', at), close = dict.find(']', at);
    return open == std::string::npos || close == std::string::npos ? std::string() : dict.substr(open, close - open);
}

Pdf Read_Pdf(const std::string &path) {
    const std::string bytes = Read_File(path);
    Pdf pdf;
    static const std::regex header(R"((^|\n)(\d+) 0 obj\b)");
    for (std::sregex_iterator it(bytes.begin(), bytes.end(), header), end; it != end; ++it)
        pdf.objects[std::stoi((*it)[2])] = Object_Text(bytes, static_cast<size_t>(it->position() + it->length()));
    int root = -1;
    for (const auto &[number, text] : pdf.objects)
        if (text.find("/Type /Catalog") != std::string::npos) {
            static const std::regex pages(R"(/Pages (\d+) 0 R)");
            std::smatch m;
            if (std::regex_search(text, m, pages)) root = std::stoi(m[1]);
        }
    std::function<void(int)> walk = [&](int number) {
        const std::string &node = pdf.objects[number];
        if (node.find("/Kids") != std::string::npos) {
            for (int kid : References(Array_After(node, "/Kids"))) walk(kid);
            return;
        }
        pdf.page_objects.push_back(node);
    };
    if (root >= 0) walk(root);
    static const std::regex uri(R"(/URI \(https://mark\.invalid/([^)]*)\))");
    static const std::regex rect(R"(/Rect \[([-0-9.]+) ([-0-9.]+))");
    for (size_t page = 0; page < pdf.page_objects.size(); ++page) {
        for (int annot : References(Array_After(pdf.page_objects[page], "/Annots"))) {
            std::smatch m, r;
            const std::string &text = pdf.objects[annot];
            if (!std::regex_search(text, m, uri)) continue;
            Place place{static_cast<int>(page) + 1, 0};
            if (std::regex_search(text, r, rect)) place.y = std::stod(r[2]);
            pdf.marks[m[1]].push_back(place);
        }
    }
    if (!pdf.page_objects.empty()) {
        static const std::regex box(R"(/MediaBox \[([^\]]*)\])");
        std::smatch m;
        if (std::regex_search(pdf.page_objects[0], m, box)) pdf.media_box = m[1];
    }
    return pdf;
}

// The first page a mark is on; 0 when it is on none.
int Page_Of(const Pdf &pdf, const std::string &mark) {
    const auto it = pdf.marks.find(mark);
    return it == pdf.marks.end() || it->second.empty() ? 0 : it->second.front().page;
}

// The lowest mark on a page: how far down its content reaches, in points from the foot.
double Lowest_Mark(const Pdf &pdf, int page) {
    double lowest = 1e9;
    for (const auto &[name, places] : pdf.marks)
        for (const Place &p : places)
            if (p.page == page) lowest = std::min(lowest, p.y);
    return lowest;
}

// ---- marks in a copy of the page --------------------------------------------------------------

std::string Mark(const std::string &name) { return "<a href=\"https://mark.invalid/" + name + "\">&#183;</a>"; }

// After the summary's two tables, at the overview's heading, in each of its rows (overview-N)
// and after the legend under it, in every device heading (head-N) and in the first value row
// of that device (row-N), in the chart's heading and under its drawing.
std::string Marked_Copy(std::string html, size_t &devices) {
    auto insert_after = [&](const std::string &what, size_t from, const std::string &mark) {
        const size_t at = html.find(what, from);
        if (at == std::string::npos) return std::string::npos;
        html.insert(at + what.size(), mark);
        return at + what.size() + mark.size();
    };
    const size_t summary = html.find("<h2>Summary</h2>");
    const size_t scans = html.find("<table class=\"scans\">", summary);
    insert_after("</table>", scans, Mark("summary-end"));
    insert_after("<h2>Overview</h2>", 0, Mark("overview"));
    size_t overview_rows = 0;
    for (size_t at = html.find("<tr class=\"device-row\""); at != std::string::npos;
         at = html.find("<tr class=\"device-row\"", at + 1))
        insert_after("<td>", at, Mark("overview-" + std::to_string(overview_rows++)));
    insert_after("</dl>", html.find("<dl class=\"legend\">"), Mark("legend-end"));
    devices = 0;
    for (size_t at = html.find("<section class=\"device\""); at != std::string::npos;
         at = html.find("<section class=\"device\"", at + 1)) {
        const size_t end = html.find("</section>", at);
        const size_t row = html.find("<tr class=\"value\"><td>", at);
        if (row != std::string::npos && row < end)
            insert_after("<tr class=\"value\"><td>", at, Mark("row-" + std::to_string(devices)));
        insert_after("<h3>", at, Mark("head-" + std::to_string(devices)));
        ++devices;
    }
    const size_t chart = html.find("<figure class=\"chart\">");
    if (chart != std::string::npos) {
        insert_after("<h3>", chart, Mark("chart-head"));
        insert_after("</svg>", chart, Mark("chart-end"));
    }
    return html;
}

// ---- the installations ------------------------------------------------------------------------

struct Installation {
    const char *name;
    std::vector<std::pair<const char *, uint32_t>> slaves;  // corpus frame, identification
    std::vector<const char *> meters;                       // corpus telegrams
};

const Installation kSmall = {"small",
                             {{"GWF-MTKcoder", 0}, {"EFE_Engelmann-WaterStar", 0x12340001}},
                             {"iperl_WaterWater_33225544", "elf_Hetta_01885619"}};
const Installation kLarge = {"large",
                             {{"kamstrup_multical_601", 0x10000001},
                              {"SEN_Pollustat", 0x10000002},
                              {"landis+gyr_ultraheat_t230", 0x10000003},
                              {"EMU_EMU-Professional-375-M-Bus", 0x10000004},
                              {"sontex_supercal_531_telegram1", 0x10000005},
                              {"engelmann_sensostar2c", 0x10000006},
                              {"ELS_Elster-F96-Plus", 0x10000007},
                              {"amt_calec_mb", 0x10000008},
                              {"itron_cf_55", 0x10000009},
                              {"abb_delta", 0x10000010}},
                             {"iperl_WaterWater_33225544", "amiplus_MyElectricity1_10101010", "caltose_Caltos_80081991",
                              "multical21_MyTapWater_76348799", "hydrocalm4_testm4_05171338", "elf_Hetta_01885619"}};

// A wired scan and a reception of the installation against the simulated gateway on
// 127.0.0.<octet>, their JSON summaries in the folder; the two summaries' paths.
std::vector<std::string> Scan(const Installation &inst, int octet, const Temp_Dir &dir) {
    gwsim::Scenario s;
    s.no_slave_text_for_empty = true;
    int primary = 1;
    for (const auto &[frame, id] : inst.slaves) {
        s.slaves.push_back(Slave(frame, primary, {Wired_Frame(frame, static_cast<uint8_t>(primary), id)}));
        ++primary;
    }
    int rssi = -55;
    for (const char *corpus : inst.meters) {
        gwsim::WirelessMeter m;
        m.name = corpus;
        m.telegrams = {Wireless_Corpus(corpus).telegram};
        m.interval_ms = 300;
        m.rssi_dbm = rssi;
        rssi -= 8;
        s.meters.push_back(m);
    }
    const uint16_t port = static_cast<uint16_t>(47400 + octet);
    Gateway gw(s, octet, port);
    const Run_Result w = Run_Tool({"wired", "--gateway", gw.Ip(), "--out", dir.File("wired-scan.xml"), "--json"});
    EXPECT_EQ(w.status, 0) << w.err;
    std::ofstream(dir.File("wired.json")) << w.out;
    const Run_Result r =
        Run_Tool({"wireless", "--gateway", gw.Ip(), "--port", std::to_string(gw.Port()), "--mode", "1", "--channel", "1",
                  "--duration", "3", "--out", dir.File("wireless-scan.xml"), "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::ofstream(dir.File("wireless.json")) << r.out;
    return {dir.File("wired.json"), dir.File("wireless.json")};
}

struct Paper {
    const char *option;
    double width, height;  // points
};
constexpr Paper kPapers[] = {{"a4", 595.0, 842.0}, {"letter", 612.0, 792.0}};

void Expect_Paper(const std::string &media_box, const Paper &paper) {
    std::istringstream box(media_box);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    box >> x0 >> y0 >> x1 >> y1;
    EXPECT_NEAR(x1 - x0, paper.width, 2.0) << media_box;
    EXPECT_NEAR(y1 - y0, paper.height, 2.0) << media_box;
}

TEST(CliReportPrint, PrintsOnA4AndLetterWithHeadingsKeptWithTheirTables) {
    const std::string browser = Chromium();
    if (browser.empty())
        GTEST_SKIP() << "chromium is not installed: the print layout is not checked (Debian package: chromium)";
    for (const auto &[inst, octet] : {std::pair{&kSmall, 176}, {&kLarge, 177}}) {
        SCOPED_TRACE(inst->name);
        Temp_Dir dir;
        const std::vector<std::string> summaries = Scan(*inst, octet, dir);
        for (const Paper &paper : kPapers) {
            SCOPED_TRACE(paper.option);
            const std::string page = dir.File(std::string("report-") + paper.option + ".html");
            const Run_Result made = Run_Tool({"report", summaries[0], summaries[1], "--site", "Block C, Hof 4",
                                              "--paper", paper.option, "-o", page});
            ASSERT_EQ(made.status, 0) << made.err;
            size_t devices = 0;
            const std::string marked_page = dir.File("marked.html");
            std::ofstream(marked_page) << Marked_Copy(Read_File(page), devices);
            ASSERT_EQ(devices, inst->slaves.size() + inst->meters.size());

            const std::string pdf_path = dir.File(std::string("report-") + paper.option + ".pdf");
            ASSERT_TRUE(Print_To_Pdf(browser, dir, marked_page, pdf_path)) << Read_File(dir.File("print.log"));
            const Pdf pdf = Read_Pdf(pdf_path);
            ASSERT_FALSE(pdf.page_objects.empty());
            Expect_Paper(pdf.media_box, paper);

            // The summary and the start of the overview on the first page, which is not left
            // nearly empty: what it holds reaches below 40 % of its height. A small
            // installation's overview and legend fit on it, and its devices follow at once.
            EXPECT_EQ(Page_Of(pdf, "summary-end"), 1);
            EXPECT_EQ(Page_Of(pdf, "overview"), 1);
            EXPECT_EQ(Page_Of(pdf, "overview-0"), 1);
            EXPECT_LT(Lowest_Mark(pdf, 1), 0.4 * paper.height);
            if (inst == &kSmall) {
                EXPECT_EQ(Page_Of(pdf, "legend-end"), 1);
                EXPECT_LE(Page_Of(pdf, "head-0"), 2);
                EXPECT_LE(pdf.page_objects.size(), 3u);
            } else {
                EXPECT_GE(pdf.page_objects.size(), 3u) << "the large installation fills pages";
            }
            // Each heading with its first value row, the chart in one piece.
            for (size_t i = 0; i < devices; ++i) {
                const std::string n = std::to_string(i);
                ASSERT_GT(Page_Of(pdf, "head-" + n), 0) << n;
                if (pdf.marks.count("row-" + n) != 0) {
                    EXPECT_EQ(Page_Of(pdf, "head-" + n), Page_Of(pdf, "row-" + n)) << "device " << n;
                }
            }
            ASSERT_GT(Page_Of(pdf, "chart-head"), 0);
            EXPECT_EQ(Page_Of(pdf, "chart-head"), Page_Of(pdf, "chart-end"));
            fs::create_directories(KORVEX_ARTIFACT_DIR);
            fs::copy_file(pdf_path,
                          std::string(KORVEX_ARTIFACT_DIR) + "/report-" + inst->name + "-" + paper.option + ".pdf",
                          fs::copy_options::overwrite_existing);
        }
    }
}

// The page's margins: the site and the scans' date at the top, "Page N of M" at the foot, on
// every page.
TEST(CliReportPrint, EveryPageHasTheRunningHeaderAndItsNumber) {
    const std::string browser = Chromium();
    if (browser.empty())
        GTEST_SKIP() << "chromium is not installed: the print layout is not checked (Debian package: chromium)";
    if (!Have("pdftotext"))
        GTEST_SKIP() << "pdftotext is not installed: the printed header is not read (Debian package: poppler-utils)";
    Temp_Dir dir;
    const std::vector<std::string> summaries = Scan(kLarge, 178, dir);
    const std::string page = dir.File("report.html");
    const Run_Result made = Run_Tool(
        {"report", summaries[0], summaries[1], "--site", "Block C, Hof 4 \xC3\xBC", "--paper", "a4", "-o", page});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(Print_To_Pdf(browser, dir, page, dir.File("report.pdf"))) << Read_File(dir.File("print.log"));
    const size_t pages = Read_Pdf(dir.File("report.pdf")).page_objects.size();
    ASSERT_GE(pages, 3u);
    // The scans' day: the scan result files are from now.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    for (size_t n = 1; n <= pages; ++n) {
        SCOPED_TRACE(n);
        const std::string text_file = dir.File("page.txt");
        const std::string command = "pdftotext -layout -f " + std::to_string(n) + " -l " + std::to_string(n) + " " +
                                    dir.File("report.pdf") + " " + text_file;
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string text = Read_File(text_file);
        EXPECT_NE(text.find("M-Bus installation report \xC2\xB7 Block C, Hof 4 \xC3\xBC"), std::string::npos) << text;
        EXPECT_NE(text.find(day), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(n) + " of " + std::to_string(pages)), std::string::npos) << text;
        if (n == 1) {
            EXPECT_NE(text.find("Summary"), std::string::npos);
            EXPECT_NE(text.find("Overview"), std::string::npos);
        }
    }
}

}  // namespace

#endif  // MBUS_SCAN_PATH
