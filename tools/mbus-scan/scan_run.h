// One scan through the library's exports, in the steps a configuration application takes:
// start it, poll In_Scan and the callbacks' news once a pass until the library has ended the
// scan, then finish: ask the library how it ended (Get_Scan_Outcome), read what was found and
// have the files written.
// The wired and the wireless run fill in the steps; the loop, Ctrl-C, the live status, the
// scan result file and the configuration file are common to both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Korvex_MBus_Scan.h"
#include "console.h"
#include "scans.h"

namespace mbus_scan {

class Scan_Run {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Scan_Run();
    Scan_Run(const Scan_Run &) = delete;
    Scan_Run &operator=(const Scan_Run &) = delete;

    // Runs the steps to the end; what happened is in the report and the run's outcome.
    void Execute();

protected:
    // `temp_name` names the scan result file in a temporary folder when the user gave none
    // (the summary is read from it).
    Scan_Run(Console &console, Run_Report &report, const std::string &gateway, const std::string &out,
             const char *temp_name);

    // KORVEX_KIND_WIRED or KORVEX_KIND_WIRELESS: the scan's kind for Get_Scan_Outcome.
    virtual int32_t Kind() const = 0;
    // The local UDP port the library will receive on; 0 when the system chooses it.
    virtual uint16_t Local_Port() const { return 0; }
    // What keeps the scan from starting, checked before it is handed to the library (by
    // default the gateway's address and Local_Port); empty when nothing does.
    virtual std::string Start_Problem() const;
    // Hands the scan to the library (Start_Scan, Start_Scan_Transport or Start_Scan_Wireless);
    // returns its result code.
    virtual int32_t Start() = 0;
    // Takes the callbacks' news and prints it; false once the library has ended the scan.
    virtual bool Poll() = 0;
    // Ctrl-C was pressed (`presses` times in all since the start).
    virtual void Interrupted(int presses) = 0;
    // Limits of the run itself (a duration, a stop that takes too long); false ends the loop.
    virtual bool Keep_Going() { return true; }
    // The live block under the scrolling lines, redrawn each pass on a terminal.
    virtual std::vector<std::string> Live_Status() = 0;
    // How the scan ended, what was found, the files: after the loop, with end_ taken.
    virtual void Finish() = 0;

    // ---- the common tail ----
    // Reads the scan result file back when the library's outcome says it was written; false
    // when it was not (Judge_Result_File tells why) or the file cannot be read (a warning).
    bool Read_Result_File(const char *root, std::vector<Scan_File_Node> &nodes);
    bool Result_File_Written() const { return end_known_ && end_.Result_File == KORVEX_FILE_WRITTEN; }
    // A scan result file the library did not write is a file asked for and not written
    // (exit status 3), with the library's reason; `missing` says what the summary lacks then.
    void Judge_Result_File(const std::string &missing);
    // The not-confirmed switch back: a failure of its own, or a warning beside a failure of
    // the enable (`enable_failed`), after which the gateway's mode is not known.
    void Judge_Restore(bool enable_failed);
    // Asks the library for the gateway configuration file of that kind and notes the outcome.
    void Write_Configuration(const Config_Request &config, bool wireless, int found);
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    Console &console_;
    Run_Report &report_;
    const std::string gateway_;  // as the user gave it
    const std::u16string gateway16_;
    const std::string out_;  // the scan result file the user asked for; empty: none

private:
    std::unique_ptr<Temp_Folder> temp_;  // before the path, which may lie in it

protected:
    const std::string scan_path_;  // the file the library writes
    const std::u16string scan_path16_;
    Clock::time_point start_;
    // The library's account of the scan, once In_Scan has returned 0 (or the start failed).
    TScanOutcome end_{};
    bool end_known_ = false;

private:
    void Take_Outcome();
};

// The gateway's UDP port for wired M-Bus; the library's wired start takes no other.
constexpr int kWiredPort = 10000;

// How a scanning command reports: JSON or text, and the library's datagram trace.
struct Output_Options {
    bool json = false;
    bool verbose = false;
};
// Adds -j/--json and -v/--verbose.
void Add_Output_Options(CLI::App &command, Output_Options &output);
// With --verbose, turns the library's trace of every datagram on (to standard error); it
// must happen before Init_Scan, which reads it.
void Prepare_Library_Trace(const Output_Options &output);

// What the wired and wireless commands print once their run is over: the JSON summary, or the
// table (unless the run failed before it found anything), the files and the time; then the
// problems on standard error. Returns the run's exit status.
int Print_Outcome(bool json, const nlohmann::ordered_json &summary, const Run_Report &report, bool found_any,
                  const std::function<void()> &print_table);

}  // namespace mbus_scan
