// mbus-scan demo: the whole tool without hardware. A simulated gateway runs in this process on
// a loopback address with a small installation (wired slaves and radio meters built from the
// test corpus); the library scans it through its exports exactly as it would a real gateway:
// a secondary address search, then a wireless reception in which the keys of the encrypted
// meters are handed in. The four files go to ./demo-output/.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "gateway_sim/gateway_sim.h"
#include "console_text.h"
#include "library_host.h"
#include "option_checks.h"
#include "scan_commands.h"
#include "installation_report.h"
#include "scan_run.h"
#include "scans.h"

#ifndef MBUS_SCAN_SCENARIO_DIR
// Lets the file compile when the build does not define the directory; Find_Scenario tests the
// length of the text before using it.
#define MBUS_SCAN_SCENARIO_DIR ""
#endif

namespace mbus_scan {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Appended to each folder that Find_Scenario tries, and named in its message when none of them has
// it.
constexpr const char *kScenarioName = "demo.json";

// Demo_Run keeps a reference to this object, so it must live until the run is over.
struct Demo_Options {
    bool primary = false;
    std::string address;  // empty: the first free one of 127.0.0.2 ... 127.0.0.40
    int port = 0;         // 0: the scenario's radio port
    std::string scenario;
    std::string out_dir = "demo-output";
    // In seconds, and an upper limit only: the reception ends earlier once the hook in
    // Run_Wireless reports that nothing is left to wait for.
    double reception_limit = 40;
    Output_Options output;
};

// Returns an empty path when the place of the program cannot be found out, and the caller then
// leaves out the candidates that depend on it.
fs::path Executable_Dir() {
#if defined(__linux__)
    // With an error code the call reports a failure instead of throwing, so a system without a
    // readable /proc just falls through to the empty result.
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) return exe.parent_path();
#endif
    return {};
}

// The scenario next to the simulator's sources (known at build time), else searched from the
// executable and from the working directory, for a moved build tree.
std::string Find_Scenario(const std::string &given) {
    // A path given by the user is used or refused; the search below never replaces it with another
    // scenario.
    if (!given.empty()) {
        if (!fs::exists(given)) throw Host_Error(kExitBadInput, "no scenario file " + given);
        return given;
    }
    // The order of this list is the priority: the first candidate that is a regular file wins.
    std::vector<fs::path> candidates;
    if (std::string(MBUS_SCAN_SCENARIO_DIR).size() > 0)
        candidates.push_back(fs::path(MBUS_SCAN_SCENARIO_DIR) / kScenarioName);
    const fs::path exe = Executable_Dir();
    // With an empty path the entries below would become relative and be looked up from the working
    // directory.
    if (!exe.empty()) {
        // build/<variant>/tools/mbus-scan/mbus-scan in the source tree, or <prefix>/bin/mbus-scan.
        candidates.push_back(exe / "../../../../tools/gateway-sim/scenarios" / kScenarioName);
        // One level less than above, for a build folder without a variant: build/tools/mbus-scan
        // is three steps below the source root.
        candidates.push_back(exe / "../../../tools/gateway-sim/scenarios" / kScenarioName);
        candidates.push_back(exe / "../share/korvex-mbus-scan/scenarios" / kScenarioName);
    }
    candidates.push_back(fs::current_path() / "tools/gateway-sim/scenarios" / kScenarioName);
    for (const fs::path &candidate : candidates) {
        std::error_code error;
        // A candidate that cannot be examined counts as missing because of the error code; the
        // search goes on. The ".." parts are then resolved in the text alone, so /p/bin/../share
        // becomes /p/share.
        if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
    throw Host_Error(kExitBadInput, std::string("cannot find the demo scenario ") + kScenarioName +
                                        " (tools/gateway-sim/scenarios); give it with --scenario");
}

// The identification number a radio telegram's link layer carries (bytes 4..7, LSB first).
std::string Link_Id(const gwsim::Bytes &telegram) {
    // Byte 7 is the last one read, so eight bytes are needed; a shorter telegram gives an empty
    // identification.
    if (telegram.size() < 8) return {};
    // The bytes 78 56 34 12 give 0x12345678. Each byte is widened before its shift so that the top
    // one cannot run into the sign bit of an int.
    const uint32_t id =
        uint32_t(telegram[4]) | uint32_t(telegram[5]) << 8 | uint32_t(telegram[6]) << 16 | uint32_t(telegram[7]) << 24;
    return Id_Text(id);
}

// Writes two upper-case digits a byte, because the wireless request takes its keys as hex text.
std::string Key_Hex(const gwsim::Key &key) {
    static const char *digits = "0123456789ABCDEF";
    std::string hex;
    for (const uint8_t b : key) {
        // High half first: 0x3F gives "3" and then "F", and 0x0A keeps its leading zero.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Tells whether a meter is among the rows and, if so, whether its telegram could be read. Both the
// meter's own and the sender's identification are compared, since the expected one is taken from
// the link layer. The first matching row decides, and the decoded flag is left untouched when
// there is none, so the caller has to set it beforehand.
bool Heard(const std::vector<Wireless_Meter_Row> &rows, const std::string &id, bool &decoded) {
    for (const Wireless_Meter_Row &row : rows)
        if (row.identification == id || row.link_identification == id) {
            decoded = !row.encrypted;
            return true;
        }
    return false;
}

// Binds the simulator to the address asked for, or to the first free one.
std::unique_ptr<gwsim::GatewaySimulator> Start_Simulator(const gwsim::Scenario &scenario, const Demo_Options &options,
                                                         std::string &address) {
    // Returns a simulator that is already started, or throws. The chosen address is handed back
    // through the last parameter.
    std::vector<std::string> addresses;
    if (!options.address.empty())
        addresses.push_back(options.address);
    else
        for (int last = 2; last <= 40; ++last) addresses.push_back("127.0.0." + std::to_string(last));
    // Only the reason of the last attempt is kept for the message.
    std::string last_error;
    for (const std::string &candidate : addresses) {
        gwsim::Options sim_options;
        sim_options.address = candidate;
        // Nothing is lost in the cast: the option check admits 1 to 65535, and the default is 0.
        sim_options.wireless_port = static_cast<uint16_t>(options.port);
        // Each attempt gets its own simulator; one that did not start is destroyed before the next
        // address is tried.
        auto sim = std::make_unique<gwsim::GatewaySimulator>(scenario, sim_options);
        try {
            sim->Start();
            // Written only after a successful start, so it never names an address that failed.
            address = candidate;
            return sim;
        } catch (const std::exception &error) {
            last_error = error.what();
        }
    }
    throw Host_Error(kExitScanFailed, "cannot start the simulated gateway: " + last_error);
}

// Run_Demo catches Host_Error only, so other exceptions from loading are turned into one here,
// with the status for bad input.
gwsim::Scenario Load_Scenario(const std::string &path) {
    try {
        return gwsim::Scenario::Load_File(path);
    } catch (const std::exception &error) {
        throw Host_Error(kExitBadInput, "cannot load the demo scenario: " + std::string(error.what()));
    }
}

// The demo in its steps: the simulated gateway, the wired scan, the wireless reception and
// the summary of both.
class Demo_Run {
public:
    // The members are initialised in the order of their declaration, not of this list, and each
    // step needs the one before: find the path, load the scenario, start the gateway. The gateway
    // is therefore running before Run is called, and any failure up to that point leaves through
    // an exception.
    explicit Demo_Run(const Demo_Options &options)
        : options_(options),
          scenario_path_(Find_Scenario(options.scenario)),
          scenario_(Load_Scenario(scenario_path_)),
          sim_(Start_Simulator(scenario_, options, address_)),
          console_(Console::For(options.output.json)),
          out_dir_(fs::absolute(options.out_dir).lexically_normal()) {}

    int Run();

private:
    void Run_Wired();
    void Run_Wireless();
    void Write_Report();
    int Exit_Status() const;
    std::map<std::string, std::string> Files() const;
    void Print_Json(double seconds) const;
    void Print_Summary(double seconds) const;

    // A reference, not a copy; Run_Demo's caller owns the options.
    const Demo_Options &options_;
    const std::string scenario_path_;
    const gwsim::Scenario scenario_;
    // Has to stay declared before the simulator: Start_Simulator writes into this string while the
    // simulator member is being initialised, and the string must already exist by then.
    std::string address_;
    const std::unique_ptr<gwsim::GatewaySimulator> sim_;
    Console console_;
    // Made absolute at the start, so the paths handed to the scans and printed at the end do not
    // depend on the working directory.
    const fs::path out_dir_;
    // The requests are kept along with the outcomes because the JSON output is built from both.
    Wired_Request wired_;
    Wired_Outcome wired_outcome_;
    Wireless_Request wireless_;
    Wireless_Outcome wireless_outcome_;
    std::string wireless_not_run_;  // why there was no reception; empty when it ran
    std::string report_path_;       // empty when it was not written
};

// The wired scan comes first because its exit status decides whether a reception is started at
// all. The report is written before the output, which names its path.
int Demo_Run::Run() {
    // The gateway was started in the constructor, so its start-up is not part of the time shown.
    const Clock::time_point start = Clock::now();
    console_.Line("Simulated gateway on " + address_ + " (wired port 10000, radio port " +
                  std::to_string(sim_->Wireless_Port()) + ", " + gwsim::Radio_Make_Name(scenario_.radio) +
                  " module): " + std::to_string(scenario_.slaves.size()) + " wired slaves, " +
                  std::to_string(scenario_.meters.size()) + " radio meters (" + scenario_path_ + ").");
    Prepare_Library_Trace(options_.output);
    // One session spans both scans and ends with this function, while the simulator, a member, is
    // still there.
    Library_Session session;
    Run_Wired();
    // A reception that never ran is told as such, not as one that heard nothing.
    if (sim_->Wireless_Port() == 0)
        wireless_not_run_ = "the scenario has no radio service";
    else if (wired_outcome_.report.exit_status == kExitInterrupted)
        wireless_not_run_ = "stopped with Ctrl-C before it";
    else
        Run_Wireless();
    // Runs even after a scan that failed or was stopped, so that what was found still gets into a
    // report.
    Write_Report();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (options_.output.json)
        Print_Json(seconds);
    else
        Print_Summary(seconds);
    return Exit_Status();
}

// Fills the request, runs the scan and keeps the outcome in the member that the report, the JSON
// output and the summary read later.
void Demo_Run::Run_Wired() {
    wired_.gateway = address_;
    wired_.primary = options_.primary;
    wired_.baud = scenario_.baud;
    wired_.out = (out_dir_ / "wired-scan.xml").string();
    wired_.config.path = (out_dir_ / "wired-config.xml").string();
    wired_.config.model = 20252;
    wired_.config.mod_start = 1;
    console_.Line("");  // a blank line before each heading
    console_.Line(std::string("== Wired: ") + (options_.primary
                                                   ? "primary address scan (0 to 250; minutes, as on a real bus)"
                                                   : "secondary address search"));
    Wired_Hooks hooks;
    // The progress text counts selections, which belong to the secondary search, so a primary scan
    // gets no such hook.
    if (!options_.primary)
        hooks.extra_status = [this] {
            // Asks the simulator for its own count each time it is called, so the number follows
            // the search while it runs.
            return Count_Of(sim_->Get_Stats().Count(gwsim::Request::Select), "selection") + " tried";
        };
    wired_outcome_ = Run_Wired_Scan(wired_, console_, hooks);
    if (!options_.primary)
        console_.Line("The search tried " + Count_Of(sim_->Get_Stats().Count(gwsim::Request::Select), "selection") +
                      " (as the simulated gateway counted them).");
    // With --json the table is left out, and the same slaves appear in the object that Print_Json
    // writes at the end.
    if (!options_.output.json) {
        std::cout << '\n';
        Print_Wired_Table(std::cout, wired_outcome_.slaves);
        std::cout.flush();
    }
    Print_Problems(wired_outcome_.report);
}

void Demo_Run::Run_Wireless() {
    wireless_.gateway = address_;
    // The port the simulator really uses, not the option, which is 0 when the user gave none.
    wireless_.port = sim_->Wireless_Port();
    wireless_.mode = 1;
    wireless_.channel = 1;
    wireless_.duration = options_.reception_limit;
    wireless_.out = (out_dir_ / "wireless-scan.xml").string();
    wireless_.config.path = (out_dir_ / "wireless-config.xml").string();
    wireless_.config.model = 20252;
    wireless_.config.mod_start = 1;
    // Filled from the scenario and used only by the hook below to tell when the reception may end.
    std::vector<std::pair<std::string, bool>> expected;  // identification, has a key
    for (const gwsim::WirelessMeter &m : scenario_.meters) {
        // The first telegram stands for the meter; its later ones are not looked at here.
        const std::string id = Link_Id(m.telegrams.front());
        expected.emplace_back(id, m.key.has_value());
        // Two meters with the same identification would share one entry, the later key replacing
        // the earlier. The heading below counts the entries of this map.
        if (m.key) wireless_.keys[id] = Key_Hex(*m.key);
    }
    console_.Line("");
    console_.Line("== Wireless: reception, with the keys of " + std::to_string(wireless_.keys.size()) +
                  " encrypted meters handed in as they are heard");
    // The scenario gives the installer's keys and the meters to wait for; what is said about
    // each meter comes from the library, as in a real reception.
    Wireless_Hooks hooks;
    // Returns true once every expected meter was heard and every one with a key was also decoded;
    // a meter without a key only has to be heard. Example: of two meters, one is plain and heard,
    // the other has a key and was heard but is still encrypted, so the reception goes on. The list
    // is captured by reference and therefore has to outlive the scan call below.
    hooks.done = [&expected](const std::vector<Wireless_Meter_Row> &rows) {
        for (const auto &[id, keyed] : expected) {
            // Starts as false for each meter because Heard does not write it when the meter is
            // missing.
            bool decoded = false;
            if (!Heard(rows, id, decoded) || (keyed && !decoded)) return false;
        }
        return true;
    };
    wireless_outcome_ = Run_Wireless_Scan(wireless_, console_, hooks);
    // Meters still missing when the time was up are worth a word, not a failure.
    if (!options_.output.json) {
        std::cout << '\n';
        Print_Wireless_Table(std::cout, wireless_outcome_.meters, true);
        std::cout.flush();
    }
    Print_Problems(wireless_outcome_.report);
}

// The installation report of both scans, from what the run found (with the gateway and the
// signal strength, which the scan result files do not keep).
// How mbus-scan judged the run (a Ctrl-C makes it "stopped"), for the report's banner.
void Apply_Run(Report_Scan &scan, const Run_Report &run) {
    // Write_Report calls this after Apply_Outcome, so for these three fields the judgement of the
    // run has the last word.
    scan.result = run.result;
    scan.result_text = run.message;
    scan.exit_status = run.exit_status;
}

// Builds one entry for each scan that ran and writes them as a single HTML page beside the scan
// files.
void Demo_Run::Write_Report() {
    std::vector<Report_Scan> scans;
    Report_Scan wired;
    wired.kind = "wired";
    // The bare file name, without the folder; it must match the name that Run_Wired gives its
    // result file.
    wired.source = "wired-scan.xml";
    wired.when = Local_Time_Now();
    wired.gateway = address_ + " (simulated)";
    wired.slaves = wired_outcome_.slaves;
    Apply_Outcome(wired, wired_outcome_.report.outcome);
    Apply_Run(wired, wired_outcome_.report);
    scans.push_back(std::move(wired));
    // A reception that did not run gets no entry, so the page does not show it as a scan that
    // found no meters.
    if (wireless_not_run_.empty()) {
        Report_Scan wireless;
        wireless.kind = "wireless";
        wireless.source = "wireless-scan.xml";
        wireless.when = Local_Time_Now();
        wireless.gateway = address_ + " (simulated)";
        wireless.rssi_known = true;
        wireless.meters = wireless_outcome_.meters;
        Apply_Outcome(wireless, wireless_outcome_.report.outcome);
        Apply_Run(wireless, wireless_outcome_.report);
        scans.push_back(std::move(wireless));
    }
    const std::string path = (out_dir_ / "report.html").string();
    std::string error;
    // The path is kept only on success, and both outputs use it to tell whether there is a report.
    // A failure is printed but does not change the exit status.
    if (Write_Installation_Report(path, scans, error))
        report_path_ = path;
    else
        std::cerr << "mbus-scan: " << Terminal_Safe(error) << '\n';
}

// The wired status wins when both scans failed; the wireless one counts only after a wired scan
// that went well.
int Demo_Run::Exit_Status() const {
    const int wired = wired_outcome_.report.exit_status;
    return wired != kExitOk ? wired : wireless_outcome_.report.exit_status;
}

// Merges the files of both scans into one map. The prefixes keep apart entries of the same kind,
// which would otherwise overwrite each other, and the sorted map lists the wired files first.
std::map<std::string, std::string> Demo_Run::Files() const {
    std::map<std::string, std::string> files;
    for (const auto &[kind, path] : wired_outcome_.report.files) files["wired_" + kind] = path;
    for (const auto &[kind, path] : wireless_outcome_.report.files) files["wireless_" + kind] = path;
    return files;
}

void Demo_Run::Print_Json(double seconds) const {
    // The ordered type writes the keys in the order they are set here.
    nlohmann::ordered_json j;
    j["command"] = "demo";
    j["gateway"] = address_;
    j["scenario"] = scenario_path_;
    j["exit_status"] = Exit_Status();
    // Rounded to tenths: 12.34 becomes 123.4, then 123, then 12.3.
    j["seconds"] = std::round(seconds * 10) / 10;
    j["files"] = Files();
    // An empty text here means that the report could not be written.
    j["report"] = report_path_;
    j["wired"] = Wired_Json(wired_, wired_outcome_);
    // A reader has to check the result first: a reception that did not run gives only a result and
    // a message, without the fields of a real one.
    if (wireless_not_run_.empty())
        j["wireless"] = Wireless_Json(wireless_, wireless_outcome_);
    else
        j["wireless"] = {{"result", "not run"}, {"message", wireless_not_run_}};
    std::cout << Json_Text(j, 2) << std::endl;
}

void Demo_Run::Print_Summary(double seconds) const {
    // The last two counters overlap: a meter read with a key handed in is in both. Example: five
    // meters, four readable, two of those with a key, give "5 meters heard, 4 decoded, 2 of them
    // with the key handed in".
    size_t variables = 0, decoded = 0, keyed = 0;
    // Counted without the filler records, whatever the output options say.
    for (const Wired_Slave_Row &s : wired_outcome_.slaves) variables += Shown_Variables(s.variables, false).size();
    for (const Wireless_Meter_Row &m : wireless_outcome_.meters) {
        if (!m.encrypted) ++decoded;
        if (m.key_given && !m.encrypted) ++keyed;
    }
    std::cout << "\n== Summary\n"
              << "Wired: " << Count_Of(wired_outcome_.slaves.size(), "slave") << " with "
              << Count_Of(variables, "variable") << " (" << wired_outcome_.scan_kind << " scan).\n"
              << "Wireless: ";
    if (wireless_not_run_.empty())
        std::cout << Count_Of(wireless_outcome_.meters.size(), "meter") << " heard, " << decoded << " decoded, "
                  << keyed << " of them with the key handed in.\n";
    else
        std::cout << "no reception (" << wireless_not_run_ << ").\n";
    std::cout << "Files in " << out_dir_.string() << ":\n";
    // The folder stands in the line above, so only the names are listed.
    for (const auto &[kind, path] : Files()) std::cout << "  " << fs::path(path).filename().string() << '\n';
    // The report is not part of the map that Files returns, so it needs a line of its own.
    if (!report_path_.empty()) std::cout << "  report.html (the installation report, to open in a browser)\n";
    std::cout << "Took " << Duration_Text(seconds) << ".\n\n"
              << "Against a real gateway:\n"
              << "  mbus-scan wired --gateway HOST --secondary --out scan.xml --config conf.xml --model 20252\n"
              << "  mbus-scan wireless --gateway HOST --port P --mode T1 --channel N --key METER=KEY --duration 60\n"
              << "Through a serial M-Bus master or a TCP converter instead of a gateway:\n"
              << "  mbus-scan wired --serial /dev/ttyUSB0 --baud 2400 --secondary --out scan.xml\n"
              << "  mbus-scan wired --tcp HOST:PORT --baud 2400 --secondary --out scan.xml\n";
    std::cout.flush();
}

int Run_Demo(const Demo_Options &options) {
    try {
        // Constructed inside the try block because finding the scenario, loading it and starting
        // the gateway already happen in the constructor and can throw.
        Demo_Run demo(options);
        return demo.Run();
    } catch (const Host_Error &error) {
        std::cerr << "mbus-scan: " << Terminal_Safe(error.what()) << '\n';
        return error.Status();
    }
}

}  // namespace

// The options live in a shared object: the parser fills it after this function has returned, and
// the callback keeps it alive for as long as the run refers to it.
Command Add_Demo_Command(CLI::App &parent) {
    auto options = std::make_shared<Demo_Options>();
    CLI::App *app = parent.add_subcommand(
        "demo",
        "Try mbus-scan without hardware. A simulated gateway with wired meters and radio meters runs "
        "inside this program on a loopback address; a secondary address search and a wireless reception "
        "(the encrypted meters' keys handed in) write the four XML files and an installation report "
        "into ./demo-output/.");
    app->add_flag("--primary", options->primary,
                  "Poll every primary address from 0 to 250 instead of the secondary search: minutes, as on a "
                  "real bus");
    app->add_option("-a,--address", options->address,
                    "Loopback address for the simulated gateway (default: the first free one from 127.0.0.2)");
    // The check starts at 1, so the 0 that stands for the scenario's port can only be the default.
    app->add_option("-p,--port", options->port, "UDP port of the simulated radio service (default: the scenario's)")
        ->type_name("PORT")
        ->check(Whole_Number(1, 65535, "a UDP port"));
    app->add_option("--scenario", options->scenario,
                    "Installation to simulate (default: tools/gateway-sim/scenarios/demo.json)");
    app->add_option("-o,--out-dir", options->out_dir, "Folder for the files")->capture_default_str();
    app->add_option("--reception", options->reception_limit,
                    "Longest wireless reception in seconds; it ends earlier once every meter has been heard and "
                    "every encrypted one decoded")
        ->capture_default_str()
        ->type_name("SECONDS")
        ->check(Seconds(false));
    Add_Output_Options(*app, options->output);
    // Captured by value on purpose: the copy of the shared pointer is what holds the options once
    // this function has ended.
    return Command{app, [options] { return Run_Demo(*options); }};
}

}  // namespace mbus_scan
