// mbus-scan wireless: a wireless reception through the gateway's radio module. The meters
// come from the wireless callback and Get_ID_MBus_Wireless; keys prepared by identification
// number are handed in with Insert_MBus_Wireless_Key once the meter has been heard, since the
// export wants the meter's index in the library's list.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <objbase.h>
#endif

#include "library_host.h"
#include "scan_commands.h"
#include "scans.h"

namespace mbus_scan {

namespace {

using Clock = std::chrono::steady_clock;

// The engine takes a key only while the module receives, not while it loads another one,
// and its export cannot tell: keys are handed in one at a time, this far apart (a key
// loading is about two dozen exchanges), and a key is handed in again when its meter still
// arrives encrypted this long after the last insertion, at most this many times in all.
constexpr std::chrono::milliseconds kKeySpacing{2500};
constexpr std::chrono::milliseconds kKeyRetryGap{1000};
constexpr int kKeyInsertions = 3;
// How long the end phase may take before the host aborts (three closing attempts, each with
// the command time-out, plus the file).
constexpr std::chrono::seconds kEndPhaseLimit{45};

// Telegram counts per meter index, raised by the wireless callback on the library's receive
// thread and taken by the polling loop.
struct Wireless_Events {
    std::mutex mutex;
    std::vector<uint64_t> telegrams;
    std::set<int32_t> touched;
};

std::atomic<Wireless_Events *> g_wireless_events{nullptr};

void KORVEX_CALL On_Wireless(int32_t Index) {
    Wireless_Events *events = g_wireless_events.load();
    if (events == nullptr || Index < 0 || Index > 1000000) return;
    try {
        std::lock_guard<std::mutex> lock(events->mutex);
        if (events->telegrams.size() <= static_cast<size_t>(Index)) events->telegrams.resize(static_cast<size_t>(Index) + 1);
        ++events->telegrams[static_cast<size_t>(Index)];
        events->touched.insert(Index);
    } catch (...) {
        // nothing may leave a callback
    }
}

struct Meter_State {
    Wireless_Meter_Row row;
    std::string key;  // upper-case hex, empty when none was prepared
    int insertions = 0;
    Clock::time_point last_insertion;
    std::string pending;  // why a key waits to be handed in; empty when none waits
    bool gave_up = false;
};

std::string Meter_Label(const Wireless_Meter_Row &m) {
    return "meter " + m.identification + " (" + m.manufacturer + ", " + Medium_Label(m.device_type) + ")";
}

void Fill_From_Export(Wireless_Meter_Row &row, int32_t index, const TSlaveWirelessID &id) {
    row.index = index;
    row.identification = Id_Text(static_cast<uint32_t>(id.ALA_Address));
    row.manufacturer = Get_Name_Manufacturer(id.ALA_Manufacturer);
    row.manufacturer_code = id.ALA_Manufacturer;
    row.version = id.ALA_Version;
    row.device_type = id.ALA_DeviceType;
    if (id.LLA_Address != id.ALA_Address || id.LLA_Manufacturer != id.ALA_Manufacturer) {
        row.link_identification = Id_Text(static_cast<uint32_t>(id.LLA_Address));
        row.link_manufacturer = Get_Name_Manufacturer(id.LLA_Manufacturer);
    } else {
        row.link_identification.clear();
        row.link_manufacturer.clear();
    }
    row.rssi = id.RSSI;
    row.encrypted = id.Cripted == 1;
    row.last_heard = Date_Time_Text(id.DateTime);
}

// The key prepared for a meter: by its application-layer identification, or by the
// link-layer one of the device that sent it.
std::string Key_For(const std::map<std::string, std::string> &keys, const Wireless_Meter_Row &row) {
    auto it = keys.find(row.identification);
    if (it == keys.end() && !row.link_identification.empty()) it = keys.find(row.link_identification);
    return it == keys.end() ? std::string() : it->second;
}

// Says once, when it happens, that the library's list of meters is full: from then on the
// library drops the telegrams of meters it has not heard yet.
void Tell_When_List_Full(int32_t count, bool &told, Console &console) {
    if (told || count < KORVEX_MAX_WIRELESS_METERS) return;
    told = true;
    console.Line("  the list of meters is full (" + std::to_string(KORVEX_MAX_WIRELESS_METERS) +
                 " meters): telegrams of further meters are dropped, the meters heard keep being updated");
}

#if defined(_WIN32)
// The wireless configuration export relies on the host's thread having the component
// model initialised.
struct Com_Apartment {
    Com_Apartment() : ok(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~Com_Apartment() {
        if (ok) CoUninitialize();
    }
    bool ok;
};
#endif

}  // namespace

Wireless_Outcome Run_Wireless_Scan(const Wireless_Request &request, Console &console, const Wireless_Hooks &hooks) {
    Wireless_Outcome outcome;
    Run_Report &report = outcome.report;
    const std::string &host = request.gateway;

    std::unique_ptr<Temp_Folder> temp;
    std::string scan_path = Absolute_Path(request.out);
    if (scan_path.empty()) {
        temp = std::make_unique<Temp_Folder>();
        scan_path = temp->File("wireless-scan.xml");
    }
    const File_Stamp stamp(scan_path);

    Wireless_Events events;
    g_wireless_events.store(&events);
    struct Detach {
        ~Detach() { g_wireless_events.store(nullptr); }
    } detach;

    const std::u16string host16 = To_Utf16(host), path16 = To_Utf16(scan_path);
    TScanWirelessDataIn in{};
    in.Port = static_cast<uint16_t>(request.port);
    in.wMBus_Mode = request.mode;
    in.wMBus_Radio_Channel = request.channel;
    in.RemoteTimeout = request.remote_timeout ? 1 : 0;
    in.IP_COM = host16.c_str();
    in.Proc_Wireless = On_Wireless;
    in.SaveXMLFile = path16.c_str();

    const Clock::time_point start = Clock::now();
    Interrupt_Watch interrupts;
    const int32_t started = Start_Scan_Wireless(in);
    if (started != 1) {
        report.Fail(kExitScanFailed, Start_Refusal_Text(started));
        return outcome;
    }
    console.Line("Setting up the radio module of the gateway at " + host + " (UDP port " + std::to_string(request.port) +
                 ", mode selector " + std::to_string(request.mode) + ", channel " + std::to_string(request.channel) +
                 "), then receiving" +
                 (request.duration > 0 ? " for " + Duration_Text(request.duration) : std::string(" until Ctrl-C")) + ".");

    std::vector<Meter_State> meters;
    bool stop_requested = false, stopped_by_user = false, duration_over = false, aborted = false;
    Clock::time_point stop_time, last_insertion;
    int handled_interrupts = 0;

    auto request_stop = [&](const std::string &why) {
        if (stop_requested) return;
        stop_requested = true;
        stop_time = Clock::now();
        Stop_Scan_Wireless();
        console.Line(why);
    };

    auto insert_key = [&](Meter_State &m, const std::string &why) {
        const int32_t passed = Insert_MBus_Wireless_Key(m.row.index, To_Utf16(m.key).c_str());
        ++m.insertions;
        m.last_insertion = Clock::now();
        m.row.key_given = true;
        m.row.key_insertions = m.insertions;
        m.row.key_masked = Masked_Key(m.key);
        if (passed == 1)
            console.Line("  key " + m.row.key_masked + " handed in for meter " + m.row.identification + " (" + why + ")");
        else
            report.Warn(kExitScanFailed, "the library refused the key for meter " + m.row.identification +
                                             " (Insert_MBus_Wireless_Key returned " + std::to_string(passed) + ")");
    };

    // Brings the host's picture of the meters up to date; returns whether the scan still runs.
    bool list_full_told = false;
    auto poll = [&]() -> bool {
        int32_t ignored = 0;
        const bool running = In_Scan(&ignored) == 1;
        uint8_t new_frame = 0;
        const int32_t count = Num_MBus_Wireless_Device(&new_frame);
        Tell_When_List_Full(count, list_full_told, console);

        std::set<int32_t> touched;
        std::vector<uint64_t> telegrams;
        {
            std::lock_guard<std::mutex> lock(events.mutex);
            touched.swap(events.touched);
            telegrams = events.telegrams;
        }
        for (int32_t i = 0; i < count; ++i) {
            const bool is_new = static_cast<size_t>(i) >= meters.size();
            if (!is_new && touched.count(i) == 0) continue;
            TSlaveWirelessID id{};
            if (Get_ID_MBus_Wireless(i, &id) != 1) break;
            if (is_new) meters.emplace_back();
            Meter_State &m = meters[static_cast<size_t>(i)];
            const bool was_encrypted = m.row.encrypted;
            Fill_From_Export(m.row, i, id);
            m.row.telegrams = static_cast<size_t>(i) < telegrams.size() ? telegrams[static_cast<size_t>(i)] : 0;
            if (is_new) {
                m.key = Key_For(request.keys, m.row);
                console.Line("  " + Meter_Label(m.row) + " heard, RSSI " + std::to_string(m.row.rssi) + " dBm, " +
                             (m.row.encrypted ? "encrypted" : "decoded"));
                if (!m.key.empty()) m.pending = "first heard";
                continue;
            }
            if (was_encrypted && !m.row.encrypted) console.Line("  " + Meter_Label(m.row) + " decoded");
            if (!was_encrypted && m.row.encrypted) console.Line("  " + Meter_Label(m.row) + " arrives encrypted");
            if (m.row.encrypted && !m.key.empty() && m.pending.empty() && !m.gave_up && m.insertions > 0 &&
                Clock::now() - m.last_insertion >= kKeyRetryGap) {
                if (m.insertions < kKeyInsertions) m.pending = "still encrypted";
                else m.gave_up = true;
            }
        }
        // One waiting key, the one heard first, once the previous loading has had its time.
        if (running && !stop_requested && (last_insertion == Clock::time_point{} || Clock::now() - last_insertion >= kKeySpacing))
            for (Meter_State &m : meters)
                if (!m.pending.empty()) {
                    insert_key(m, m.pending);
                    m.pending.clear();
                    last_insertion = m.last_insertion;
                    break;
                }
        return running;
    };

    for (;;) {
        const bool running = poll();
        if (!running) break;

        const int pressed = interrupts.Count();
        if (pressed > handled_interrupts) {
            handled_interrupts = pressed;
            stopped_by_user = true;
            if (!stop_requested)
                request_stop("Stopping: the library takes the gateway out of configuration mode and writes the file.");
            else if (!aborted) {
                aborted = true;
                Abort_Scan_Wireless();
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!stop_requested && request.duration > 0 && elapsed >= request.duration) {
            duration_over = true;
            request_stop("Reception time is over; stopping.");
        }
        if (!stop_requested && hooks.done) {
            std::vector<Wireless_Meter_Row> rows;
            for (const Meter_State &m : meters) rows.push_back(m.row);
            if (hooks.done(rows)) request_stop("Every meter has been heard; stopping the reception.");
        }
        if (stop_requested && !aborted && Clock::now() - stop_time > kEndPhaseLimit) {
            aborted = true;
            Abort_Scan_Wireless();
        }
        if (stop_requested && Clock::now() - stop_time > 2 * kEndPhaseLimit) {
            report.Fail(kExitScanFailed, "the library did not end the wireless scan after it was stopped");
            break;
        }

        std::vector<std::string> live;
        if (!meters.empty()) {
            std::vector<Wireless_Meter_Row> rows;
            for (const Meter_State &m : meters) rows.push_back(m.row);
            live = Wireless_Live_Rows(rows);
        }
        std::string status = stop_requested ? "ending the reception" : meters.empty() ? "setting up and listening" : "receiving";
        status += ": " + std::to_string(meters.size()) + (meters.size() == 1 ? " meter" : " meters") + ", " +
                  Duration_Text(elapsed);
        if (request.duration > 0 && !stop_requested) status += " of " + Duration_Text(request.duration);
        if (!stop_requested) status += " (Ctrl-C stops)";
        live.push_back(status);
        console.Live(live);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    poll();  // the telegrams of the last moments
    console.Clear_Live();
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    if (!stop_requested) {
        report.Fail(kExitScanFailed,
                    meters.empty()
                        ? "the gateway at " + host +
                              " did not complete the wireless set-up: configuration mode, the radio module type or a "
                              "module setting was not confirmed (UDP port " + std::to_string(request.port) + ")"
                        : "the wireless scan at " + host + " ended by itself after " + std::to_string(meters.size()) +
                              " meters were heard: an exchange with the radio module failed (for example while a key "
                              "was loaded)");
    } else if (stopped_by_user && !duration_over) {
        report.result = "stopped";
        // Without a duration Ctrl-C is how a reception ends; with one, it cut the run short.
        report.exit_status = request.duration > 0 ? kExitInterrupted : kExitOk;
        if (request.duration > 0) report.message = "stopped with Ctrl-C; the files hold the meters heard until then";
    }

    // The scan result file: written by the library at the end of the scan; when it is not
    // there, ask for it once more through the export, which reports a failure.
    if (!stamp.Written_Since()) {
        const int32_t saved = Save_Slaves_Wireless_XML(path16.c_str());
        if (saved != 1)
            report.Warn(kExitFiles, "the library could not write the scan result file " + scan_path +
                                        " (Save_Slaves_Wireless_XML returned " + std::to_string(saved) + ")");
    }
    std::vector<Scan_File_Node> nodes;
    std::string file_error;
    if (stamp.Written_Since()) {
        if (!Read_Scan_File(scan_path, "SCAN_M-Bus_Wireless", nodes, file_error)) report.Warn(kExitFiles, file_error);
        else if (!request.out.empty()) report.files["scan"] = scan_path;
    }
    for (size_t i = 0; i < meters.size(); ++i) {
        Wireless_Meter_Row &row = meters[i].row;
        if (i < nodes.size() && nodes[i].Attribute("Address") == row.identification) row.variables = nodes[i].variables;
        if (meters[i].gave_up || (row.key_given && row.encrypted && row.key_insertions >= kKeyInsertions))
            report.Warn(kExitOk, "the key given for meter " + row.identification + " was handed in " +
                                     std::to_string(row.key_insertions) +
                                     " times, but its telegrams still arrive encrypted (a wrong key, or a layout "
                                     "the library does not decrypt)");
        outcome.meters.push_back(row);
    }
    for (const auto &[id, key] : request.keys) {
        bool heard = false;
        for (const Meter_State &m : meters) heard = heard || m.row.identification == id || m.row.link_identification == id;
        if (!heard) report.Warn(kExitOk, "no telegram of meter " + id + " was heard, so its key was not used");
    }

    if (!request.config.path.empty()) {
        const std::string config_path = Absolute_Path(request.config.path);
#if defined(_WIN32)
        Com_Apartment com;
#endif
        const int32_t saved = Save_XML_Configuration_Wireless(request.config.model, 0, request.config.check_bcd ? 1 : 0,
                                                              To_Utf16(config_path).c_str(), request.config.mod_start,
                                                              request.config.append ? 1 : 0);
        if (saved == 1) report.files["config"] = config_path;
        else
            report.Warn(saved == 2 ? kExitBadInput : kExitFiles,
                        Wireless_Config_Result_Text(saved, config_path, static_cast<int>(meters.size())));
    }
    return outcome;
}

nlohmann::ordered_json Wireless_Json(const Wireless_Request &request, const Wireless_Outcome &outcome) {
    nlohmann::ordered_json j;
    j["command"] = "wireless";
    j["gateway"] = request.gateway;
    j["port"] = request.port;
    j["mode"] = request.mode;
    j["channel"] = request.channel;
    const nlohmann::ordered_json report = Report_Json(outcome.report);
    for (auto it = report.begin(); it != report.end(); ++it) j[it.key()] = it.value();
    j["meters"] = Wireless_Meters_Json(outcome.meters);
    return j;
}

namespace {

struct Wireless_Command_Options {
    Wireless_Request request;
    std::vector<std::string> key_options;
    std::string keys_file;
    bool json = false;
};

void Add_Key(std::map<std::string, std::string> &keys, const std::string &meter, const std::string &hex,
             const std::string &where) {
    const std::string id = Normalise_Id(meter);
    if (id.empty())
        throw Host_Error(kExitBadInput, where + ": \"" + meter + "\" is not a meter identification number (1 to 8 digits)");
    std::string why;
    const std::string key = Normalise_Key(hex, why);
    if (key.empty()) throw Host_Error(kExitBadInput, where + ": the key for meter " + id + " is not usable: " + why);
    keys[id] = key;
}

// A keys file: one meter a line, "METER KEY" or "METER=KEY"; blank lines and lines starting
// with # are skipped.
void Read_Keys_File(std::map<std::string, std::string> &keys, const std::string &path) {
    std::ifstream in(path);
    if (!in) throw Host_Error(kExitBadInput, "cannot read the keys file " + path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const size_t split = line.find_first_of(" \t=;,", first);
        const std::string where = path + ":" + std::to_string(number);
        if (split == std::string::npos) throw Host_Error(kExitBadInput, where + ": expected METER KEY");
        const size_t key_start = line.find_first_not_of(" \t=;,", split);
        Add_Key(keys, line.substr(first, split - first), key_start == std::string::npos ? "" : line.substr(key_start), where);
    }
}

int Run_Wireless_Command(const Wireless_Command_Options &options) {
    Wireless_Request request = options.request;
    try {
        if (!options.keys_file.empty()) Read_Keys_File(request.keys, options.keys_file);
        for (const std::string &option : options.key_options) {
            const size_t equals = option.find('=');
            if (equals == std::string::npos)
                throw Host_Error(kExitBadInput, "--key takes METER=KEY (identification number = 32 hex digits)");
            Add_Key(request.keys, option.substr(0, equals), option.substr(equals + 1), "--key");
        }
        Library_Session session;
        Console console = Console::For(options.json);
        if (!request.keys.empty())
            console.Line(std::to_string(request.keys.size()) + (request.keys.size() == 1 ? " key" : " keys") +
                         " prepared; each is handed in when its meter is first heard.");
        const Wireless_Outcome outcome = Run_Wireless_Scan(request, console);
        if (options.json) {
            std::cout << Wireless_Json(request, outcome).dump(2) << std::endl;
        } else {
            // A scan that failed before it found anything has no table to show, only its message.
            if (outcome.report.result != "failed" || !outcome.meters.empty()) {
                std::cout << '\n';
                Print_Wireless_Table(std::cout, outcome.meters, true);
            }
            Print_Files_And_Time(outcome.report);
        }
        Print_Problems(outcome.report);
        return outcome.report.exit_status;
    } catch (const Host_Error &error) {
        std::cerr << "mbus-scan: " << error.what() << '\n';
        return error.Status();
    }
}

}  // namespace

Command Add_Wireless_Command(CLI::App &parent) {
    auto options = std::make_shared<Wireless_Command_Options>();
    Wireless_Request &r = options->request;
    CLI::App *app = parent.add_subcommand(
        "wireless", "Receive wireless M-Bus meters through the radio module of an Ethernet gateway (configuration "
                    "mode): set the module up, list every meter heard, decode unencrypted telegrams and, with its "
                    "key, encrypted ones (AES-128, security mode 5)");
    app->add_option("--gateway", r.gateway, "IP address or host name of the gateway")->required();
    app->add_option("--port", r.port,
                    "UDP port of the gateway's wireless service; the library also receives the telegrams on this "
                    "local port")
        ->required()
        ->check(CLI::Range(1, 65535));
    app->add_option("--mode", r.mode,
                    "The library's radio mode selector: 1 gives radio mode code 5, 2 gives 15, 3 gives 17, 4 gives "
                    "11; any other value gives the default code 1 (Telit register 400, Radiocrafts setting 0x03)")
        ->required();
    app->add_option("--channel", r.channel,
                    "Radio channel, written unchanged to a Telit module's register 420 (a Radiocrafts module does "
                    "not use it)")
        ->required();
    app->add_option("--key", options->key_options,
                    "METER=KEY: the AES-128 key (32 hex digits) of the meter with identification number METER; it "
                    "is handed in when that meter is first heard and again if it still arrives encrypted. Keys are "
                    "never printed in full")
        ->type_name("METER=HEX")
        ->allow_extra_args(false);
    app->add_option("--keys", options->keys_file,
                    "File of keys, one meter a line: METER KEY (or METER=KEY); # starts a comment line")
        ->check(CLI::ExistingFile);
    app->add_option("--duration", r.duration,
                    "Seconds to receive, counted from the start (the module set-up takes about 2 s with a Telit "
                    "module, about 20 s with a Radiocrafts one); 0 receives until Ctrl-C")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app->add_flag("--remote-timeout", r.remote_timeout,
                  "Add 10000 ms to every time-out, for gateways reached over a slow or remote link");
    app->add_option("--out", r.out,
                    "Write the scan result file (root SCAN_M-Bus_Wireless: every meter heard with its decoded "
                    "variables) to this path");
    Add_Config_Options(*app, r.config, true);
    app->add_flag("--json", options->json, "Print the summary as JSON on standard output (progress goes to standard error)");
    app->footer(
        "The reception ends after --duration seconds or with Ctrl-C; either way the library takes the gateway out "
        "of configuration mode and the files are written.\n"
        "Exit status: 0 done; 1 the scan failed (the gateway or its module did not complete the set-up, or an "
        "exchange failed during reception); 2 a key or the keys file is not usable; 3 a file was not written; "
        "130 Ctrl-C cut a --duration short.");
    return Command{app, [options] { return Run_Wireless_Command(*options); }};
}

}  // namespace mbus_scan
