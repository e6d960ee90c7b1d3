// The installation report: one self-contained HTML page (inline CSS and SVG, nothing fetched)
// that an installer can open, print and hand over. It sums up one or more scans (when, which
// gateway, how many slaves and meters, how many decoded), gives a table of values per slave
// or meter and charts the radio meters' signal strength.
#pragma once

#include <string>
#include <vector>

#include "summary.h"

namespace mbus_scan {

struct Report_Scan {
    std::string kind;         // "wired" or "wireless"
    std::string source;       // the file it was read from, or what produced it
    std::string when;         // local date and time of the scan ("2026-12-31 10:24")
    std::string gateway;      // empty: not recorded
    bool rssi_known = false;  // the meters' signal strength came with the scan
    std::vector<Wired_Slave_Row> slaves;
    std::vector<Wireless_Meter_Row> meters;
    // How the scan ended, from its summary's "outcome"; empty for a scan result file alone or
    // a summary of an older version, which get no banner.
    std::string ended;            // "completed", "stopped", "aborted", ...
    std::string ended_text;       // the library's words
    bool restore_failed = false;  // the gateway did not confirm its switch back to normal service
    int restore_attempts = 0;
};

// Takes a summary's "outcome" object (wired, wireless or demo --json) into the scan; anything
// else leaves the scan as it is.
template <class Json_Value>
void Apply_Outcome(Report_Scan &scan, const Json_Value &outcome) {
    if (!outcome.is_object() || !outcome.contains("ended") || !outcome["ended"].is_string()) return;
    scan.ended = outcome["ended"].template get<std::string>();
    if (outcome.contains("text") && outcome["text"].is_string())
        scan.ended_text = outcome["text"].template get<std::string>();
    if (outcome.contains("restore_attempts") && outcome["restore_attempts"].is_number_integer())
        scan.restore_attempts = outcome["restore_attempts"].template get<int>();
    // Not restored only where a switch back was tried: a scan that never reached the gateway
    // did not change its mode.
    scan.restore_failed = outcome.contains("gateway_restored") && outcome["gateway_restored"].is_boolean() &&
                          !outcome["gateway_restored"].template get<bool>() && scan.restore_attempts > 0;
}

// A wired slave's row from its Node in a scan result file: manufacturer, version, medium and
// values (the addresses are left to the caller, which may know them from the exports).
Wired_Slave_Row Wired_Row_From_Node(const Scan_File_Node &node);

std::string Installation_Report_Html(const std::vector<Report_Scan> &scans, const std::string &generated);

// Writes the page; false with `error` set when the file cannot be written.
bool Write_Installation_Report(const std::string &path, const std::vector<Report_Scan> &scans, std::string &error);

// The local date and time now, and of a file's last change, as the report shows them.
std::string Local_Time_Now();
std::string File_Time_Text(const std::string &path);

}  // namespace mbus_scan
