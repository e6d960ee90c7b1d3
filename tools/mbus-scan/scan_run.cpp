/*
 * Carries one scan from start to exit status. Execute starts the scan, polls it about every 100 ms
 * while it shows progress and passes on interrupts, then fetches the library's outcome and calls
 * Finish. The Judge methods turn that outcome into failures and warnings in the shared report, so
 * they rely on Take_Outcome having run first. Read_Result_File and Write_Configuration record the
 * files they deal with in the same report, and Print_Outcome shows it as JSON or text and returns
 * its exit status.
 */
#include "scan_run.h"

#include <cstdlib>
#include <iostream>
#include <thread>

#if defined(_WIN32)
#include <objbase.h>
#endif

#include "diagnostics.h"
#include "gateway_address.h"
#include "json_schema.h"
#include "library_host.h"

namespace mbus_scan {

namespace {

#if defined(_WIN32)
// The wireless configuration export relies on the host's thread having the component
// model initialised.
struct Com_Apartment {
    // CoInitializeEx also succeeds when the thread is already initialised, and each success needs
    // its own CoUninitialize. A failure, such as a thread already set to another model, must not
    // be balanced by one.
    Com_Apartment() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~Com_Apartment() {
        if (ok) CoUninitialize();
    }
    bool ok;
};
#endif

// A status line for plain output: without the progress bar that leads it on a terminal.
std::string Without_Bar(const std::string &status) {
    if (status.empty() || status[0] != '[') return status;
    // "[##--] 3 found" becomes "3 found"; a line with no "] " is returned whole.
    const size_t end = status.find("] ");
    return end == std::string::npos ? status : status.substr(end + 2);
}

// Null when the user named an output file; otherwise a folder that lasts as long as the returned
// pointer.
std::unique_ptr<Temp_Folder> Temp_For(const std::string &out) {
    return out.empty() ? std::make_unique<Temp_Folder>() : nullptr;
}

}  // namespace

// The initialisers build on each other: scan_path_ needs temp_, and scan_path16_ needs scan_path_.
// Members are initialised in the order the class declares them, not the order written here, so the
// declarations must keep this sequence.
Scan_Run::Scan_Run(Console &console, Run_Report &report, const std::string &gateway, const std::string &out,
                   const char *temp_name)
    : console_(console),
      report_(report),
      gateway_(gateway),
      gateway16_(To_Utf16(gateway)),
      out_(out),
      temp_(Temp_For(out)),
      scan_path_(temp_ ? temp_->File(temp_name) : Absolute_Path(out)),
      scan_path16_(To_Utf16(scan_path_)),
      start_(Clock::now()) {}

// Without a named output file the scan result file goes away with temp_, so it has to be read
// before this.
Scan_Run::~Scan_Run() = default;

void Scan_Run::Execute() {
    // Restarts the clock, so that time between construction and this call is not counted.
    start_ = Clock::now();
    Interrupt_Watch interrupts;
    const std::string problem = Start_Problem();
    if (!problem.empty()) {
        report_.Fail(kExitScanFailed, problem);
        Take_Outcome();
        return;
    }
    const int32_t started = Start();
    // Only 1 means started. Both early exits skip Finish and leave the seconds unset, but still
    // take the outcome so that the report carries one.
    if (started != 1) {
        report_.Fail(kExitScanFailed, Start_Refusal_Text(started));
        Take_Outcome();
        return;
    }
    int handled = 0;
    for (;;) {
        if (!Poll()) break;
        const int presses = interrupts.Count();
        // Presses between two polls are handed over in one call with the running total: going from
        // 1 to 3 calls Interrupted(3) once.
        if (presses > handled) {
            handled = presses;
            Interrupted(presses);
        }
        if (!Keep_Going()) break;
        const std::vector<std::string> live = Live_Status();
        console_.Live(live);
        if (!live.empty()) console_.Keep_Alive("  " + Without_Bar(live.back()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    console_.Clear_Live();
    // Taken before Finish, so the work done there does not count as scan time.
    report_.seconds = Seconds();
    Take_Outcome();
    Finish();
}

std::string Scan_Run::Start_Problem() const { return Gateway_Address_Problem(gateway_, Local_Port()); }

// In_Scan has returned 0: the outcome is final (the export waits for the scan result file).
void Scan_Run::Take_Outcome() {
    // end_ may be read only when end_known_ is true; otherwise the outcome is null in the JSON.
    end_known_ = Read_Scan_Outcome(Kind(), end_);
    report_.outcome = end_known_ ? Outcome_Json(end_) : Json(nullptr);
}

// Does nothing when the file was written. Otherwise it warns with kExitFiles, and the caller's
// text in missing ends the sentence.
void Scan_Run::Judge_Result_File(const std::string &missing) {
    if (Result_File_Written()) return;
    if (!end_known_) {
        report_.Warn(kExitFiles, "the library did not tell whether it wrote the scan result file " + scan_path_ +
                                     " (Get_Scan_Outcome failed); " + missing);
        return;
    }
    std::string why = Field_Text(end_.Result_File_Text);
    // The library's own reason is used only for the "not written" code; any other code is reported
    // by its number.
    if (end_.Result_File != KORVEX_FILE_NOT_WRITTEN)
        why = "the library reports no such file for the scan (" + std::to_string(end_.Result_File) + ")";
    else if (why.empty())
        why = "the library gave no reason";
    report_.Warn(kExitFiles,
                 "the library did not write the scan result file " + scan_path_ + ": " + why + "; " + missing);
}

// Both branches ask for the same exit status, but only Fail turns the result into "failed"; after
// a failed enable this is just a further warning.
void Scan_Run::Judge_Restore(bool enable_failed) {
    if (!end_known_ || end_.Gateway_Restored != KORVEX_RESTORE_NOT_CONFIRMED) return;
    const std::string text = Restore_Failure_Text(end_, Kind() == KORVEX_KIND_WIRED, gateway_, enable_failed);
    if (enable_failed)
        report_.Warn(kExitScanFailed, text);
    else
        report_.Fail(kExitScanFailed, text);
}

bool Scan_Run::Read_Result_File(const char *root, std::vector<Scan_File_Node> &nodes) {
    if (!Result_File_Written()) return false;
    std::string error;
    if (!Read_Scan_File(scan_path_, root, nodes, error)) {
        report_.Warn(kExitFiles, error);
        return false;
    }
    // A temporary file is not listed, because it is deleted with its folder and the path would
    // lead nowhere.
    if (!out_.empty()) report_.files["scan"] = scan_path_;
    return true;
}

void Scan_Run::Write_Configuration(const Config_Request &config, bool wireless, int found) {
    if (config.path.empty()) return;
    const std::string path = Absolute_Path(config.path);
    const std::u16string path16 = To_Utf16(path);
    int32_t saved = 0;
    if (wireless) {
#if defined(_WIN32)
        // Stays initialised until the end of this block, and so through the export call.
        Com_Apartment com;
#endif
        saved = Save_XML_Configuration_Wireless(config.model, 0, config.check_bcd ? 1 : 0, path16.c_str(),
                                                config.mod_start, config.append ? 1 : 0);
    } else {
        saved = Save_XML_Configuration(config.model, 0, config.check_bcd ? 1 : 0, path16.c_str(), config.mod_start,
                                       config.append ? 1 : 0);
    }
    if (saved == 1) {
        report_.files["config"] = path;
        return;
    }
    // The library's code 2 counts as bad input; every other code except 1 counts as a file
    // problem.
    report_.Warn(saved == 2 ? kExitBadInput : kExitFiles,
                 wireless ? Wireless_Config_Result_Text(saved, path, found)
                          : Wired_Config_Result_Text(saved, path, config.model, found));
}

void Add_Output_Options(CLI::App &command, Output_Options &output) {
    command.add_flag("-j,--json", output.json,
                     "Print the summary as JSON on standard output (the progress goes to standard error)");
    command.add_flag("-v,--verbose", output.verbose,
                     "Log every datagram the scan sends and receives to standard error, with time, direction and "
                     "bytes in hex; keys are masked (the library's trace, KORVEX_MBUS_TRACE=stderr)");
}

void Prepare_Library_Trace(const Output_Options &output) {
    if (!output.verbose) return;
#if defined(_WIN32)
    _putenv_s("KORVEX_MBUS_TRACE", "stderr");
#else
    // The final 1 replaces a value already set in the environment.
    setenv("KORVEX_MBUS_TRACE", "stderr", 1);
#endif
}

int Print_Outcome(bool json, const nlohmann::ordered_json &summary, const Run_Report &report, bool found_any,
                  const std::function<void()> &print_table) {
    if (json) {
        std::cout << Json_Text(summary, 2) << std::endl;
    } else {
        // A scan that failed before it found anything has no table to show, only its message.
        if (report.result != "failed" || found_any) {
            std::cout << '\n';
            print_table();
            // Files are listed even when the scan failed with nothing found, but then without a
            // table.
            Print_Files_And_Time(report);
        } else if (!report.files.empty()) {
            Print_Files_And_Time(report);
        }
    }
    Print_Problems(report);
    return report.exit_status;
}

}  // namespace mbus_scan
