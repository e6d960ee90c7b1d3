// mbus-scan report: the scan result files of wired scans and receptions, and the JSON
// summaries that mbus-scan printed for them, turned into one installation report. The
// scan result files hold the slaves, meters and values; a summary adds what the files do
// not keep: the gateway and the radio meters' signal strength.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "console_text.h"
#include "installation_report.h"
#include "library_host.h"
#include "scan_commands.h"
#include "scans.h"

namespace mbus_scan {

namespace {

// What a JSON summary tells about one scan result file.
struct Scan_Facts {
    std::string gateway;
    bool wireless = false;
    nlohmann::json meters = nlohmann::json::array();
    nlohmann::json slaves = nlohmann::json::array();
    nlohmann::json outcome;  // null in summaries of older versions
};

// A slave's or meter's "diagnosis" of a summary into its code and text; nothing when it has
// none (an older version, or a library that could not be asked).
void Take_Diagnosis(const nlohmann::json &device, std::string &code, std::string &text) {
    if (!device.contains("diagnosis") || !device["diagnosis"].is_object()) return;
    const nlohmann::json &d = device["diagnosis"];
    if (!d.contains("code") || !d["code"].is_string()) return;
    code = d["code"].get<std::string>();
    text = d.contains("text") && d["text"].is_string() ? d["text"].get<std::string>() : code;
}

std::string Absolute(const std::string &path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

bool Looks_Like_Json(const std::string &path) {
    std::ifstream in(path);
    char c = 0;
    while (in.get(c) && std::isspace(static_cast<unsigned char>(c))) {
    }
    return in && c == '{';
}

// A summary of wired, wireless or demo; its scans by the absolute path of their file.
void Read_Summary(const std::string &path, std::map<std::string, Scan_Facts> &facts) {
    nlohmann::json j;
    try {
        std::ifstream in(path);
        j = nlohmann::json::parse(in);
    } catch (const std::exception &error) {
        throw Host_Error(kExitBadInput, path + " is not a JSON summary of mbus-scan: " + error.what());
    }
    auto take = [&](const nlohmann::json &run, bool wireless) {
        if (!run.is_object() || !run.contains("files") || !run["files"].is_object() || !run["files"].contains("scan"))
            return false;
        Scan_Facts f;
        f.gateway = run.value("gateway", "");
        f.wireless = wireless;
        if (run.contains("meters") && run["meters"].is_array()) f.meters = run["meters"];
        if (run.contains("slaves") && run["slaves"].is_array()) f.slaves = run["slaves"];
        if (run.contains("outcome")) f.outcome = run["outcome"];
        facts[Absolute(run["files"]["scan"].get<std::string>())] = f;
        return true;
    };
    const std::string command = j.is_object() ? j.value("command", "") : "";
    bool named = false;
    if (command == "wired" || command == "wireless")
        named = take(j, command == "wireless");
    else if (command == "demo")
        named = take(j["wired"], false) | take(j["wireless"], true);
    else
        throw Host_Error(kExitBadInput, path + " is not a JSON summary of mbus-scan wired, wireless or demo");
    if (!named)
        throw Host_Error(kExitBadInput, path + " names no scan result file (run the scan with --out to keep one)");
}

std::string Eight_Digits(std::string digits) {
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    return digits;
}

Report_Scan Read_Scan(const std::string &path, const Scan_Facts *facts) {
    Report_Scan scan;
    scan.source = std::filesystem::path(path).filename().string();
    scan.when = File_Time_Text(path);
    std::vector<Scan_File_Node> nodes;
    std::string error, ignored;
    if (Read_Scan_File(path, "SCAN_M-Bus_Wired", nodes, ignored)) {
        scan.kind = "wired";
        for (const Scan_File_Node &node : nodes) {
            Wired_Slave_Row row = Wired_Row_From_Node(node);
            row.primary = std::atoi(node.Attribute("Primary_Address").c_str());
            row.secondary = Eight_Digits(node.Attribute("Secondary_Address"));
            scan.slaves.push_back(std::move(row));
        }
    } else if (Read_Scan_File(path, "SCAN_M-Bus_Wireless", nodes, error)) {
        scan.kind = "wireless";
        for (const Scan_File_Node &node : nodes) {
            Wireless_Meter_Row row;
            row.identification = node.Attribute("Address");
            row.manufacturer = node.Attribute("Manufacturer");
            row.version = std::atoi(node.Attribute("Version").c_str());
            row.device_type = std::atoi(node.Attribute("Device_Type").c_str());
            row.encrypted = node.Attribute("Cripted") == "True";
            row.variables = node.variables;
            scan.meters.push_back(std::move(row));
        }
    } else {
        throw Host_Error(kExitBadInput, error.find("is not a scan result file") != std::string::npos
                                            ? "the file " + path + " is neither a wired nor a wireless scan result file"
                                            : error);
    }
    if (facts == nullptr) return scan;
    scan.gateway = facts->gateway;
    Apply_Outcome(scan, facts->outcome);
    if (scan.kind != "wireless") {
        for (Wired_Slave_Row &row : scan.slaves)
            for (const nlohmann::json &s : facts->slaves)
                if (s.is_object() && s.value("secondary_address", "") == row.secondary &&
                    s.value("primary_address", -1) == row.primary)
                    Take_Diagnosis(s, row.diagnosis_code, row.diagnosis_text);
        return scan;
    }
    scan.rssi_known = true;
    for (Wireless_Meter_Row &row : scan.meters) {
        bool found = false;
        for (const nlohmann::json &m : facts->meters) {
            if (!m.is_object() || m.value("identification", "") != row.identification) continue;
            const char *rssi_key = m.contains("rssi_dbm") ? "rssi_dbm" : "rssi";
            if (m.contains(rssi_key) && m[rssi_key].is_number()) row.rssi = m[rssi_key].get<int>();
            if (m.contains("link_identification") && m["link_identification"].is_string())
                row.link_identification = m["link_identification"].get<std::string>();
            if (m.contains("link_manufacturer") && m["link_manufacturer"].is_string())
                row.link_manufacturer = m["link_manufacturer"].get<std::string>();
            Take_Diagnosis(m, row.diagnosis_code, row.diagnosis_text);
            found = true;
        }
        scan.rssi_known = scan.rssi_known && found;
    }
    return scan;
}

struct Report_Options {
    std::vector<std::string> inputs;
    std::string out = "installation-report.html";
};

int Run_Report_Command(const Report_Options &options) {
    try {
        std::vector<std::string> scan_files;
        std::map<std::string, Scan_Facts> facts;
        for (const std::string &input : options.inputs) {
            if (Looks_Like_Json(input))
                Read_Summary(input, facts);
            else
                scan_files.push_back(Absolute(input));
        }
        // A summary brings its scan result file along when it was not given as well.
        for (const auto &[path, f] : facts)
            if (std::find(scan_files.begin(), scan_files.end(), path) == scan_files.end()) scan_files.push_back(path);
        std::vector<Report_Scan> scans;
        for (const std::string &path : scan_files) {
            const auto it = facts.find(path);
            scans.push_back(Read_Scan(path, it == facts.end() ? nullptr : &it->second));
        }
        std::string error;
        if (!Write_Installation_Report(options.out, scans, error)) throw Host_Error(kExitFiles, error);
        std::cout << "Installation report: " << Absolute(options.out) << '\n';
        return kExitOk;
    } catch (const Host_Error &error) {
        std::cerr << "mbus-scan: " << Terminal_Safe(error.what()) << '\n';
        return error.Status();
    }
}

}  // namespace

Command Add_Report_Command(CLI::App &parent) {
    auto options = std::make_shared<Report_Options>();
    CLI::App *app = parent.add_subcommand(
        "report",
        "Make an installation report: one HTML page, complete in itself, to open, print and hand over. "
        "It sums up the scans, lists every slave and meter with its values and charts the radio "
        "meters' signal strength.");
    app->add_option("files", options->inputs,
                    "Scan result files of wired scans and receptions (--out), and the JSON summaries mbus-scan "
                    "printed for them (--json); a summary adds the gateway and the signal strength, and brings its "
                    "scan result file along")
        ->required()
        ->check(CLI::ExistingFile);
    app->add_option("-o,--out", options->out, "Where the report goes")->capture_default_str();
    app->footer(std::string("A file that is neither a scan result file nor a summary gives exit status 2; a report "
                            "that cannot be written gives 3.\n") +
                kExitStatusHelp);
    return Command{app, [options] { return Run_Report_Command(*options); }};
}

}  // namespace mbus_scan
