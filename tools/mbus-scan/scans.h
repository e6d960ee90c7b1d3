// One wired scan and one wireless reception, driven through the library's C exports the way a
// configuration application drives them: Start, poll In_Scan and take the callbacks, stop on
// request, then read the results and have the files written. The wired, wireless and demo
// subcommands share these.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "bus_link.h"
#include "console.h"
#include "json_schema.h"
#include "summary.h"

namespace mbus_scan {

// The gateway configuration file asked for (Save_XML_Configuration and its wireless twin).
struct Config_Request {
    std::string path;  // empty: none
    int model = 20252;
    int mod_start = 0;
    bool append = false;
    bool check_bcd = false;
};

// Adds --config, --model, --mod-start, --append and --check-bcd to a subcommand.
void Add_Config_Options(CLI::App &command, Config_Request &config, bool wireless);

struct Wired_Request {
    // What goes to the library as IP_COM: the gateway's host, the serial device, or the TCP
    // converter's host (bus says which).
    std::string gateway;
    Bus_Link bus;
    bool primary = false;  // false: secondary address search
    int baud = 2400;
    bool app_reset = false;
    bool snd_nke = false;
    int cut_after = 3;
    int fixed_fcb = -1;  // -1 alternating; 0 clear; 1 set
    bool remote_timeout = false;
    std::string out;  // scan result file; empty: a temporary one, removed after the summary
    Config_Request config;
    bool all_records = false;  // the tables and the JSON also list the 0x2F filler records
};

struct Wireless_Request {
    std::string gateway;
    int port = 0;
    int mode = 1;
    int channel = 0;
    bool remote_timeout = false;
    std::map<std::string, std::string> keys;  // identification (8 digits) -> 32 hex digits
    double duration = 0;                      // seconds from the start; 0: until Ctrl-C
    std::string out;
    Config_Request config;
    bool all_records = false;  // the tables and the JSON also list the 0x2F filler records
};

// How a run ended, for the message, the exit status and the JSON summary.
struct Run_Report {
    std::string result = "completed";  // "completed", "stopped", "failed"
    int exit_status = 0;
    std::string message;                // the main failure or stop, empty when completed
    std::vector<std::string> warnings;  // everything else worth telling (files, keys)
    double seconds = 0;
    std::map<std::string, std::string> files;  // kind -> path of the files written
    // How the library says the scan ended (Get_Scan_Outcome), as the summary's "outcome";
    // null when it could not be asked.
    nlohmann::ordered_json outcome;

    void Fail(int status, const std::string &text);  // keeps the first failure as the message
    void Warn(int status, const std::string &text);  // a lesser problem; raises the status only from 0 or 130
    // Stopped on request: the message (when there is one) and `status`, unless a failure
    // was reported already, beside which the stop is a warning.
    void Stop(int status, const std::string &text);
};

struct Wired_Outcome {
    Run_Report report;
    std::string scan_kind;  // "primary", "secondary"
    int addresses_polled = 0;
    std::vector<Wired_Slave_Row> slaves;
};

struct Wireless_Outcome {
    Run_Report report;
    std::vector<Wireless_Meter_Row> meters;
};

// Hooks for the demo, which owns its simulated gateway and knows which meters to wait for.
// Everything it says about a slave or a meter still comes from the library.
struct Wired_Hooks {
    std::function<std::string()> extra_status;  // appended to the live status line
};
struct Wireless_Hooks {
    std::function<bool(const std::vector<Wireless_Meter_Row> &)> done;  // stop the reception early
};

// Both need a Library_Session alive around them.
Wired_Outcome Run_Wired_Scan(const Wired_Request &request, Console &console, const Wired_Hooks &hooks = {});
Wireless_Outcome Run_Wireless_Scan(const Wireless_Request &request, Console &console, const Wireless_Hooks &hooks = {});

nlohmann::ordered_json Report_Json(const Run_Report &report);
nlohmann::ordered_json Wired_Json(const Wired_Request &request, const Wired_Outcome &outcome);
nlohmann::ordered_json Wireless_Json(const Wireless_Request &request, const Wireless_Outcome &outcome);

// Prints the outcome's message and warnings to standard error, "mbus-scan: ..." each.
void Print_Problems(const Run_Report &report);
// Prints the files written and the time the run took to standard output, after the table.
void Print_Files_And_Time(const Run_Report &report);

// A folder of its own under the system's temporary folder, removed with its files: the scan
// result file goes there when the user named none, since the summary is read from it.
class Temp_Folder {
public:
    Temp_Folder();
    ~Temp_Folder();
    Temp_Folder(const Temp_Folder &) = delete;
    Temp_Folder &operator=(const Temp_Folder &) = delete;
    std::string File(const std::string &name) const;

private:
    std::string path_;
};

// An absolute path for the library ("full path of the file"), from what the user typed.
std::string Absolute_Path(const std::string &path);

}  // namespace mbus_scan
