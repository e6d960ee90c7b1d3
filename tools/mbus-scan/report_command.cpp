// mbus-scan report: the scan result files of wired scans and receptions, and the JSON
// summaries that mbus-scan printed for them, turned into one installation report and, on
// request, a spreadsheet of every value. The scan result files hold the slaves, meters and
// values; a summary adds what the files do not keep: the gateway, how the run ended, the
// library's diagnosis of each device and the radio meters' signal strength.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bus_link.h"
#include "commands.h"
#include "console_text.h"
#include "csv_export.h"
#include "installation_report.h"
#include "library_host.h"
#include "scan_commands.h"
#include "scans.h"

namespace mbus_scan {

namespace {

namespace fs = std::filesystem;

// What a JSON summary tells about one scan result file.
struct Scan_Facts {
    std::string summary;  // the summary's name as given
    std::string gateway;
    bool wireless = false;
    nlohmann::json meters = nlohmann::json::array();
    nlohmann::json slaves = nlohmann::json::array();
    nlohmann::json outcome;  // null in summaries of older versions
    nlohmann::json run;      // result, message and exit status
};

// A scan result file to read: where it is, and the name it is known by in messages.
struct Scan_Entry {
    std::string path;  // canonical
    std::string shown;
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

std::string Text_Of(const nlohmann::json &object, const char *key) {
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
}

std::string Absolute(const std::string &path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// The one name of a file however it is given: absolute, with links and "." and ".." resolved
// as far as the path exists.
std::string Canonical(const std::string &path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(Absolute(path), error);
    return error ? Absolute(path) : canonical.string();
}

bool Read_Whole(const std::string &path, std::string &content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    content = bytes.str();
    return !in.bad();
}

// A byte order mark and blanks before the first character do not count.
size_t First_Character(const std::string &content) {
    size_t i = content.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (i < content.size() && std::isspace(static_cast<unsigned char>(content[i]))) ++i;
    return i;
}

bool Looks_Like_Json(const std::string &content) {
    const size_t i = First_Character(content);
    return i < content.size() && content[i] == '{';
}

// The parser's complaint in a few words of this program: "unexpected '}' where a name in
// double quotes should be", "the file ends where '}' should be".
std::string Json_Reason(std::string what) {
    const size_t dash = what.find(" - ");
    if (what.find("while parsing") != std::string::npos && dash != std::string::npos) what.erase(0, dash + 3);
    const size_t last_read = what.find("; last read");
    if (last_read != std::string::npos) what.erase(last_read);
    // "<what was found>; expected <what should be there>"
    const size_t expected = what.find("; expected ");
    if (what == "invalid literal") return "a word other than true, false or null";
    if (expected == std::string::npos) return what == "unexpected end of input" ? "the file ends too early" : what;
    std::string found = what.substr(0, expected), wanted = what.substr(expected + 11);
    if (found == "unexpected end of input") found = "the file ends";
    if (wanted == "end of input") return found + " after the end of the JSON text";
    if (wanted == "'[', '{', or a literal") wanted = "a value";
    if (wanted == "string literal") wanted = "a name in double quotes";
    if (found.rfind("unexpected ", 0) != 0 && found != "the file ends") return found + ": " + wanted + " expected";
    return found + " where " + wanted + " should be";
}

// "wired.json, line 3, column 7: not valid JSON (unexpected '}' where a value should be)".
std::string Json_Problem(const std::string &given, const std::string &content, const nlohmann::json::parse_error &e) {
    const size_t at = std::min(content.size(), e.byte > 0 ? static_cast<size_t>(e.byte - 1) : size_t{0});
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
        const auto c = static_cast<unsigned char>(content[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;  // a character, not a continuation byte of one
        }
    }
    return given + ", line " + std::to_string(line) + ", column " + std::to_string(column) + ": not valid JSON (" +
           Json_Reason(e.what()) + ")";
}

// A summary of wired, wireless or demo: the scans it describes, by the canonical path of
// their files, into `facts`, and their files in the order they are named into `order`.
void Read_Summary(const std::string &given, const std::string &content, std::map<std::string, Scan_Facts> &facts,
                  std::vector<Scan_Entry> &order) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(content);
    } catch (const nlohmann::json::parse_error &error) {
        throw Host_Error(kExitBadInput, Json_Problem(given, content, error));
    }
    auto take = [&](const nlohmann::json &run, bool wireless) {
        if (!run.is_object() || !run.contains("files") || !run["files"].is_object()) return false;
        const std::string named = Text_Of(run["files"], "scan");
        if (named.empty()) return false;
        Scan_Facts f;
        f.summary = given;
        f.gateway = Text_Of(run, "gateway");
        // A scan through a serial master or a TCP converter names its device or its host.
        if (f.gateway.empty() && !Text_Of(run, "device").empty()) f.gateway = Text_Of(run, "device") + " (serial)";
        if (f.gateway.empty() && !Text_Of(run, "host").empty()) {
            Bus_Link tcp;
            tcp.transport = Bus_Transport::tcp;
            if (run.contains("tcp_port") && run["tcp_port"].is_number_integer()) tcp.tcp_port = run["tcp_port"];
            f.gateway = Bus_Where(tcp, Text_Of(run, "host")) + " (TCP)";
        }
        f.wireless = wireless;
        if (run.contains("meters") && run["meters"].is_array()) f.meters = run["meters"];
        if (run.contains("slaves") && run["slaves"].is_array()) f.slaves = run["slaves"];
        if (run.contains("outcome")) f.outcome = run["outcome"];
        for (const char *key : {"result", "message", "exit_status"})
            if (run.contains(key)) f.run[key] = run[key];
        const std::string path = Canonical(named);
        const auto [it, added] = facts.emplace(path, f);
        if (!added) {
            std::cerr << "mbus-scan: " << Terminal_Safe(it->second.summary) << " and " << Terminal_Safe(given)
                      << " both describe the scan in " << Terminal_Safe(named) << "; it is read once, with what "
                      << Terminal_Safe(it->second.summary) << " says\n";
        } else {
            order.push_back({path, named});
        }
        return true;
    };
    const std::string command = j.is_object() ? Text_Of(j, "command") : "";
    bool named = false;
    if (command == "wired" || command == "wireless") {
        named = take(j, command == "wireless");
    } else if (command == "demo") {
        // Not "||": a demo names both of its scans.
        const bool wired = j.contains("wired") && take(j["wired"], false);
        const bool wireless = j.contains("wireless") && take(j["wireless"], true);
        named = wired || wireless;
    } else {
        throw Host_Error(kExitBadInput, given + " is not a JSON summary of mbus-scan wired, wireless or demo");
    }
    if (!named)
        throw Host_Error(kExitBadInput, given + " names no scan result file (run the scan with --out to keep one)");
}

std::string Eight_Digits(std::string digits) {
    if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
    return digits;
}

// What a summary tells of a radio meter beyond the file: the signal strength, the sender,
// the library's diagnosis, the telegrams and whether a key was given.
void Take_Meter_Facts(Wireless_Meter_Row &row, const nlohmann::json &m) {
    const char *rssi_key = m.contains("rssi_dbm") ? "rssi_dbm" : "rssi";
    if (m.contains(rssi_key) && m[rssi_key].is_number()) row.rssi = m[rssi_key].get<int>();
    if (m.contains(rssi_key) && m[rssi_key].is_null()) row.has_rssi = false;
    if (m.contains("link_identification") && m["link_identification"].is_string())
        row.link_identification = m["link_identification"].get<std::string>();
    if (m.contains("link_manufacturer") && m["link_manufacturer"].is_string())
        row.link_manufacturer = m["link_manufacturer"].get<std::string>();
    Take_Diagnosis(m, row.diagnosis_code, row.diagnosis_text);
    // A meter of a scan has an index; the telegrams, times and key come with it.
    if (!m.contains("index") || !m["index"].is_number_integer()) return;
    row.index = m["index"].get<int>();
    if (m.contains("telegrams") && m["telegrams"].is_number_unsigned()) row.telegrams = m["telegrams"].get<uint64_t>();
    row.first_heard = Text_Of(m, "first_heard");
    row.last_heard = Text_Of(m, "last_heard");
    if (m.contains("key") && m["key"].is_object() && m["key"].contains("given") && m["key"]["given"].is_boolean())
        row.key_given = m["key"]["given"].get<bool>();
}

Report_Scan Read_Scan(const Scan_Entry &entry, const Scan_Facts *facts) {
    const std::string &path = entry.path;
    Report_Scan scan;
    scan.source = fs::path(entry.shown).filename().string();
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
        const std::string name = entry.shown;
        if (error.find("is not a scan result file") != std::string::npos)
            throw Host_Error(kExitBadInput, "the file " + name + " is neither a wired nor a wireless scan result file");
        std::string content;
        if (Read_Whole(path, content) && First_Character(content) == content.size())
            throw Host_Error(kExitBadInput, name + " is empty: neither a scan result file nor a JSON summary");
        throw Host_Error(kExitBadInput, error);
    }
    if (facts == nullptr) return scan;
    scan.gateway = facts->gateway;
    Apply_Outcome(scan, facts->outcome);
    Apply_Result(scan, facts->run);
    if (scan.kind != "wireless") {
        for (Wired_Slave_Row &row : scan.slaves)
            for (const nlohmann::json &s : facts->slaves)
                if (s.is_object() && Text_Of(s, "secondary_address") == row.secondary &&
                    s.contains("primary_address") && s["primary_address"].is_number_integer() &&
                    s["primary_address"].get<int>() == row.primary)
                    Take_Diagnosis(s, row.diagnosis_code, row.diagnosis_text);
        return scan;
    }
    scan.rssi_known = true;
    for (Wireless_Meter_Row &row : scan.meters) {
        bool found = false;
        for (const nlohmann::json &m : facts->meters) {
            if (!m.is_object() || Text_Of(m, "identification") != row.identification) continue;
            Take_Meter_Facts(row, m);
            found = true;
        }
        scan.rssi_known = scan.rssi_known && found;
    }
    return scan;
}

struct Report_Options {
    std::vector<std::string> inputs;
    std::string out;  // empty: installation-report.html, unless only the spreadsheet is asked for
    std::string csv;
    Report_Page page;
};

// The scans of the inputs in the order they are given, each once: a file given twice, or
// two files of the same content, are read once, and stderr says so.
std::vector<Report_Scan> Read_Inputs(const std::vector<std::string> &inputs) {
    std::vector<Scan_Entry> order;
    std::map<std::string, Scan_Facts> facts;
    std::map<std::string, std::string> seen_paths;     // canonical path -> name given
    std::map<std::string, std::string> seen_contents;  // content -> name given
    for (const std::string &input : inputs) {
        const std::string path = Canonical(input);
        if (const auto it = seen_paths.find(path); it != seen_paths.end()) {
            std::cerr << "mbus-scan: "
                      << Terminal_Safe(it->second == input ? input + " is given twice"
                                                           : it->second + " and " + input + " are the same file")
                      << "; it is read once\n";
            continue;
        }
        seen_paths[path] = input;
        std::string content;
        if (!Read_Whole(path, content)) throw Host_Error(kExitBadInput, "cannot read " + input);
        if (const auto it = seen_contents.find(content); it != seen_contents.end()) {
            std::cerr << "mbus-scan: " << Terminal_Safe(input) << " holds the same as " << Terminal_Safe(it->second)
                      << "; it is read once\n";
            continue;
        }
        seen_contents[content] = input;
        if (Looks_Like_Json(content))
            Read_Summary(input, content, facts, order);
        else
            order.push_back({path, input});
    }
    // A summary brings its scan result file along; one given as well, or a copy of it, is
    // the same scan.
    std::vector<Scan_Entry> entries;
    std::map<std::string, size_t> by_content;
    for (const Scan_Entry &e : order) {
        if (std::any_of(entries.begin(), entries.end(), [&](const Scan_Entry &k) { return k.path == e.path; }))
            continue;
        std::string content;
        if (Read_Whole(e.path, content)) {
            const auto [it, added] = by_content.emplace(content, entries.size());
            if (!added) {
                Scan_Entry &kept = entries[it->second];
                std::cerr << "mbus-scan: " << Terminal_Safe(kept.shown) << " and " << Terminal_Safe(e.shown)
                          << " hold the same scan; it is read once\n";
                // What a summary tells of the scan goes with the copy that is kept.
                if (facts.count(kept.path) == 0 && facts.count(e.path) != 0) {
                    facts[kept.path] = facts[e.path];
                }
                continue;
            }
        }
        entries.push_back(e);
    }
    std::vector<Report_Scan> scans;
    for (const Scan_Entry &e : entries) {
        const auto it = facts.find(e.path);
        scans.push_back(Read_Scan(e, it == facts.end() ? nullptr : &it->second));
    }
    return scans;
}

void Check_Output(const std::string &path, const char *what) {
    const std::string problem = Output_Path_Problem(path);
    if (!problem.empty())
        throw Host_Error(kExitFiles, std::string("cannot write the ") + what + " " + path + ": " + problem);
}

void Write(const std::string &path, const std::string &bytes, const char *what) {
    std::string error;
    if (!Write_Output_File(path, bytes, error))
        throw Host_Error(kExitFiles, std::string("cannot write the ") + what + " " + path);
}

int Run_Report_Command(const Report_Options &options) {
    try {
        if (options.inputs.empty())
            throw Host_Error(kExitBadInput,
                             "report needs the scans to report on: their scan result files (mbus-scan wired or "
                             "wireless --out FILE) or the JSON summaries mbus-scan printed for them (--json), for "
                             "example: mbus-scan report wired-scan.xml wireless.json");
        // The page goes to its default name unless only the spreadsheet is asked for.
        const std::string html = options.out.empty() && options.csv.empty() ? "installation-report.html" : options.out;
        if (!html.empty()) Check_Output(html, "report");
        if (!options.csv.empty()) Check_Output(options.csv, "spreadsheet");
        if (!html.empty() && !options.csv.empty() && Canonical(html) == Canonical(options.csv))
            throw Host_Error(kExitBadInput, "--out and --csv name the same file " + options.csv);
        const std::vector<Report_Scan> scans = Read_Inputs(options.inputs);
        if (!html.empty()) {
            Report_Page page = options.page;
            for (char &c : page.paper) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            Write(html, Installation_Report_Html(scans, Local_Time_Now(), page), "report");
            std::cout << "Installation report: " << Terminal_Safe(Absolute(html)) << '\n';
        }
        if (!options.csv.empty()) {
            Write(options.csv, Report_Csv(scans), "spreadsheet");
            std::cout << "Spreadsheet: " << Terminal_Safe(Absolute(options.csv)) << '\n';
        }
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
        "Make an installation report: one HTML page, complete in itself, to open, print (A4 or Letter) and hand "
        "over. It sums up the scans, gives an overview of every slave and meter with its state, lists their "
        "values and charts the radio meters' signal strength. --csv also writes every value to a spreadsheet "
        "file.");
    app->add_option("files", options->inputs,
                    "Scan result files of wired scans and receptions (--out), and the JSON summaries mbus-scan "
                    "printed for them (--json); a summary adds the gateway, the devices' states and the signal "
                    "strength, and brings its scan result file along. A scan given twice is read once")
        ->check(CLI::ExistingFile);
    app->add_option("-o,--out", options->out,
                    "Where the report goes (default installation-report.html; with --csv alone, no report)");
    app->add_option("--csv", options->csv,
                    "Also write a spreadsheet file (CSV, UTF-8): one row per value, with the scan, the device, "
                    "its state and the value's text, number, date, subunit, storage, tariff and function");
    app->add_option("--site", options->page.site,
                    "The installation's name or address, for the report's title and the header of each printed "
                    "page (default: the gateway)");
    app->add_option("--paper", options->page.paper,
                    "Paper size for printing: a4 or letter (default: what the printer is set to)")
        ->check(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
    app->footer(std::string("A file that is neither a scan result file nor a summary gives exit status 2; a report "
                            "or spreadsheet that cannot be written (its folder does not exist, for one) gives 3.\n") +
                kExitStatusHelp);
    return Command{app, [options] { return Run_Report_Command(*options); }};
}

}  // namespace mbus_scan
