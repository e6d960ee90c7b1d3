// mbus-scan wireless: a wireless reception through the gateway's radio module. The meters
// come from the wireless callback, Get_ID_MBus_Wireless and Get_Meter_Diagnosis (why each is
// decoded or not); keys prepared by identification number are handed in with
// Insert_MBus_Wireless_Key once the meter has been heard, since the export wants the meter's
// index in the library's list. How the reception ended comes from Get_Scan_Outcome.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "console_text.h"
#include "option_checks.h"
#include "renderings.h"
#include "diagnostics.h"
#include "key_list.h"
#include "library_host.h"
#include "scan_commands.h"
#include "scan_run.h"
#include "scans.h"

namespace mbus_scan {

namespace {

using Clock = std::chrono::steady_clock;

// The engine takes a key only while the module receives, not while it loads another one:
// keys are handed in one at a time, this far apart (a key loading is about two dozen
// exchanges). Whether the engine took one, the meter's diagnosis tells (Key_Given); a key it
// did not take is handed in again, this long after the last insertion, at most this many
// times in all.
constexpr std::chrono::milliseconds kKeySpacing{2500};
constexpr std::chrono::milliseconds kKeyRetryGap{1000};
constexpr int kKeyInsertions = 10;
// How long the end phase may take before the host aborts (three closing attempts, each with
// the command time-out, plus the file).
constexpr std::chrono::seconds kEndPhaseLimit{45};
// The longest module set-up: a reception is not ended by its duration before this, unless a
// meter has been heard (with --remote-timeout three times as long).
constexpr std::chrono::seconds kSetUpLimit{30};

// The meters a telegram has created or refreshed since the last poll, marked by the wireless
// callback on the library's receive thread and taken by the polling loop.
struct Wireless_Events {
    std::mutex mutex;
    std::set<int32_t> touched;
};

std::atomic<Wireless_Events *> g_wireless_events{nullptr};

void KORVEX_CALL On_Wireless(int32_t Index) {
    Wireless_Events *events = g_wireless_events.load();
    if (events == nullptr || Index < 0) return;
    try {
        std::lock_guard<std::mutex> lock(events->mutex);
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
    std::string pending;       // why a key waits to be handed in; empty when none waits
    bool key_settled = false;  // the key decrypted, or proved wrong: it is not handed in again
    bool not_taken = false;    // handed in kKeyInsertions times and never taken
};

std::string Meter_Label(const Wireless_Meter_Row &m) {
    return "meter " + m.identification + " (" + m.manufacturer + ", " + Medium_Label(m.device_type) + ")";
}

void Fill_From_Export(Wireless_Meter_Row &row, int32_t index, const TSlaveWirelessID &id) {
    row.index = index;
    row.identification = Address_Text(static_cast<uint32_t>(id.ALA_Address));
    row.manufacturer = Get_Name_Manufacturer(id.ALA_Manufacturer);
    row.manufacturer_code = id.ALA_Manufacturer;
    row.version = id.ALA_Version;
    row.device_type = id.ALA_DeviceType;
    row.message_type = id.Message_Type;
    row.link_identification = Address_Text(static_cast<uint32_t>(id.LLA_Address));
    row.link_manufacturer = Get_Name_Manufacturer(id.LLA_Manufacturer);
    row.link_manufacturer_code = id.LLA_Manufacturer;
    row.link_version = id.LLA_Version;
    row.link_device_type = id.LLA_DeviceType;
    row.rssi = id.RSSI;
    row.encrypted = id.Cripted == 1;
    row.last_heard = Date_Time_Text(id.DateTime);
}

// The key prepared for a meter: by its application-layer identification, or by the
// link-layer one of the device that sent it.
std::string Key_For(const std::map<std::string, std::string> &keys, const Wireless_Meter_Row &row) {
    auto it = keys.find(row.identification);
    if (it == keys.end() && row.Link_Differs()) it = keys.find(row.link_identification);
    return it == keys.end() ? std::string() : it->second;
}

// The wireless reception's steps: the meters from the callback and the exports, the keys
// handed in as their meters are heard, Ctrl-C and the duration into Stop_Scan_Wireless, and at
// the end the meters with their variables from the scan result file.
class Wireless_Run : public Scan_Run {
public:
    Wireless_Run(const Wireless_Request &request, Console &console, const Wireless_Hooks &hooks,
                 Wireless_Outcome &outcome)
        : Scan_Run(console, outcome.report, request.gateway, request.out, "wireless-scan.xml"),
          request_(request),
          hooks_(hooks),
          outcome_(outcome) {
        g_wireless_events.store(&events_);
    }
    ~Wireless_Run() override { g_wireless_events.store(nullptr); }

private:
    uint16_t Local_Port() const override { return static_cast<uint16_t>(request_.port); }
    int32_t Start() override;
    bool Poll() override;
    void Interrupted(int presses) override;
    bool Keep_Going() override;
    // Says once, when it happens, that the library's list of meters is full: from then on
    // the library drops the telegrams of meters it has not heard yet.
    void Tell_When_List_Full(int32_t count);
    std::vector<std::string> Live_Status() override;
    void Finish() override;

    bool Set_Up_Unconfirmed() const;
    int32_t Kind() const override { return KORVEX_KIND_WIRELESS; }
    // Reads meter i from the exports; false when the library has no meter there.
    bool Refresh(int32_t i);
    void Judge_Key(Meter_State &m);
    void Insert_Waiting_Key();
    void Insert_Key(Meter_State &m, const std::string &why);
    void Request_Stop(const std::string &why);
    std::vector<Wireless_Meter_Row> Rows() const;
    void Judge_End();
    void Collect_Meters();
    bool Save_Aborted_Result_File(std::vector<Scan_File_Node> &nodes);
    // The host left the loop (aborted) while the library was still ending the scan.
    bool Still_Running() const { return aborted_ && end_known_ && end_.Ended == KORVEX_ENDED_RUNNING; }

    const Wireless_Request &request_;
    const Wireless_Hooks &hooks_;
    Wireless_Outcome &outcome_;
    Wireless_Events events_;
    std::vector<Meter_State> meters_;
    bool running_ = false;
    bool stop_requested_ = false, stopped_by_user_ = false, duration_over_ = false, aborted_ = false;
    bool waiting_for_setup_ = false;
    bool end_phase_over_ = false;  // aborted because the end phase took longer than kEndPhaseLimit
    bool list_full_told_ = false;
    Clock::time_point stop_time_, last_insertion_;
};

int32_t Wireless_Run::Start() {
    TScanWirelessDataIn in{};
    in.Port = static_cast<uint16_t>(request_.port);
    in.wMBus_Mode = request_.mode;
    in.wMBus_Radio_Channel = request_.channel;
    in.RemoteTimeout = request_.remote_timeout ? 1 : 0;
    in.IP_COM = gateway16_.c_str();
    in.Proc_Wireless = On_Wireless;
    in.SaveXMLFile = scan_path16_.c_str();
    const int32_t started = Start_Scan_Wireless(in);
    if (started == 1)
        console_.Line(
            "Setting up the radio module of the gateway at " + request_.gateway + " (UDP port " +
            std::to_string(request_.port) + ", mode " + Radio_Mode_Label(request_.mode) + ", channel " +
            std::to_string(request_.channel) + "), then receiving" +
            (request_.duration > 0 ? " for " + Duration_Text(request_.duration) : std::string(" until Ctrl-C")) + ".");
    return started;
}

void Wireless_Run::Request_Stop(const std::string &why) {
    if (stop_requested_) return;
    stop_requested_ = true;
    stop_time_ = Clock::now();
    Stop_Scan_Wireless();
    console_.Line(why);
}

void Wireless_Run::Insert_Key(Meter_State &m, const std::string &why) {
    const int32_t passed = Insert_MBus_Wireless_Key(m.row.index, To_Utf16(m.key).c_str());
    ++m.insertions;
    m.last_insertion = Clock::now();
    m.row.key_given = true;
    m.row.key_insertions = m.insertions;
    m.row.key_masked = Masked_Key(m.key);
    if (passed != 1) {
        m.not_taken = true;
        report_.Warn(kExitScanFailed, "the library refused the key for meter " + m.row.identification +
                                          " (Insert_MBus_Wireless_Key returned " + std::to_string(passed) + ")");
        return;
    }
    console_.Line("  key " + m.row.key_masked + " handed in for meter " + m.row.identification + " (" + why + ")");
    // The meter's diagnosis tells at once whether the engine took it.
    Refresh(m.row.index);
}

// One waiting key, the one heard first, once the previous loading has had its time.
void Wireless_Run::Insert_Waiting_Key() {
    if (!running_ || stop_requested_) return;
    if (last_insertion_ != Clock::time_point{} && Clock::now() - last_insertion_ < kKeySpacing) return;
    for (Meter_State &m : meters_)
        if (!m.pending.empty()) {
            const std::string why = m.pending;
            m.pending.clear();
            Insert_Key(m, why);
            last_insertion_ = m.last_insertion;
            return;
        }
}

// After a key was handed in, the meter's diagnosis decides: a key the engine did not take
// (no_key, Key_Given 0) is handed in again; a wrong one, or any other verdict, ends it.
void Wireless_Run::Judge_Key(Meter_State &m) {
    if (m.key.empty() || m.insertions == 0 || m.key_settled || m.not_taken) return;
    const std::string &code = m.row.diagnosis_code;
    if (code == "key_pending") return;  // taken: its verdict waits for the meter's next telegram
    if (code != "no_key" || m.row.key_taken) {
        m.key_settled = true;
        return;
    }
    if (!m.pending.empty() || Clock::now() - m.last_insertion < kKeyRetryGap) return;
    if (m.insertions < kKeyInsertions)
        m.pending = "the library had not taken it";
    else
        m.not_taken = true;
}

bool Wireless_Run::Refresh(int32_t i) {
    TSlaveWirelessID id{};
    if (Get_ID_MBus_Wireless(i, &id) != 1) return false;
    const bool is_new = static_cast<size_t>(i) >= meters_.size();
    if (is_new) meters_.emplace_back();
    Meter_State &m = meters_[static_cast<size_t>(i)];
    const std::string before = m.row.diagnosis_code;
    Fill_From_Export(m.row, i, id);
    TMeterDiagnosis diagnosis;
    if (Read_Meter_Diagnosis(i, diagnosis)) {
        Apply_Meter_Diagnosis(m.row, diagnosis);
    } else {
        m.row.diagnosis_code.clear();
        m.row.diagnosis_text.clear();
    }
    const std::string state = !m.row.diagnosis_code.empty() ? m.row.diagnosis_text
                              : m.row.encrypted             ? std::string("not decoded")
                                                            : std::string("decoded");
    if (is_new) {
        m.key = Key_For(request_.keys, m.row);
        console_.Line("  " + Meter_Label(m.row) + " heard, RSSI " + std::to_string(m.row.rssi) + " dBm, " + state);
        if (!m.key.empty()) m.pending = "first heard";
    } else if (m.row.diagnosis_code != before && m.row.diagnosis_code != "key_pending") {
        // A key waiting for its telegram is told by the insertion's line already.
        console_.Line("  " + Meter_Label(m.row) + ": " + state);
    }
    return true;
}

void Wireless_Run::Tell_When_List_Full(int32_t count) {
    if (list_full_told_ || count < KORVEX_MAX_WIRELESS_METERS) return;
    list_full_told_ = true;
    console_.Line("  the list of meters is full (" + std::to_string(KORVEX_MAX_WIRELESS_METERS) +
                  " meters): telegrams of further meters are dropped, the meters heard keep being updated");
}

// Brings the host's picture of the meters up to date: the meters a telegram touched, every
// new one, and the keys whose verdict is open.
bool Wireless_Run::Poll() {
    int32_t ignored = 0;
    running_ = In_Scan(&ignored) == 1;
    uint8_t new_frame = 0;
    const int32_t count = Num_MBus_Wireless_Device(&new_frame);
    Tell_When_List_Full(count);

    std::set<int32_t> touched;
    {
        std::lock_guard<std::mutex> lock(events_.mutex);
        touched.swap(events_.touched);
    }
    for (int32_t i = 0; i < count; ++i) {
        const bool is_new = static_cast<size_t>(i) >= meters_.size();
        if (!is_new && touched.count(i) == 0) continue;
        if (!Refresh(i)) break;
    }
    for (Meter_State &m : meters_) Judge_Key(m);
    Insert_Waiting_Key();
    return running_;
}

// The first Ctrl-C stops the reception; the library then asks the gateway to leave its
// configuration mode, up to three times with the command time-out each. A second one aborts:
// the host no longer waits for that, but writes the files with the meters heard. It does not
// call Abort_Scan_Wireless for it, which the library takes during its end phase as a new
// request to end and answers by beginning its closing exchanges again; the library's scan
// is ended when the host lets the library go (DeInit_Scan).
void Wireless_Run::Interrupted(int) {
    stopped_by_user_ = true;
    if (!stop_requested_) {
        Request_Stop(
            "Stopping: the library asks the gateway to leave configuration mode, then writes the file (Ctrl-C "
            "again aborts).");
    } else if (!aborted_) {
        aborted_ = true;
        console_.Line(
            "Aborting: not waiting for the gateway to confirm leaving configuration mode; the files are written "
            "with the meters heard until now.");
    }
}

std::vector<Wireless_Meter_Row> Wireless_Run::Rows() const {
    std::vector<Wireless_Meter_Row> rows;
    for (const Meter_State &m : meters_) rows.push_back(m.row);
    return rows;
}

// Whether the module set-up can still be under way: the exports do not tell when it is
// complete, only a telegram heard does. Every set-up exchange has its time-out and a failed
// one ends the scan by itself, so a scan still running after the longest set-up (a Radiocrafts
// module's key table is erased position by position) has completed it.
bool Wireless_Run::Set_Up_Unconfirmed() const {
    const double limit = kSetUpLimit.count() * (request_.remote_timeout ? 3 : 1);
    return meters_.empty() && Seconds() < limit;
}

bool Wireless_Run::Keep_Going() {
    if (!stop_requested_ && request_.duration > 0 && Seconds() >= request_.duration) {
        if (!Set_Up_Unconfirmed()) {
            duration_over_ = true;
            Request_Stop("Reception time is over; stopping.");
        } else if (!waiting_for_setup_) {
            waiting_for_setup_ = true;
            console_.Line(
                "Reception time is over, but no meter has been heard yet: waiting until the radio "
                "module set-up is surely complete or has failed.");
        }
    }
    if (!stop_requested_ && hooks_.done && hooks_.done(Rows()))
        Request_Stop("Every meter has been heard; stopping the reception.");
    if (stop_requested_ && !aborted_ && Clock::now() - stop_time_ > kEndPhaseLimit) {
        aborted_ = true;
        end_phase_over_ = true;
        console_.Line("The library has not ended the reception " +
                      Duration_Text(static_cast<double>(kEndPhaseLimit.count())) + " after the stop: aborting.");
    }
    return !aborted_;
}

std::vector<std::string> Wireless_Run::Live_Status() {
    std::vector<std::string> live;
    if (!meters_.empty() && console_.Animated()) live = Wireless_Live_Rows(Rows(), console_.Live_Width());
    std::string status = stop_requested_      ? "ending the reception"
                         : waiting_for_setup_ ? "waiting for the set-up to complete"
                         : meters_.empty()    ? "setting up and listening"
                                              : "receiving";
    status += ": " + Count_Of(meters_.size(), "meter") + ", " + Duration_Text(Seconds());
    if (request_.duration > 0 && !stop_requested_) status += " of " + Duration_Text(request_.duration);
    if (!stop_requested_) status += " (Ctrl-C stops)";
    live.push_back(status);
    return live;
}

// How the reception ended, as the library tells it: a reception ends normally only when it
// is stopped (by its duration, by Ctrl-C or once every meter awaited was heard).
void Wireless_Run::Judge_End() {
    const std::string &host = request_.gateway;
    if (!end_known_) {
        report_.Fail(kExitScanFailed, "the library did not tell how the reception ended (Get_Scan_Outcome failed)");
        return;
    }
    const int32_t ended = end_.Ended;
    if (ended == KORVEX_ENDED_NOT_CONFIRMED) {
        report_.Fail(kExitScanFailed, "the gateway at " + host +
                                          " did not complete the wireless set-up: it did not confirm configuration "
                                          "mode (no answer, or not the expected one, to "
                                          "Korvex_Enable_Configuration_Mode on UDP port " +
                                          std::to_string(request_.port) + ")");
        Judge_Restore(true);
        return;
    }
    Judge_Restore(false);
    switch (ended) {
        case KORVEX_ENDED_STOPPED:
        case KORVEX_ENDED_ABORTED:
            if (stopped_by_user_ && !duration_over_) {
                // Without a duration Ctrl-C is how a reception ends; with one, it cut the run short.
                report_.Stop(
                    request_.duration > 0 ? kExitInterrupted : kExitOk,
                    request_.duration > 0 ? "stopped with Ctrl-C; the files hold the meters heard until then" : "");
            } else if (ended == KORVEX_ENDED_ABORTED) {
                report_.Fail(kExitScanFailed, "the library did not end the reception within " +
                                                  Duration_Text(static_cast<double>(kEndPhaseLimit.count())) +
                                                  " of the stop, so it was aborted; the files hold the meters heard "
                                                  "until then");
            }
            break;
        case KORVEX_ENDED_RADIO_SETUP:
            report_.Fail(kExitScanFailed, Radio_Setup_Failure_Text(end_, host, meters_.size()));
            break;
        case KORVEX_ENDED_SOCKET:
            report_.Fail(kExitScanFailed, "the library could not bind its socket to the local UDP port " +
                                              std::to_string(request_.port) + ": another program uses it, or " + host +
                                              " has no route, so nothing reached the gateway");
            break;
        case KORVEX_ENDED_FAILURE:
            report_.Fail(kExitScanFailed,
                         "an internal failure of the library (out of memory) ended the reception; the files hold the "
                         "meters heard until then");
            break;
        case KORVEX_ENDED_RUNNING:
            // Only when this host gave up waiting for the end, which it has said already.
            if (report_.result != "failed")
                report_.Fail(kExitScanFailed, "the library still reports the reception as running");
            break;
        default:
            report_.Fail(kExitScanFailed, std::string("the library reports the reception as ") + Ended_Name(ended) +
                                              " once it had ended (" + Field_Text(end_.Text) + ")");
            break;
    }
}

// The scan result file of an aborted reception, written now from the library's list
// (Save_Slaves_Wireless_XML), since the library's own is written only when its scan ends.
bool Wireless_Run::Save_Aborted_Result_File(std::vector<Scan_File_Node> &nodes) {
    const int32_t saved = Save_Slaves_Wireless_XML(scan_path16_.c_str());
    std::string error;
    if (saved != 1) {
        report_.Warn(kExitFiles, "the library did not write the scan result file " + scan_path_ +
                                     " (Save_Slaves_Wireless_XML returned " + std::to_string(saved) +
                                     "); the meters' variables are not shown");
        return false;
    }
    if (!Read_Scan_File(scan_path_, "SCAN_M-Bus_Wireless", nodes, error)) {
        report_.Warn(kExitFiles, error);
        return false;
    }
    if (!out_.empty()) report_.files["scan"] = scan_path_;
    return true;
}

void Wireless_Run::Collect_Meters() {
    std::vector<Scan_File_Node> nodes;
    if (Still_Running()) {
        Save_Aborted_Result_File(nodes);
    } else {
        Read_Result_File("SCAN_M-Bus_Wireless", nodes);
        Judge_Result_File("the meters' variables are not shown");
    }
    for (size_t i = 0; i < meters_.size(); ++i) {
        const Meter_State &m = meters_[i];
        Wireless_Meter_Row row = m.row;
        if (i < nodes.size() && nodes[i].Attribute("Address") == row.identification) row.variables = nodes[i].variables;
        if (!m.key.empty() && row.diagnosis_code == "wrong_key")
            report_.Warn(kExitOk, "the key given for meter " + row.identification + " is wrong: " + row.diagnosis_text);
        else if (m.not_taken && row.key_insertions > 0 && !row.key_taken)
            report_.Warn(kExitOk, "the library did not take the key for meter " + row.identification + " (handed in " +
                                      Count_Of(static_cast<size_t>(row.key_insertions), "time") + ")");
        outcome_.meters.push_back(std::move(row));
    }
    for (const auto &[id, key] : request_.keys) {
        bool heard = false;
        for (const Meter_State &m : meters_)
            heard = heard || m.row.identification == id || m.row.link_identification == id;
        if (!heard) report_.Warn(kExitOk, "no telegram of meter " + id + " was heard, so its key was not used");
    }
}

void Wireless_Run::Finish() {
    Poll();  // the telegrams of the last moments
    if (Still_Running()) {
        // Aborted by the host: the library is still in its end phase.
        const std::string files = "the files hold the meters heard until then";
        if (end_phase_over_)
            report_.Fail(kExitScanFailed, "the library did not end the reception within " +
                                              Duration_Text(static_cast<double>(kEndPhaseLimit.count())) +
                                              " of the stop, so it was aborted; the gateway may still be in "
                                              "configuration mode (restart it, or receive again to switch it "
                                              "back); " +
                                              files);
        else
            report_.Stop(kExitInterrupted,
                         "aborted with Ctrl-C before the gateway confirmed leaving configuration mode: it may still "
                         "be in configuration mode (restart it, or receive again to switch it back); " +
                             files);
    } else {
        Judge_End();
    }
    if (end_known_ && end_.Ended != KORVEX_ENDED_NOT_CONFIRMED && end_.Gateway_Restored == KORVEX_RESTORE_CONFIRMED)
        console_.Line("The gateway confirmed leaving configuration mode.");
    Collect_Meters();
    Write_Configuration(request_.config, true, static_cast<int>(meters_.size()));
}

}  // namespace

Wireless_Outcome Run_Wireless_Scan(const Wireless_Request &request, Console &console, const Wireless_Hooks &hooks) {
    Wireless_Outcome outcome;
    Wireless_Run run(request, console, hooks, outcome);
    run.Execute();
    return outcome;
}

nlohmann::ordered_json Wireless_Json(const Wireless_Request &request, const Wireless_Outcome &outcome) {
    nlohmann::ordered_json j;
    j["command"] = "wireless";
    j["gateway"] = request.gateway;
    j["port"] = request.port;
    j["mode"] = request.mode;
    j["mode_name"] = Radio_Mode_Name(request.mode);
    j["channel"] = request.channel;
    const nlohmann::ordered_json report = Report_Json(outcome.report);
    for (auto it = report.begin(); it != report.end(); ++it) j[it.key()] = it.value();
    j["outcome"] = outcome.report.outcome;
    j["meters"] = Wireless_Meters_Json(outcome.meters, request.all_records);
    return j;
}

namespace {

struct Wireless_Command_Options {
    Wireless_Request request;
    std::vector<std::string> key_options;
    std::string keys_file;
    std::string mode = "1";
    Output_Options output;
};

int Run_Wireless_Command(const Wireless_Command_Options &options) {
    Wireless_Request request = options.request;
    std::string why;
    request.mode = Parse_Radio_Mode(options.mode, why).value_or(1);  // checked by the option already
    try {
        if (!options.keys_file.empty()) Read_Keys_File(request.keys, options.keys_file);
        for (const std::string &option : options.key_options) Add_Key_Option(request.keys, option, false);
        Prepare_Library_Trace(options.output);
        Library_Session session;
        Console console = Console::For(options.output.json);
        if (!request.keys.empty())
            console.Line(Count_Of(request.keys.size(), "key") +
                         " prepared; each is handed in when its meter is first heard.");
        const Wireless_Outcome outcome = Run_Wireless_Scan(request, console);
        return Print_Outcome(options.output.json, Wireless_Json(request, outcome), outcome.report,
                             !outcome.meters.empty(), [&] {
                                 Table_Options table = Table_Options::For_Stdout(request.all_records);
                                 table.key_hint = true;
                                 Print_Wireless_Table(std::cout, outcome.meters, true, table);
                             });
    } catch (const Host_Error &error) {
        std::cerr << "mbus-scan: " << Terminal_Safe(error.what()) << '\n';
        return error.Status();
    }
}

// The library writes a wireless configuration file only for gateway model 20252.
const CLI::Validator Wireless_Model_Only(
    [](std::string &text) -> std::string {
        return text == "20252" ? std::string()
                               : "a wireless configuration file is made only for gateway model 20252 (the library "
                                 "refuses any other, 20158 included)";
    },
    "20252");

// The help of --mode: the names of the module settings, with the selector and the code the
// library gives each.
std::string Mode_Help() {
    std::string text =
        "Radio mode, by the names of the module settings in the Radiocrafts MBUS user manual (ver. 2.01, table "
        "Configuration Memory, MBUS_MODE), or by the library's selector 0 to 4. The library turns the selector "
        "into the radio mode code it sends to the module (a Telit module's register 400, a Radiocrafts module's "
        "MBUS_MODE byte):";
    size_t count = 0;
    const Radio_Mode *modes = Radio_Modes(count);
    char line[96];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "\n%s or %d: code %d (Radiocrafts 0x%02X)", modes[i].name, modes[i].selector,
                      modes[i].code, static_cast<unsigned>(modes[i].module_byte));
        text += line;
    }
    text +=
        "\nNames are taken in any case. C1 alone is not a setting: T1+C1 receives both. No other value is taken, so "
        "that a typo cannot select code 1, which the library gives any other number";
    return text;
}

}  // namespace

Command Add_Wireless_Command(CLI::App &parent) {
    auto options = std::make_shared<Wireless_Command_Options>();
    Wireless_Request &r = options->request;
    CLI::App *app = parent.add_subcommand(
        "wireless",
        "Receive the wireless M-Bus meters in range of an Ethernet gateway's radio module. The gateway "
        "is switched to its configuration mode and its module set up; every meter heard is listed, "
        "unencrypted telegrams are decoded, and encrypted ones (AES-128, security mode 5) once the "
        "meter's key is given.");
    app->add_option("-g,--gateway", r.gateway, "IPv4 address or host name of the gateway")->required();
    app->add_option("-p,--port", r.port,
                    "UDP port of the gateway's wireless service. The telegrams come back to the same port number "
                    "here, so it must be free on this computer")
        ->required()
        ->type_name("PORT")
        ->check(Whole_Number(1, 65535, "a UDP port"));
    app->add_option("-m,--mode", options->mode, Mode_Help())->required()->type_name("MODE")->check(Radio_Mode_Value());
    app->add_option("-c,--channel", r.channel,
                    "Radio channel, written unchanged to a Telit module's register 420 (a Radiocrafts module does "
                    "not use it)")
        ->required()
        ->type_name("N")
        ->check(Whole_Number(0, 2147483647, "a radio channel").description(""));
    app->add_option("-k,--key", options->key_options,
                    "METER=KEY: the AES-128 key (32 hex digits) of the meter with identification number METER. "
                    "It is handed in when that meter is first heard, and again while the library reports that it "
                    "has not taken it; a key the library finds wrong is reported.\nKeys are never printed in full")
        ->type_name("METER=HEX")
        ->allow_extra_args(false);
    // A keys file that cannot be read is an unusable keys file: exit status 4, before the scan.
    app->add_option("--keys", options->keys_file,
                    "File of keys, one meter a line: METER KEY (or METER=KEY); # starts a comment line")
        ->type_name("FILE");
    app->add_option("-d,--duration", r.duration,
                    "Seconds to receive, counted from the start; 0 receives until Ctrl-C. The module set-up takes "
                    "about 2 s (Telit) or 20 s (Radiocrafts); until a first meter is heard, the reception is not "
                    "ended before 30 s (90 s with --remote-timeout), so that a set-up that never completes is "
                    "told as a failure")
        ->capture_default_str()
        ->type_name("SECONDS")
        ->check(Seconds(true, "0 receives until Ctrl-C"));
    app->add_flag("--remote-timeout", r.remote_timeout,
                  "Add 10000 ms to every time-out, for gateways reached over a slow or remote link");
    app->add_option("-o,--out", r.out,
                    "Keep the scan result file (every meter heard with its decoded values) at this path");
    Add_Config_Options(*app, r.config, true);
    // Refused before the reception rather than by the library once it is over.
    app->get_option("--model")->check(Wireless_Model_Only);
    Add_Output_Options(*app, options->output);
    app->add_flag("--all", r.all_records, "Also list the 0x2F filler records in the table and the JSON");
    app->footer(
        "The reception ends after --duration seconds or with Ctrl-C; either way the library asks the gateway to "
        "leave configuration mode and the files are written.\n"
        "The scan fails (exit status 1) when the gateway's name, address or the local port is unusable, the "
        "gateway or its module does not complete the set-up, an exchange fails during reception, or the gateway "
        "does not confirm leaving configuration mode at the end (it may then still be in configuration mode: "
        "restart it, or receive again). A scan result file (--out) that the library did not write gives exit "
        "status 3, with the library's reason. Ctrl-C gives 130 only when it cuts a --duration short.\n" +
        std::string(kTableLegend) + "\n" + kExitStatusHelp);
    return Command{app, [options] { return Run_Wireless_Command(*options); }};
}

}  // namespace mbus_scan
