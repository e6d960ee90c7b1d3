#include "installation_report.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "console.h"

namespace mbus_scan {

namespace {

// Text for HTML: markup characters escaped; control characters (C0, DEL, C1), which have no
// place in a page and may come from meters or files, dropped.
std::string Html(const std::string &utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) continue;
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += static_cast<char>(c);
        }
    }
    return out;
}

size_t Values(const std::vector<Variable_Row> &variables) {
    return static_cast<size_t>(
        std::count_if(variables.begin(), variables.end(), [](const Variable_Row &v) { return !v.Filler(); }));
}

const char *kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; color: #1d2430; margin: 24px; max-width: 1100px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 2px solid #2f6fa8; padding-bottom: 2px; }
h3 { font-size: 14px; margin: 18px 0 4px; }
.generated, .note { color: #5b6573; font-size: 12px; }
table { border-collapse: collapse; width: 100%; margin: 4px 0 8px; }
th, td { border: 1px solid #cfd6df; padding: 3px 6px; text-align: left; vertical-align: top; }
th { background: #eef2f6; }
td.num { text-align: right; white-space: nowrap; }
.state-bad { color: #a33b2b; }
.state { margin: 2px 0 4px; }
.banner { border: 2px solid #a33b2b; background: #fbeceb; color: #6d2016; padding: 8px 12px; margin: 12px 0;
          font-weight: 600; }
section.device { break-inside: avoid; }
svg text { font: 12px system-ui, sans-serif; fill: #1d2430; }
@media print { body { margin: 0; } h2 { break-after: avoid; } }
)";

void Summary_Section(std::ostringstream &out, const std::vector<Report_Scan> &scans) {
    size_t slaves = 0, slaves_with_values = 0, meters = 0, decoded = 0;
    bool wired_scan = false, wireless_scan = false;
    std::set<std::string> gateways;
    for (const Report_Scan &s : scans) {
        if (!s.gateway.empty()) gateways.insert(s.gateway);
        (s.kind == "wired" ? wired_scan : wireless_scan) = true;
        slaves += s.slaves.size();
        for (const Wired_Slave_Row &r : s.slaves) slaves_with_values += Values(r.variables) > 0;
        meters += s.meters.size();
        for (const Wireless_Meter_Row &m : s.meters) decoded += !m.encrypted;
    }
    out << "<h2>Summary</h2>\n<table class=\"summary\">\n";
    std::string gateway_text;
    for (const std::string &g : gateways) gateway_text += (gateway_text.empty() ? "" : ", ") + g;
    out << "<tr><th>Gateway</th><td id=\"gateways\">" << Html(gateway_text.empty() ? "not recorded" : gateway_text)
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
    out << "<table class=\"scans\">\n<tr><th>Scan</th><th>When</th><th>Gateway</th><th>Found</th><th>File</th></tr>\n";
    for (const Report_Scan &s : scans) {
        out << "<tr class=\"scan\"><td>" << (s.kind == "wired" ? "wired" : "wireless") << "</td><td>" << Html(s.when)
            << "</td><td>" << Html(s.gateway.empty() ? "not recorded" : s.gateway) << "</td><td>"
            << (s.kind == "wired" ? Count_Of(s.slaves.size(), "slave") : Count_Of(s.meters.size(), "meter"))
            << "</td><td>" << Html(s.source) << "</td></tr>\n";
    }
    out << "</table>\n";
}

// A banner at the top of the page for each scan that was cut short (a wired scan that did
// not complete, a reception that was not simply stopped) and each gateway that did not
// confirm its switch back to its normal service.
void Banners(std::ostringstream &out, const std::vector<Report_Scan> &scans) {
    for (const Report_Scan &s : scans) {
        if (s.ended.empty()) continue;
        const bool wired = s.kind == "wired";
        const std::string gateway = s.gateway.empty() ? "The gateway" : "The gateway at " + s.gateway;
        if (s.ended != (wired ? "completed" : "stopped"))
            out << "<div class=\"banner\" data-banner=\"ended\" data-kind=\"" << Html(s.kind) << "\">"
                << (wired ? "The wired scan" : "The reception") << " (" << Html(s.source)
                << ") was cut short: " << Html(s.ended_text.empty() ? s.ended : s.ended_text)
                << ". What it found until then is listed below.</div>\n";
        if (s.restore_failed) {
            const std::string mode = wired ? "analyzer mode" : "configuration mode";
            out << "<div class=\"banner\" data-banner=\"restore\" data-kind=\"" << Html(s.kind) << "\">"
                << Html(gateway) << " did not confirm leaving " << mode << " after "
                << Count_Of(static_cast<size_t>(s.restore_attempts), "attempt") << ": it may still be in " << mode
                << " and not serve its installation. Restart it, or run mbus-scan " << (wired ? "wired" : "wireless")
                << " again to switch it back.</div>\n";
        }
    }
}

// A device's state in the library's words: good, or in the warning colour.
void State_Line(std::ostringstream &out, const std::string &text, bool good) {
    out << "<p class=\"state" << (good ? "" : " state-bad") << "\">" << Html(text) << "</p>\n";
}

void Values_Table(std::ostringstream &out, const std::vector<Variable_Row> &variables) {
    const size_t shown = Values(variables);
    if (shown == 0) {
        out << "<p class=\"note\">No values.</p>\n";
        return;
    }
    out << "<table class=\"values\">\n<tr><th>Description</th><th>Unit / storage / tariff</th><th>Value</th>"
           "<th>Function</th></tr>\n";
    for (const Variable_Row &v : variables) {
        if (v.Filler()) continue;
        out << "<tr class=\"value\"><td>" << Html(v.description) << "</td><td>" << Html(v.ust)
            << "</td><td class=\"num\">" << Html(v.value) << "</td><td>" << Html(v.function_field) << "</td></tr>\n";
    }
    out << "</table>\n";
}

void Wired_Section(std::ostringstream &out, const Report_Scan &scan) {
    out << "<h2>Wired slaves (" << Html(scan.source) << ")</h2>\n";
    if (scan.slaves.empty()) out << "<p class=\"note\">No slave found.</p>\n";
    for (const Wired_Slave_Row &s : scan.slaves) {
        out << "<section class=\"device\" data-kind=\"wired\" data-id=\"" << Html(s.secondary) << "\">\n<h3>Slave "
            << Html(s.secondary) << " &middot; primary address " << s.primary << " &middot; " << Html(s.manufacturer)
            << " &middot; " << Html(Medium_Label(s.medium)) << " &middot; version " << s.version << "</h3>\n";
        if (!s.diagnosis_code.empty()) State_Line(out, "Read-out: " + s.diagnosis_text, s.diagnosis_code == "complete");
        Values_Table(out, s.variables);
        out << "</section>\n";
    }
}

// One bar per meter: -120 dBm at the left edge, -20 dBm at the right.
void Signal_Chart(std::ostringstream &out, const std::vector<Wireless_Meter_Row> &meters) {
    constexpr int kLabel = 190, kWidth = 440, kRow = 24, kTop = 8;
    const int height = kTop * 2 + kRow * static_cast<int>(meters.size()) + 20;
    out << "<svg class=\"rssi-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kLabel + kWidth + 70
        << "\" height=\"" << height << "\" role=\"img\" aria-label=\"Signal strength per meter\">\n";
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
        out << "<h3>Signal strength</h3>\n<p class=\"note\">As the radio module reported it for each meter's last "
               "telegram, in dBm: the closer to 0, the stronger. Green from -70 dBm, amber from -85 dBm, red "
               "below.</p>\n";
        Signal_Chart(out, scan.meters);
    } else {
        out << "<p class=\"note\">The signal strength is not in the scan result file; give the JSON summary of the "
               "reception (mbus-scan wireless --json) to chart it.</p>\n";
    }
    for (const Wireless_Meter_Row &m : scan.meters) {
        out << "<section class=\"device\" data-kind=\"wireless\" data-id=\"" << Html(m.identification)
            << "\">\n<h3>Meter " << Html(m.identification) << " &middot; " << Html(m.manufacturer) << " &middot; "
            << Html(Medium_Label(m.device_type)) << " &middot; version " << m.version;
        if (scan.rssi_known) out << " &middot; " << m.rssi << " dBm";
        out << "</h3>\n";
        if (m.Link_Differs())
            out << "<p class=\"note\">Sent by " << Html(m.link_identification + " (" + m.link_manufacturer + ")")
                << ".</p>\n";
        // The library's diagnosis; a summary of an older version tells only whether it was decoded.
        if (!m.diagnosis_code.empty())
            State_Line(out, m.diagnosis_text, m.diagnosis_code == "decoded");
        else if (m.encrypted)
            State_Line(out, "Not decoded.", false);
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

std::string Installation_Report_Html(const std::vector<Report_Scan> &scans, const std::string &generated) {
    std::ostringstream out;
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>M-Bus installation report</title>\n<style>"
        << kStyle << "</style>\n</head>\n<body>\n<h1>M-Bus installation report</h1>\n<p class=\"generated\">Made "
        << Html(generated) << " by mbus-scan from " << Count_Of(scans.size(), "scan") << ".</p>\n";
    Banners(out, scans);
    Summary_Section(out, scans);
    for (const Report_Scan &s : scans) {
        if (s.kind == "wired")
            Wired_Section(out, s);
        else
            Wireless_Section(out, s);
    }
    out << "<p class=\"note\">U/S/T: the subunit, storage number and tariff of a value, as the meter codes them. "
           "Filler records (0x2F) are left out.</p>\n</body>\n</html>\n";
    return out.str();
}

bool Write_Installation_Report(const std::string &path, const std::vector<Report_Scan> &scans, std::string &error) {
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file << Installation_Report_Html(scans, Local_Time_Now());
    if (!file) {
        error = "cannot write the report " + path;
        return false;
    }
    return true;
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
