// The installation report: one self-contained HTML page (inline CSS and SVG, nothing fetched)
// that an installer can open, print and hand over. It sums up one or more scans (when, which
// gateway, how many slaves and meters, how many decoded), gives an overview table with a row
// per slave and meter, then the values of each and a chart of the radio meters' signal
// strength. Printed, it fits A4 and Letter, with the site and date at the top of each page and
// the page number at its foot.
#pragma once

#include <string>
#include <string_view>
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
    // The run as mbus-scan judged it, from the summary's "result", "message" and
    // "exit_status": a run stopped with Ctrl-C says "stopped" with exit status 130 and a
    // message; empty when not known.
    std::string result;
    std::string result_text;
    int exit_status = 0;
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

// Takes a run's "result", "message" and "exit_status" (the summary of wired or wireless, or
// the "wired" or "wireless" part of a demo's) into the scan.
template <class Json_Value>
void Apply_Result(Report_Scan &scan, const Json_Value &run) {
    if (!run.is_object() || !run.contains("result") || !run["result"].is_string()) return;
    scan.result = run["result"].template get<std::string>();
    if (run.contains("message") && run["message"].is_string())
        scan.result_text = run["message"].template get<std::string>();
    if (run.contains("exit_status") && run["exit_status"].is_number_integer())
        scan.exit_status = run["exit_status"].template get<int>();
}

// A wired slave's row from its Node in a scan result file: manufacturer, version, medium and
// values (the addresses are left to the caller, which may know them from the exports).
Wired_Slave_Row Wired_Row_From_Node(const Scan_File_Node &node);

// A slave's or meter's state in a word or two, as the overview table and the spreadsheet
// show it: "read out", "cut: no answer", "decoded with key", "no key", ...; `good` tells
// whether it needs no attention.
std::string Slave_State_Text(const Wired_Slave_Row &slave, bool *good = nullptr);
std::string Meter_State_Text(const Wireless_Meter_Row &meter, bool *good = nullptr);

// A text of a scan result file with the bytes the meter sent: the file carries each control
// byte that XML cannot hold as its control picture (U+2400 + the byte), which the report
// shows as an escape ("\x1B") like any other control character, not as the picture.
std::string Control_Bytes_Back(std::string_view utf8);

// The value's function field is the instantaneous value (the usual case): from its DIF, or
// from the library's text where the DIF is not there.
bool Is_Instantaneous(const Variable_Row &variable);

// How the page is laid out beyond the scans.
struct Report_Page {
    std::string site;   // the installation's name or address, for the title and the page header
    std::string paper;  // "a4", "letter", or empty: the printer's choice
};

std::string Installation_Report_Html(const std::vector<Report_Scan> &scans, const std::string &generated,
                                     const Report_Page &page = {});

// Writes the page (its folder is created where missing); false with `error` set when the file
// cannot be written.
bool Write_Installation_Report(const std::string &path, const std::vector<Report_Scan> &scans, std::string &error);

// Why `path` cannot take a file that mbus-scan writes: its folder does not exist or is no
// folder, or a folder has its name; empty when it can be tried.
std::string Output_Path_Problem(const std::string &path);

// Writes `bytes` as the whole content of `path` through a temporary file beside it, so that
// a failed write leaves the previous file as it was; no folder is created. False with `error`
// set when it fails.
bool Write_Output_File(const std::string &path, const std::string &bytes, std::string &error);

// The local date and time now, and of a file's last change, as the report shows them.
std::string Local_Time_Now();
std::string File_Time_Text(const std::string &path);

}  // namespace mbus_scan
