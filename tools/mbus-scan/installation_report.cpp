#include "installation_report.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "console.h"
#include "console_text.h"
#include "library_host.h"

namespace mbus_scan {

namespace {

// Markup characters escaped, for text that has been through Terminal_Safe already.
std::string Markup_Escaped(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Text for HTML, from a meter, a file or the command line: control characters (C0, DEL, C1),
// also those the scan result file writes as control pictures, and bytes that are not UTF-8
// shown as the escapes the terminal shows ("\x1B"); markup characters escaped.
std::string Html(const std::string &utf8) { return Markup_Escaped(Terminal_Safe(Control_Bytes_Back(utf8))); }

// A CSS string literal's content, for the page header: nothing in it can end the string or
// the style element.
std::string Css_String(const std::string &utf8) {
    std::string out;
    for (const char c : Terminal_Safe(Control_Bytes_Back(utf8))) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '<': out += "\\3C "; break;
            case '>': out += "\\3E "; break;
            default: out += c;
        }
    }
    return out;
}

const char *const kDash = "&ndash;";

// "2026-12-31T10:24:05" (a summary's time) as "2026-12-31 10:24:05", as the page shows times.
std::string Iso_Free(std::string time) {
    if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
    return time;
}

size_t Values(const std::vector<Variable_Row> &variables) {
    return static_cast<size_t>(
        std::count_if(variables.begin(), variables.end(), [](const Variable_Row &v) { return !v.Filler(); }));
}

// A device whose heading and values fit on a page with room to spare is not split across
// two; a longer one may break between its rows.
constexpr size_t kShortDevice = 12;

// On screen a page of its own width; printed, the page's margins hold the running header and
// the page numbers, and headings stay with what follows them.
const char *kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; color: #1d2430; margin: 24px; max-width: 1100px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 24px 0 8px; border-bottom: 2px solid #2f6fa8; padding-bottom: 2px; }
h3 { font-size: 14px; margin: 16px 0 4px; }
.generated, .note, .legend { color: #5b6573; font-size: 12px; }
.legend { border-left: 3px solid #cfd6df; padding: 2px 8px; }
.legend dt { font-weight: 600; color: #1d2430; }
.legend dd { margin: 0 0 4px 0; }
table { border-collapse: collapse; width: 100%; margin: 4px 0 8px; }
th, td { border: 1px solid #cfd6df; padding: 3px 6px; text-align: left; vertical-align: top; }
th { background: #eef2f6; }
tr.group th { background: #dfe7ef; }
td.num { text-align: right; white-space: nowrap; }
td.code { text-align: center; width: 4.5em; }
td.nowrap { white-space: nowrap; }
table.summary th { width: 12em; }
table.overview td { white-space: nowrap; }
table.overview td.wrap { white-space: normal; }
table.overview th:nth-child(3) { width: 22%; }
table.overview th:nth-child(5) { width: 13%; }
.state-bad { color: #a33b2b; }
.state { margin: 2px 0 4px; }
.banner { border: 2px solid #a33b2b; background: #fbeceb; color: #6d2016; padding: 8px 12px; margin: 12px 0;
          font-weight: 600; }
figure.chart { margin: 8px 0; }
svg.rssi-chart { width: 100%; max-width: 700px; height: auto; }
svg text { font: 12px system-ui, sans-serif; fill: #1d2430; }
@media print {
  body { margin: 0; max-width: none; font-size: 9.5pt; }
  h1 { font-size: 16pt; }
  h2 { font-size: 12.5pt; margin-top: 14pt; }
  h3 { font-size: 10pt; }
  table { font-size: 8.5pt; }
  .generated, .note, .legend { font-size: 8pt; }
  th, td { padding: 1.5pt 4pt; }
  .banner { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  th, tr.group th { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  h2, h3, .device-head, .chart-head { break-after: avoid; break-inside: avoid; }
  tr, .banner, figure.chart, section.device[data-keep], .legend { break-inside: avoid; }
  thead { display: table-header-group; }
}
)";

// The page's margins in print: the site and the date at the top, the page number at the foot.
std::string Page_Style(const std::string &site, const std::string &date, const std::string &paper) {
    std::string size;
    if (paper == "a4") size = "size: A4; ";
    if (paper == "letter") size = "size: letter; ";
    const std::string margin_font = "font: 8pt system-ui, sans-serif; color: #5b6573; ";
    std::string header = "M-Bus installation report";
    if (!site.empty()) header += " \\B7  " + Css_String(site);
    return "@page { " + size + "margin: 18mm 14mm 16mm 14mm;\n  @top-left { content: \"" + header + "\"; " +
           margin_font + "}\n  @top-right { content: \"" + Css_String(date) + "\"; " + margin_font +
           "}\n  @bottom-right { content: \"Page \" counter(page) \" of \" counter(pages); " + margin_font + "}\n}\n";
}

// The day or days of the scans ("2026-12-31", "2026-12-30 to 2026-12-31"); the day of the
// report when no scan tells.
std::string Scan_Dates(const std::vector<Report_Scan> &scans, const std::string &generated) {
    std::set<std::string> days;
    for (const Report_Scan &s : scans)
        if (s.when.size() >= 10) days.insert(s.when.substr(0, 10));
    if (days.empty()) return generated.substr(0, 10);
    if (days.size() == 1) return *days.begin();
    return *days.begin() + " to " + *days.rbegin();
}

std::string Gateways(const std::vector<Report_Scan> &scans) {
    std::set<std::string> gateways;
    for (const Report_Scan &s : scans)
        if (!s.gateway.empty()) gateways.insert(s.gateway);
    std::string text;
    for (const std::string &g : gateways) text += (text.empty() ? "" : ", ") + g;
    return text;
}

void Summary_Section(std::ostringstream &out, const std::vector<Report_Scan> &scans, const std::string &site) {
    size_t slaves = 0, slaves_with_values = 0, meters = 0, decoded = 0;
    bool wired_scan = false, wireless_scan = false;
    for (const Report_Scan &s : scans) {
        (s.kind == "wired" ? wired_scan : wireless_scan) = true;
        slaves += s.slaves.size();
        for (const Wired_Slave_Row &r : s.slaves) slaves_with_values += Values(r.variables) > 0;
        meters += s.meters.size();
        for (const Wireless_Meter_Row &m : s.meters) decoded += !m.encrypted;
    }
    out << "<h2>Summary</h2>\n<table class=\"summary\">\n";
    if (!site.empty()) out << "<tr><th>Site</th><td id=\"site\">" << Html(site) << "</td></tr>\n";
    const std::string gateways = Gateways(scans);
    out << "<tr><th>Gateway</th><td id=\"gateways\">" << Html(gateways.empty() ? "not recorded" : gateways)
        << "</td></tr>\n";
    // A scan that is not among the files is told as such, not as one that found nothing.
    out << "<tr><th>Wired M-Bus</th><td id=\"wired-count\">";
    if (wired_scan)
        out << Count_Of(slaves, "slave") << " found, " << slaves_with_values << " of them with values read";
    else
        out << "no wired scan";
    out << "</td></tr>\n<tr><th>Wireless M-Bus</th><td id=\"wireless-count\">";
    if (wireless_scan)
        out << Count_Of(meters, "meter") << " heard, " << decoded << " of them decoded";
    else
        out << "no reception";
    out << "</td></tr>\n</table>\n";
    out << "<table class=\"scans\">\n<thead><tr><th>Scan</th><th>When</th><th>Gateway</th><th>Found</th><th>File</th>"
           "</tr></thead>\n<tbody>\n";
    for (const Report_Scan &s : scans) {
        out << "<tr class=\"scan\"><td>" << (s.kind == "wired" ? "wired" : "wireless") << "</td><td>" << Html(s.when)
            << "</td><td>" << Html(s.gateway.empty() ? "not recorded" : s.gateway) << "</td><td>"
            << (s.kind == "wired" ? Count_Of(s.slaves.size(), "slave") : Count_Of(s.meters.size(), "meter"))
            << "</td><td>" << Html(s.source) << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n";
}

// Why the scan was cut short, or nothing: a run that mbus-scan stopped on Ctrl-C (its
// result), or an end the library reports other than the usual one (a wired scan that did not
// complete, a reception that was not simply stopped).
std::string Cut_Short_Reason(const Report_Scan &s) {
    if (s.result == "stopped" && (s.exit_status == kExitInterrupted || !s.result_text.empty()))
        return !s.result_text.empty() ? s.result_text : !s.ended_text.empty() ? s.ended_text : "stopped";
    if (!s.ended.empty() && s.ended != (s.kind == "wired" ? "completed" : "stopped"))
        return s.ended_text.empty() ? s.ended : s.ended_text;
    return {};
}

// A banner at the top of the page for each scan that was cut short and each gateway that did
// not confirm its switch back to its normal service.
void Banners(std::ostringstream &out, const std::vector<Report_Scan> &scans) {
    for (const Report_Scan &s : scans) {
        const bool wired = s.kind == "wired";
        const std::string why = Cut_Short_Reason(s);
        if (!why.empty())
            out << "<div class=\"banner\" data-banner=\"ended\" data-kind=\"" << Html(s.kind) << "\">"
                << (wired ? "The wired scan" : "The reception") << " (" << Html(s.source)
                << ") was cut short: " << Html(why) << ". What it found until then is listed below.</div>\n";
        if (s.restore_failed) {
            const std::string gateway = s.gateway.empty() ? "The gateway" : "The gateway at " + s.gateway;
            const std::string mode = wired ? "analyzer mode" : "configuration mode";
            out << "<div class=\"banner\" data-banner=\"restore\" data-kind=\"" << Html(s.kind) << "\">"
                << Html(gateway) << " did not confirm leaving " << mode << " after "
                << Count_Of(static_cast<size_t>(s.restore_attempts), "attempt") << ": it may still be in " << mode
                << " and not serve its installation. Restart it, or run mbus-scan " << (wired ? "wired" : "wireless")
                << " again to switch it back.</div>\n";
        }
    }
}

std::string Td(const std::string &text, bool good = true, bool wrap = false) {
    std::string classes = std::string(good ? "" : "state-bad") + (wrap ? good ? "wrap" : " wrap" : "");
    return (classes.empty() ? "<td>" : "<td class=\"" + classes + "\">") + Html(text) + "</td>";
}

// One row per slave and meter, grouped by scan: who it is, where, its state and how it was
// heard. Columns that do not apply to a device (the primary address of a radio meter, the
// radio facts of a slave) show a dash.
void Overview_Section(std::ostringstream &out, const std::vector<Report_Scan> &scans) {
    out << "<h2>Overview</h2>\n<table class=\"overview\">\n<thead><tr><th>Identification</th><th>Manufacturer</th>"
           "<th>Medium</th><th>Primary address</th><th>State</th><th>Telegrams</th><th>Last heard</th>"
           "<th>Signal</th><th>Key</th></tr></thead>\n<tbody>\n";
    for (const Report_Scan &s : scans) {
        const bool wired = s.kind == "wired";
        out << "<tr class=\"group\"><th colspan=\"9\">" << (wired ? "Wired M-Bus" : "Wireless M-Bus") << " ("
            << Html(s.source)
            << "): " << (wired ? Count_Of(s.slaves.size(), "slave") : Count_Of(s.meters.size(), "meter"))
            << "</th></tr>\n";
        for (const Wired_Slave_Row &r : s.slaves) {
            bool good = true;
            const std::string state = Slave_State_Text(r, &good);
            out << "<tr class=\"device-row\" data-kind=\"wired\" data-id=\"" << Html(r.secondary) << "\">"
                << Td(r.secondary) << Td(r.manufacturer) << Td(Medium_Label(r.medium), true, true)
                << "<td class=\"num\">" << r.primary << "</td>" << Td(state, good, true);
            for (int i = 0; i < 4; ++i) out << "<td>" << kDash << "</td>";
            out << "</tr>\n";
        }
        for (const Wireless_Meter_Row &m : s.meters) {
            bool good = true;
            const std::string state = Meter_State_Text(m, &good);
            // Telegrams, last heard and key come with a scan's summary, not with its file alone.
            const bool scanned = m.index >= 0;
            out << "<tr class=\"device-row\" data-kind=\"wireless\" data-id=\"" << Html(m.identification) << "\">"
                << Td(m.identification) << Td(m.manufacturer) << Td(Medium_Label(m.device_type), true, true) << "<td>"
                << kDash << "</td>" << Td(state, good, true) << "<td class=\"num\">"
                << (scanned ? std::to_string(m.telegrams) : kDash) << "</td><td class=\"nowrap\">"
                << (scanned && !m.last_heard.empty() ? Html(Iso_Free(m.last_heard)) : kDash)
                << "</td><td class=\"num\">"
                << (s.rssi_known && m.has_rssi ? std::to_string(m.rssi) + " dBm" : std::string(kDash)) << "</td><td>"
                << (scanned ? (m.key_given ? "given" : "not given") : kDash) << "</td></tr>\n";
        }
    }
    out << "</tbody>\n</table>\n";
}

// What the overview's dashes and the columns of the value tables mean, once for all of them.
void Legend(std::ostringstream &out) {
    out << "<dl class=\"legend\">\n"
           "<dt>&ndash; in the overview</dt><dd>The column does not apply to the device (a primary address to a "
           "radio meter; telegrams, last heard, signal and key to a wired slave), or the scan result file alone does "
           "not tell it: the JSON summary of the scan does.</dd>\n"
           "<dt>Subunit, Storage, Tariff</dt><dd>The numbers the meter gives each value: the subunit (device unit) "
           "it belongs to, its storage number (0 the current value, higher numbers stored values such as those of "
           "a due date) and its tariff (0 the total).</dd>\n"
           "<dt>Function</dt><dd>Empty for the instantaneous value, which most values are; otherwise what the value "
           "is, in the library's words: a maximum, a minimum, or the value during an error state.</dd>\n"
           "<dt>Left out</dt><dd>Filler records (0x2F) hold no value and are not listed.</dd>\n"
           "</dl>\n";
}

// A device's state in the library's words: good, or in the warning colour.
void State_Line(std::ostringstream &out, const std::string &text, bool good) {
    out << "<p class=\"state" << (good ? "" : " state-bad") << "\">" << Html(text) << "</p>\n";
}

void Values_Table(std::ostringstream &out, const std::vector<Variable_Row> &variables) {
    if (Values(variables) == 0) {
        out << "<p class=\"note\">No values.</p>\n";
        return;
    }
    out << "<table class=\"values\">\n<thead><tr><th>Description</th><th>Value</th><th>Subunit</th><th>Storage</th>"
           "<th>Tariff</th><th>Function</th></tr></thead>\n<tbody>\n";
    for (const Variable_Row &v : variables) {
        if (v.Filler()) continue;
        out << "<tr class=\"value\"><td>" << Html(v.description) << "</td><td class=\"num\">" << Html(v.value)
            << "</td><td class=\"code\">" << v.subunit << "</td><td class=\"code\">" << v.storage
            << "</td><td class=\"code\">" << v.tariff << "</td><td>"
            << (Is_Instantaneous(v) ? std::string() : Html(v.function_field)) << "</td></tr>\n";
    }
    out << "</tbody>\n</table>\n";
}

// The mark of a device that printing keeps on one page.
const char *Keep_Whole(const std::vector<Variable_Row> &variables) {
    return Values(variables) <= kShortDevice ? " data-keep=\"whole\"" : "";
}

void Wired_Section(std::ostringstream &out, const Report_Scan &scan) {
    out << "<h2>Wired slaves (" << Html(scan.source) << ")</h2>\n";
    if (scan.slaves.empty()) out << "<p class=\"note\">No slave found.</p>\n";
    for (const Wired_Slave_Row &s : scan.slaves) {
        out << "<section class=\"device\"" << Keep_Whole(s.variables) << " data-kind=\"wired\" data-id=\""
            << Html(s.secondary) << "\">\n<div class=\"device-head\">\n<h3>Slave " << Html(s.secondary)
            << " &middot; primary address " << s.primary << " &middot; " << Html(s.manufacturer) << " &middot; "
            << Html(Medium_Label(s.medium)) << " &middot; version " << s.version << "</h3>\n";
        if (!s.diagnosis_code.empty()) State_Line(out, "Read-out: " + s.diagnosis_text, s.diagnosis_code == "complete");
        out << "</div>\n";
        Values_Table(out, s.variables);
        out << "</section>\n";
    }
}

// One bar per meter: -120 dBm at the left edge, -20 dBm at the right. The drawing scales down
// to the width of a printed page.
void Signal_Chart(std::ostringstream &out, const std::vector<Wireless_Meter_Row> &meters) {
    constexpr int kLabel = 190, kWidth = 440, kRow = 24, kTop = 8;
    const int width = kLabel + kWidth + 70;
    const int height = kTop * 2 + kRow * static_cast<int>(meters.size()) + 20;
    out << "<svg class=\"rssi-chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << width << ' ' << height
        << "\" width=\"" << width << "\" height=\"" << height
        << "\" role=\"img\" aria-label=\"Signal strength per meter\">\n";
    // The scale first, so that the bars lie over its lines.
    const int axis = kTop + kRow * static_cast<int>(meters.size()) + 4;
    for (int dbm = -120; dbm <= -20; dbm += 20) {
        const int x = kLabel + (dbm + 120) * kWidth / 100;
        out << "<line x1=\"" << x << "\" y1=\"" << kTop << "\" x2=\"" << x << "\" y2=\"" << axis
            << "\" stroke=\"#cfd6df\"/><text x=\"" << x - 12 << "\" y=\"" << axis + 14 << "\">" << dbm << "</text>\n";
    }
    for (size_t i = 0; i < meters.size(); ++i) {
        const Wireless_Meter_Row &m = meters[i];
        const int y = kTop + kRow * static_cast<int>(i);
        const int clamped = std::clamp(m.rssi, -120, -20);
        const int length = std::max(2, (clamped + 120) * kWidth / 100);
        const char *colour = m.rssi >= -70 ? "#3c8d4f" : m.rssi >= -85 ? "#d39b23" : "#b8412f";
        out << "<text x=\"0\" y=\"" << y + 15 << "\">" << Html(m.identification + " " + m.manufacturer) << "</text>"
            << "<rect class=\"bar\" data-meter=\"" << Html(m.identification) << "\" x=\"" << kLabel << "\" y=\""
            << y + 3 << "\" width=\"" << length << "\" height=\"" << kRow - 6 << "\" fill=\"" << colour << "\"/>"
            << "<text x=\"" << kLabel + length + 6 << "\" y=\"" << y + 15 << "\">" << m.rssi << " dBm</text>\n";
    }
    out << "</svg>\n";
}

void Wireless_Section(std::ostringstream &out, const Report_Scan &scan) {
    out << "<h2>Radio meters (" << Html(scan.source) << ")</h2>\n";
    if (scan.meters.empty()) {
        out << "<p class=\"note\">No meter heard.</p>\n";
        return;
    }
    if (scan.rssi_known) {
        out << "<figure class=\"chart\">\n<div class=\"chart-head\"><h3>Signal strength</h3>\n<p class=\"note\">As "
               "the radio module reported it for each meter's last telegram, in dBm: the closer to 0, the stronger. "
               "Green from -70 dBm, amber from -85 dBm, red below.</p></div>\n";
        Signal_Chart(out, scan.meters);
        out << "</figure>\n";
    } else {
        out << "<p class=\"note\">The signal strength is not in the scan result file; give the JSON summary of the "
               "reception (mbus-scan wireless --json) to chart it.</p>\n";
    }
    for (const Wireless_Meter_Row &m : scan.meters) {
        out << "<section class=\"device\"" << Keep_Whole(m.encrypted ? std::vector<Variable_Row>{} : m.variables)
            << " data-kind=\"wireless\" data-id=\"" << Html(m.identification)
            << "\">\n<div class=\"device-head\">\n<h3>Meter " << Html(m.identification) << " &middot; "
            << Html(m.manufacturer) << " &middot; " << Html(Medium_Label(m.device_type)) << " &middot; version "
            << m.version;
        if (scan.rssi_known && m.has_rssi) out << " &middot; " << m.rssi << " dBm";
        out << "</h3>\n";
        if (m.Link_Differs())
            out << "<p class=\"note\">Sent by " << Html(m.link_identification + " (" + m.link_manufacturer + ")")
                << ".</p>\n";
        // The library's diagnosis; a summary of an older version tells only whether it was decoded.
        if (!m.diagnosis_code.empty())
            State_Line(out, m.diagnosis_text, m.diagnosis_code == "decoded");
        else if (m.encrypted)
            State_Line(out, "Not decoded.", false);
        out << "</div>\n";
        if (!m.encrypted) Values_Table(out, m.variables);
        out << "</section>\n";
    }
}

}  // namespace

Wired_Slave_Row Wired_Row_From_Node(const Scan_File_Node &node) {
    Wired_Slave_Row row;
    row.in_file = true;
    const std::string manufacturer = node.Attribute("Manufacturer");  // "KAM (11713)"
    const size_t open = manufacturer.find(" (");
    row.manufacturer = manufacturer.substr(0, open);
    if (open != std::string::npos) row.manufacturer_code = std::atoi(manufacturer.c_str() + open + 2);
    row.version = std::atoi(node.Attribute("Version").c_str());
    row.medium = std::atoi(node.Attribute("Type").c_str());
    row.variables = node.variables;
    return row;
}

std::string Slave_State_Text(const Wired_Slave_Row &slave, bool *good) {
    struct Word {
        const char *code, *text;
    };
    static constexpr Word kWords[] = {
        {"complete", "read out"},
        {"cut_timeout", "cut: no answer"},
        {"cut_limit", "cut: telegram limit"},
        {"cut_refused", "cut: answer refused"},
        {"cut_ended", "cut: scan ended"},
    };
    bool ok = slave.diagnosis_code == "complete";
    std::string text = slave.diagnosis_code;
    if (slave.diagnosis_code.empty()) {
        // A scan result file alone, or a summary of an older version: what the file shows.
        ok = Values(slave.variables) > 0;
        text = ok ? "values read" : "no values";
    }
    for (const Word &w : kWords)
        if (slave.diagnosis_code == w.code) text = w.text;
    if (good != nullptr) *good = ok;
    return text;
}

std::string Meter_State_Text(const Wireless_Meter_Row &meter, bool *good) {
    std::string text = Meter_State_Word(meter);
    if (text == "decoded" && (meter.key_taken || (meter.diagnosis_code.empty() && meter.key_given)))
        text += " with key";
    if (good != nullptr) *good = meter.diagnosis_code.empty() ? !meter.encrypted : meter.diagnosis_code == "decoded";
    return text;
}

std::string Control_Bytes_Back(std::string_view utf8) {
    // U+2400..U+241F in UTF-8: E2 90 80..E2 90 9F.
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (i + 2 < utf8.size() && utf8[i] == '\xE2' && utf8[i + 1] == '\x90' &&
            static_cast<unsigned char>(utf8[i + 2]) >= 0x80 && static_cast<unsigned char>(utf8[i + 2]) <= 0x9F) {
            out += static_cast<char>(static_cast<unsigned char>(utf8[i + 2]) - 0x80);
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

bool Is_Instantaneous(const Variable_Row &v) {
    // "$04": bits 4 and 5 of the DIF are the function field, 0 the instantaneous value.
    if (v.dif.size() == 3 && v.dif[0] == '$') {
        char *end = nullptr;
        const long dif = std::strtol(v.dif.c_str() + 1, &end, 16);
        if (end == v.dif.c_str() + 3) return (dif & 0x30) == 0;
    }
    std::string lower;
    for (const char c : v.function_field) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.empty() || lower.find("stantaneous") != std::string::npos;
}

std::string Installation_Report_Html(const std::vector<Report_Scan> &scans, const std::string &generated,
                                     const Report_Page &page) {
    const std::string gateways = Gateways(scans);
    const std::string site = !page.site.empty() ? page.site : gateways.empty() ? "" : "gateway " + gateways;
    const std::string date = Scan_Dates(scans, generated);
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>M-Bus installation report"
        << (page.site.empty() ? "" : " &ndash; " + Html(page.site)) << " &ndash; " << Html(date) << "</title>\n<style>"
        << kStyle << Page_Style(site, date, page.paper)
        << "</style>\n</head>\n<body>\n<h1>M-Bus installation report</h1>\n<p class=\"generated\">";
    if (!page.site.empty()) out << Html(page.site) << " &middot; ";
    out << "Made " << Html(generated) << " by mbus-scan from " << Count_Of(scans.size(), "scan") << ".</p>\n";
    Banners(out, scans);
    Summary_Section(out, scans, page.site);
    Overview_Section(out, scans);
    Legend(out);
    for (const Report_Scan &s : scans) {
        if (s.kind == "wired")
            Wired_Section(out, s);
        else
            Wireless_Section(out, s);
    }
    out << "</body>\n</html>\n";
    return out.str();
}

std::string Output_Path_Problem(const std::string &path) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(path, error)) return "a folder has its name";
    const fs::path parent = fs::path(path).parent_path();
    if (parent.empty()) return {};
    const fs::file_status status = fs::status(parent, error);
    if (status.type() == fs::file_type::not_found) return "there is no folder " + parent.string();
    if (!error && !fs::is_directory(status)) return parent.string() + " is not a folder";
    return {};
}

bool Write_Output_File(const std::string &path, const std::string &bytes, std::string &error) {
    const std::string problem = Output_Path_Problem(path);
    if (!problem.empty()) {
        error = "cannot write " + path + ": " + problem;
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file) file.close();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool Write_Installation_Report(const std::string &path, const std::vector<Report_Scan> &scans, std::string &error) {
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    if (Write_Output_File(path, Installation_Report_Html(scans, Local_Time_Now()), error)) return true;
    error = "cannot write the report " + path;
    return false;
}

namespace {

std::string Local_Text(std::time_t t) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

}  // namespace

std::string Local_Time_Now() { return Local_Text(std::time(nullptr)); }

std::string File_Time_Text(const std::string &path) {
    std::error_code error;
    const auto changed = std::filesystem::last_write_time(path, error);
    if (error) return {};
    const auto system = std::chrono::time_point_cast<std::chrono::seconds>(
        changed - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now());
    return Local_Text(std::chrono::system_clock::to_time_t(system));
}

}  // namespace mbus_scan
