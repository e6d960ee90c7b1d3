// What the wired and wireless runs share: the report of how a run ended, its JSON, the
// configuration file options and paths for the library.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>

#include "console_text.h"
#include "library_host.h"
#include "scans.h"

namespace mbus_scan {

namespace {

// An exit status that a later problem may still overwrite. Once any other status is set it stays,
// so the first real failure decides how the program exits.
bool Replaceable(int status) { return status == kExitOk || status == kExitInterrupted; }

}  // namespace

// Turns any earlier result into "failed", but keeps the first message and files later texts as
// warnings. For example, Stop(kExitInterrupted, "a") on a completed report and then
// Fail(kExitScanFailed, "b") leave the message "a", the warning "b" and the status
// kExitScanFailed.
void Run_Report::Fail(int status, const std::string &text) {
    result = "failed";
    if (message.empty())
        message = text;
    else
        warnings.push_back(text);
    if (Replaceable(exit_status)) exit_status = status;
}

// Takes effect only while the result is still "completed". After a failure or an earlier stop the
// status is ignored and the text, if there is one, becomes a warning.
void Run_Report::Stop(int status, const std::string &text) {
    if (result == "completed") {
        result = "stopped";
        if (message.empty()) message = text;
        if (Replaceable(exit_status)) exit_status = status;
    } else if (!text.empty()) {
        warnings.push_back(text);
    }
}

// Leaves the result alone, so a completed run can still exit with an error status. Passing kExitOk
// adds the text only; without that test it would reset an interrupted status to success.
void Run_Report::Warn(int status, const std::string &text) {
    warnings.push_back(text);
    if (status != kExitOk && Replaceable(exit_status)) exit_status = status;
}

// The options write straight into config when the command line is parsed, so config must outlive
// the parse.
void Add_Config_Options(CLI::App &command, Config_Request &config, bool wireless) {
    CLI::Option *path = command.add_option(
        "--config", config.path,
        wireless ? "Also write the gateway configuration file (Save_XML_Configuration_Wireless): one Nodo per "
                   "meter heard, with its radio identity and key, one Variabile per real variable with its "
                   "Modbus register"
                 : "Also write the gateway configuration file (Save_XML_Configuration): one Nodo per slave "
                   "found, one Variabile per variable with its Modbus register (ModReg) and data size (Dim)");
    CLI::Option *model =
        command.add_option("--model", config.model,
                           wireless ? "Gateway model code of the configuration file; the library accepts only 20252"
                                    : "Gateway model code of the configuration file: 20158, or 20252 (which adds "
                                      "MBus_Type to every node)");
    // The wireless model is optional and shows its preset value in the help. The wired one must be
    // given whenever --config is, and must be one of two codes.
    if (wireless) {
        model->capture_default_str();
    } else {
        model->check(CLI::IsMember({20158, 20252}));
        path->needs(model);
    }
    command
        .add_option("--mod-start", config.mod_start, "First Modbus register number (Mod_Start) of the register counter")
        ->capture_default_str()
        ->needs(path);
    command
        .add_flag("--append", config.append,
                  "Append the nodes to an existing configuration file instead of replacing it")
        ->needs(path);
    command
        .add_flag("--check-bcd", config.check_bcd,
                  "Mark BCD-coded variables for conversion to integer (BCDtoINT 1) in the configuration file")
        ->needs(path);
}

nlohmann::ordered_json Report_Json(const Run_Report &report) {
    nlohmann::ordered_json j;
    j["result"] = report.result;
    j["exit_status"] = report.exit_status;
    j["message"] = report.message;
    j["warnings"] = report.warnings;
    // Rounded to tenths of a second: 12.34 becomes 123.4, then 123, then 12.3.
    j["seconds"] = std::round(report.seconds * 10) / 10;
    // Starts as an empty object so that a run without files gives {} and not null. The report
    // command looks up the scan result file here under "scan".
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const auto &[kind, path] : report.files) files[kind] = path;
    j["files"] = std::move(files);
    return j;
}

void Print_Problems(const Run_Report &report) {
    if (!report.message.empty()) std::cerr << "mbus-scan: " << Terminal_Safe(report.message) << '\n';
    for (const std::string &w : report.warnings) std::cerr << "mbus-scan: " << Terminal_Safe(w) << '\n';
}

void Print_Files_And_Time(const Run_Report &report) {
    for (const auto &[kind, path] : report.files)
        std::cout << (kind == "scan" ? "Scan result file: " : "Configuration file: ") << Terminal_Safe(path) << '\n';
    std::cout << "Took " << Duration_Text(report.seconds) << ".\n";
    // Flushed so that this text comes out before the problems that Print_Problems then sends to
    // standard error.
    std::cout.flush();
}

// Tries up to 16 random names. create_directory returns false for a folder that already exists, so
// one made by somebody else is never adopted and later deleted by the destructor.
Temp_Folder::Temp_Folder() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
        const fs::path candidate = (error ? fs::path(".") : base) / ("mbus-scan-" + std::to_string(random()));
        std::error_code made;
        if (fs::create_directory(candidate, made) && !made) path_ = candidate.string();
    }
    if (path_.empty()) throw Host_Error(kExitFiles, "cannot create a temporary folder for the scan result file");
}

// Removes the folder with all it holds. Errors are dropped, because a destructor must not throw.
Temp_Folder::~Temp_Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string Temp_Folder::File(const std::string &name) const { return (std::filesystem::path(path_) / name).string(); }

// An empty path stays empty, so "no file asked for" remains recognisable. The path is tidied as
// text only: links are not resolved and the file need not exist.
std::string Absolute_Path(const std::string &path) {
    if (path.empty()) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace mbus_scan
