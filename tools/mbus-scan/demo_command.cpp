// mbus-scan demo: the whole tool without hardware. A simulated gateway runs in this process on
// a loopback address with a small installation (wired slaves and radio meters built from the
// test corpus); the library scans it through its exports exactly as it would a real gateway:
// a secondary address search, then a wireless reception in which the keys of the encrypted
// meters are handed in. The four files go to ./demo-output/.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include "gateway_sim/gateway_sim.h"
#include "console_text.h"
#include "library_host.h"
#include "scan_commands.h"
#include "scans.h"

#ifndef MBUS_SCAN_SCENARIO_DIR
#define MBUS_SCAN_SCENARIO_DIR ""
#endif

namespace mbus_scan {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char *kScenarioName = "demo.json";

struct Demo_Options {
    bool primary = false;
    std::string address;  // empty: the first free one of 127.0.0.2 ... 127.0.0.40
    int port = 0;         // 0: the scenario's radio port
    std::string scenario;
    std::string out_dir = "demo-output";
    double reception_limit = 40;
    bool json = false;
};

fs::path Executable_Dir() {
#if defined(__linux__)
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) return exe.parent_path();
#endif
    return {};
}

// The scenario next to the simulator's sources (known at build time), else searched from the
// executable and from the working directory, for a moved build tree.
std::string Find_Scenario(const std::string &given) {
    if (!given.empty()) {
        if (!fs::exists(given)) throw Host_Error(kExitBadInput, "no scenario file " + given);
        return given;
    }
    std::vector<fs::path> candidates;
    if (std::string(MBUS_SCAN_SCENARIO_DIR).size() > 0) candidates.push_back(fs::path(MBUS_SCAN_SCENARIO_DIR) / kScenarioName);
    const fs::path exe = Executable_Dir();
    if (!exe.empty()) {
        // build/<variant>/tools/mbus-scan/mbus-scan in the source tree, or <prefix>/bin/mbus-scan.
        candidates.push_back(exe / "../../../../tools/gateway-sim/scenarios" / kScenarioName);
        candidates.push_back(exe / "../../../tools/gateway-sim/scenarios" / kScenarioName);
        candidates.push_back(exe / "../share/korvex-mbus-scan/scenarios" / kScenarioName);
    }
    candidates.push_back(fs::current_path() / "tools/gateway-sim/scenarios" / kScenarioName);
    for (const fs::path &candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
    throw Host_Error(kExitBadInput, std::string("cannot find the demo scenario ") + kScenarioName +
                                        " (tools/gateway-sim/scenarios); give it with --scenario");
}

// The identification number a radio telegram's link layer carries (bytes 4..7, LSB first).
std::string Link_Id(const gwsim::Bytes &telegram) {
    if (telegram.size() < 8) return {};
    const uint32_t id = uint32_t(telegram[4]) | uint32_t(telegram[5]) << 8 | uint32_t(telegram[6]) << 16 |
                        uint32_t(telegram[7]) << 24;
    return Id_Text(id);
}

std::string Key_Hex(const gwsim::Key &key) {
    static const char *digits = "0123456789ABCDEF";
    std::string hex;
    for (const uint8_t b : key) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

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
    std::vector<std::string> addresses;
    if (!options.address.empty()) addresses.push_back(options.address);
    else
        for (int last = 2; last <= 40; ++last) addresses.push_back("127.0.0." + std::to_string(last));
    std::string last_error;
    for (const std::string &candidate : addresses) {
        gwsim::Options sim_options;
        sim_options.address = candidate;
        sim_options.wireless_port = static_cast<uint16_t>(options.port);
        auto sim = std::make_unique<gwsim::GatewaySimulator>(scenario, sim_options);
        try {
            sim->Start();
            address = candidate;
            return sim;
        } catch (const std::exception &error) {
            last_error = error.what();
        }
    }
    throw Host_Error(kExitScanFailed, "cannot start the simulated gateway: " + last_error);
}

int Run_Demo(const Demo_Options &options) {
    try {
        const std::string scenario_path = Find_Scenario(options.scenario);
        gwsim::Scenario scenario;
        try {
            scenario = gwsim::Scenario::Load_File(scenario_path);
        } catch (const std::exception &error) {
            throw Host_Error(kExitBadInput, "cannot load the demo scenario: " + std::string(error.what()));
        }
        std::string address;
        const std::unique_ptr<gwsim::GatewaySimulator> sim = Start_Simulator(scenario, options, address);
        const int port = sim->Wireless_Port();

        Console console = Console::For(options.json);
        const fs::path out_dir = fs::absolute(options.out_dir).lexically_normal();
        const Clock::time_point start = Clock::now();
        console.Line("Simulated gateway on " + address + " (wired port 10000, radio port " + std::to_string(port) +
                     ", " + gwsim::Radio_Make_Name(scenario.radio) + " module): " +
                     std::to_string(scenario.slaves.size()) + " wired slaves, " +
                     std::to_string(scenario.meters.size()) + " radio meters (" + scenario_path + ").");

        Library_Session session;

        // ---- wired ----
        Wired_Request wired;
        wired.gateway = address;
        wired.primary = options.primary;
        wired.baud = scenario.baud;
        wired.out = (out_dir / "wired-scan.xml").string();
        wired.config.path = (out_dir / "wired-config.xml").string();
        wired.config.model = 20252;
        wired.config.mod_start = 1;
        console.Line(std::string("\n== Wired: ") + (options.primary ? "primary address scan (0 to 250; minutes, as on a real bus)"
                                                                     : "secondary address search"));
        Wired_Hooks wired_hooks;
        if (!options.primary)
            wired_hooks.extra_status = [&sim] {
                return std::to_string(sim->Get_Stats().Count(gwsim::Request::Select)) + " selections tried";
            };
        const Wired_Outcome wired_outcome = Run_Wired_Scan(wired, console, wired_hooks);
        if (!options.primary)
            console.Line("The search tried " + std::to_string(sim->Get_Stats().Count(gwsim::Request::Select)) +
                         " selections (as the simulated gateway counted them).");
        if (!options.json) {
            std::cout << '\n';
            Print_Wired_Table(std::cout, wired_outcome.slaves);
            std::cout.flush();
        }
        Print_Problems(wired_outcome.report);

        // ---- wireless ----
        Wireless_Outcome wireless_outcome;
        Wireless_Request wireless;
        wireless.gateway = address;
        wireless.port = port;
        wireless.mode = 1;
        wireless.channel = 1;
        wireless.duration = options.reception_limit;
        wireless.out = (out_dir / "wireless-scan.xml").string();
        wireless.config.path = (out_dir / "wireless-config.xml").string();
        wireless.config.model = 20252;
        wireless.config.mod_start = 1;
        std::vector<std::pair<std::string, bool>> expected;  // identification, has a key
        for (const gwsim::WirelessMeter &m : scenario.meters) {
            const std::string id = Link_Id(m.telegrams.front());
            expected.emplace_back(id, m.key.has_value());
            if (m.key) wireless.keys[id] = Key_Hex(*m.key);
        }
        const bool wired_interrupted = wired_outcome.report.exit_status == kExitInterrupted;
        if (port != 0 && !wired_interrupted) {
            console.Line("\n== Wireless: reception, with the keys of " + std::to_string(wireless.keys.size()) +
                         " encrypted meters handed in as they are heard");
            Wireless_Hooks hooks;
            hooks.done = [&expected](const std::vector<Wireless_Meter_Row> &rows) {
                for (const auto &[id, keyed] : expected) {
                    bool decoded = false;
                    if (!Heard(rows, id, decoded) || (keyed && !decoded)) return false;
                }
                return true;
            };
            wireless_outcome = Run_Wireless_Scan(wireless, console, hooks);
            // Meters still missing when the time was up are worth a word, not a failure.
            if (!options.json) {
                std::cout << '\n';
                Print_Wireless_Table(std::cout, wireless_outcome.meters, true);
                std::cout.flush();
            }
            Print_Problems(wireless_outcome.report);
        }

        // ---- summary ----
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        int exit_status = wired_outcome.report.exit_status;
        if (exit_status == kExitOk) exit_status = wireless_outcome.report.exit_status;
        size_t variables = 0, decoded = 0, keyed = 0;
        for (const Wired_Slave_Row &s : wired_outcome.slaves) variables += s.variables.size();
        for (const Wireless_Meter_Row &m : wireless_outcome.meters) {
            if (!m.encrypted) ++decoded;
            if (m.key_given && !m.encrypted) ++keyed;
        }
        std::map<std::string, std::string> files;
        for (const auto &[kind, path] : wired_outcome.report.files) files["wired_" + kind] = path;
        for (const auto &[kind, path] : wireless_outcome.report.files) files["wireless_" + kind] = path;

        if (options.json) {
            nlohmann::ordered_json j;
            j["command"] = "demo";
            j["gateway"] = address;
            j["scenario"] = scenario_path;
            j["exit_status"] = exit_status;
            j["seconds"] = std::round(seconds * 10) / 10;
            j["files"] = files;
            j["wired"] = Wired_Json(wired, wired_outcome);
            j["wireless"] = Wireless_Json(wireless, wireless_outcome);
            std::cout << Json_Text(j, 2) << std::endl;
        } else {
            std::cout << "\n== Summary\n"
                      << "Wired: " << wired_outcome.slaves.size() << " slaves with " << variables << " variables ("
                      << wired_outcome.scan_kind << " scan).\n"
                      << "Wireless: " << wireless_outcome.meters.size() << " meters heard, " << decoded << " decoded, "
                      << keyed << " of them with the key handed in.\n"
                      << "Files in " << out_dir.string() << ":\n";
            for (const auto &[kind, path] : files) std::cout << "  " << fs::path(path).filename().string() << '\n';
            std::cout << "Took " << Duration_Text(seconds) << ".\n\n"
                      << "Against a real gateway:\n"
                      << "  mbus-scan wired --gateway HOST --secondary --out scan.xml --config conf.xml --model 20252\n"
                      << "  mbus-scan wireless --gateway HOST --port P --mode 1 --channel N --key METER=KEY --duration 60\n";
            std::cout.flush();
        }
        return exit_status;
    } catch (const Host_Error &error) {
        std::cerr << "mbus-scan: " << Terminal_Safe(error.what()) << '\n';
        return error.Status();
    }
}

}  // namespace

Command Add_Demo_Command(CLI::App &parent) {
    auto options = std::make_shared<Demo_Options>();
    CLI::App *app = parent.add_subcommand(
        "demo", "Try the library without hardware: a simulated gateway with wired slaves and radio meters runs in "
                "this process on a loopback address; a secondary address search and a wireless reception (with "
                "the encrypted meters' keys handed in) write the four XML files into ./demo-output/");
    app->add_flag("--primary", options->primary,
                  "Run the full primary address scan (0 to 250) instead of the secondary search: minutes, as on a "
                  "real bus");
    app->add_option("--address", options->address,
                    "Loopback address for the simulated gateway (default: the first free one from 127.0.0.2)");
    app->add_option("--port", options->port, "UDP port of the simulated radio service (default: the scenario's)")
        ->check(CLI::Range(1, 65535));
    app->add_option("--scenario", options->scenario, "Scenario file (default: tools/gateway-sim/scenarios/demo.json)");
    app->add_option("--out-dir", options->out_dir, "Folder for the four files")->capture_default_str();
    app->add_option("--reception", options->reception_limit,
                    "Longest wireless reception in seconds; it ends earlier once every meter has been heard and "
                    "every encrypted one decoded")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app->add_flag("--json", options->json, "Print the summary as JSON on standard output (progress goes to standard error)");
    return Command{app, [options] { return Run_Demo(*options); }};
}

}  // namespace mbus_scan
