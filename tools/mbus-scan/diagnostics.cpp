#include "diagnostics.h"

#include <algorithm>
#include <cstdio>

#include "console.h"

namespace mbus_scan {

namespace {

struct Code_Name {
    int32_t code;
    const char *name;
};

constexpr Code_Name kEnded[] = {
    {KORVEX_ENDED_NONE, "none"},
    {KORVEX_ENDED_RUNNING, "running"},
    {KORVEX_ENDED_COMPLETED, "completed"},
    {KORVEX_ENDED_STOPPED, "stopped"},
    {KORVEX_ENDED_ABORTED, "aborted"},
    {KORVEX_ENDED_NOT_CONFIRMED, "not_confirmed"},
    {KORVEX_ENDED_RADIO_SETUP, "radio_setup_failed"},
    {KORVEX_ENDED_SOCKET, "socket_failed"},
    {KORVEX_ENDED_FAILURE, "internal_failure"},
    {KORVEX_ENDED_NO_DEVICE, "no_device"},
    {KORVEX_ENDED_DEVICE_BUSY, "device_busy"},
    {KORVEX_ENDED_DEVICE_REFUSED, "device_refused"},
    {KORVEX_ENDED_NOT_CONNECTED, "not_connected"},
    {KORVEX_ENDED_CONNECTION_LOST, "connection_lost"},
};

constexpr Code_Name kPhases[] = {
    {KORVEX_PHASE_MODULE_QUERY, "module_query"},
    {KORVEX_PHASE_MODULE_SETUP, "module_setup"},
    {KORVEX_PHASE_KEY_LOADING, "key_loading"},
};

constexpr Code_Name kMeterCodes[] = {
    {KORVEX_METER_DECODED, "decoded"},
    {KORVEX_METER_NO_KEY, "no_key"},
    {KORVEX_METER_KEY_PENDING, "key_pending"},
    {KORVEX_METER_WRONG_KEY, "wrong_key"},
    {KORVEX_METER_UNSUPPORTED_SECURITY, "unsupported_security"},
    {KORVEX_METER_UNSUPPORTED_LAYOUT, "unsupported_layout"},
    {KORVEX_METER_INCOMPLETE, "incomplete"},
};

constexpr Code_Name kSlaveCodes[] = {
    {KORVEX_SLAVE_COMPLETE, "complete"},   {KORVEX_SLAVE_CUT_TIMEOUT, "cut_timeout"},
    {KORVEX_SLAVE_CUT_LIMIT, "cut_limit"}, {KORVEX_SLAVE_CUT_REFUSED, "cut_refused"},
    {KORVEX_SLAVE_CUT_ENDED, "cut_ended"},
};

template <size_t N>
const char *Name_Of(const Code_Name (&table)[N], int32_t code) {
    for (const Code_Name &c : table)
        if (c.code == code) return c.name;
    return "unknown";
}

// The phase of a failed radio exchange in words.
const char *Phase_Words(int32_t phase) {
    switch (phase) {
        case KORVEX_PHASE_MODULE_QUERY: return "the module type query";
        case KORVEX_PHASE_MODULE_SETUP: return "the radio module's set-up";
        case KORVEX_PHASE_KEY_LOADING: return "the loading of a meter key into the module";
        default: return "an exchange with the radio module";
    }
}

std::string Lower(const std::string &text) {
    std::string lower;
    for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

bool Contains(const std::string &text, const std::string &word) { return text.find(word) != std::string::npos; }

// Where a USB master shows up, for a message about a device that is not the right one.
#if defined(_WIN32)
const char *const kFindDevice = "the Device Manager lists the COM ports under Ports";
#else
const char *const kFindDevice = "ls /dev/serial/by-id/ lists the USB ones, usually /dev/ttyUSB0 or /dev/ttyACM0";
#endif

// What to add to the library's words about a serial master or a converter: the remedy where
// they give none (`given` is a word of theirs that shows they give one), and a concrete hint.
struct Advice {
    std::string lead;    // what happened, where the library said nothing
    std::string given;   // lower case
    std::string remedy;  // what to do
    std::string hint;    // how, beside the remedy: a command that shows the cause; may be empty
};

Advice Refused_Device_Advice(const std::string &detail, const std::string &device) {
    Advice a;
    a.lead = "the serial device " + device + " cannot be opened or set up";
    if (Contains(detail, "permission") || Contains(detail, "access")) {
        a.given = "group";
        a.remedy = "the user may need to be in the group that owns it";
#if !defined(_WIN32)
        a.hint = "ls -l " + device + " shows that group, usually dialout: add your user to it, then log in again";
#endif
    } else if (Contains(detail, "line setting") || Contains(detail, "baud")) {
        a.given = "--baud";
        a.remedy = "try another --baud or --parity, one the port takes";
    } else if (Contains(detail, "serial port") || Contains(detail, "tty") || Contains(detail, "ioctl")) {
        a.given = "name the";
        a.remedy = "name the M-Bus master's own device";
        a.hint = kFindDevice;
    } else {
        a.given = "\n";  // never there: the library's words give no remedy for the others
        a.remedy = "check that " + device + " is the M-Bus master's device and that you may open it";
    }
    return a;
}

}  // namespace

bool Read_Scan_Outcome(int32_t kind, TScanOutcome &outcome) {
    outcome = TScanOutcome{};
    outcome.Size = sizeof outcome;
    return Get_Scan_Outcome(kind, &outcome) == 1;
}

bool Read_Slave_Diagnosis(int32_t index, TSlaveDiagnosis &diagnosis) {
    diagnosis = TSlaveDiagnosis{};
    diagnosis.Size = sizeof diagnosis;
    return Get_Slave_Diagnosis(index, &diagnosis) == 1;
}

bool Read_Meter_Diagnosis(int32_t index, TMeterDiagnosis &diagnosis) {
    diagnosis = TMeterDiagnosis{};
    diagnosis.Size = sizeof diagnosis;
    return Get_Meter_Diagnosis(index, &diagnosis) == 1;
}

const char *Ended_Name(int32_t ended) { return Name_Of(kEnded, ended); }
const char *Phase_Name(int32_t phase) { return Name_Of(kPhases, phase); }
const char *Meter_Code_Name(int32_t code) { return Name_Of(kMeterCodes, code); }
const char *Slave_Code_Name(int32_t code) { return Name_Of(kSlaveCodes, code); }

std::string Failed_Answer_Hex(const TScanOutcome &o) {
    if (o.Failed_Answer_Length < 0) return {};
    const size_t n = std::min<size_t>(static_cast<size_t>(o.Failed_Answer_Length), sizeof o.Failed_Answer);
    std::string hex;
    char byte[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", o.Failed_Answer[i]);
        hex += (i == 0 ? "" : " ") + std::string(byte);
    }
    return hex;
}

Json Outcome_Json(const TScanOutcome &o) {
    Json j;
    j["ended"] = Ended_Name(o.Ended);
    if (o.Ended == KORVEX_ENDED_RADIO_SETUP) {
        j["failed_phase"] = Phase_Name(o.Failed_Phase);
        j["failed_exchange"] = o.Failed_Exchange;
        j["failed_state"] = o.Failed_State;
        j["failed_answer"] = o.Failed_Answer_Length < 0 ? Json(nullptr) : Json(Failed_Answer_Hex(o));
    }
    j["gateway_restored"] = o.Gateway_Restored == KORVEX_RESTORE_CONFIRMED;
    j["restore_attempts"] = o.Restore_Attempts;
    j["result_file_written"] = o.Result_File == KORVEX_FILE_WRITTEN;
    const std::string file_error = Field_Text(o.Result_File_Text);
    j["result_file_error"] = o.Result_File != KORVEX_FILE_NOT_WRITTEN ? Json(nullptr)
                             : file_error.empty()                     ? Json("not written")
                                                                      : Json(file_error);
    j["text"] = Field_Text(o.Text);
    j["requests_sent"] = o.Requests_Sent;
    j["answers_taken"] = o.Answers_Taken;
    j["timeouts"] = o.Timeouts;
    j["refused_checksum"] = o.Refused_Checksum;
    j["refused_length"] = o.Refused_Length;
    j["refused_sender"] = o.Refused_Sender;
    j["collisions"] = o.Collisions;
    j["telegrams_received"] = o.Telegrams_Received;
    j["telegrams_dropped"] = o.Telegrams_Dropped;
    return j;
}

std::string Restore_Failure_Text(const TScanOutcome &o, bool wired, const std::string &gateway, bool also) {
    const std::string mode = wired ? "analyzer mode" : "configuration mode";
    const std::string again = wired ? "mbus-scan wired" : "mbus-scan wireless";
    const std::string attempts = Count_Of(static_cast<size_t>(std::max(o.Restore_Attempts, 0)), "attempt");
    if (also)
        return "the gateway at " + gateway + " did not confirm leaving " + mode + " either (" + attempts +
               "): should it be in " + mode +
               " after all, it does not serve its installation until it is restarted "
               "or " +
               again + " switches it back";
    return "the gateway at " + gateway + " did not confirm leaving " + mode + " after " + attempts +
           ": it may still be in " + mode + " and not serve its installation; restart it, or run " + again +
           " again to switch it back";
}

std::string Radio_Setup_Failure_Text(const TScanOutcome &o, const std::string &gateway, size_t meters) {
    std::string text =
        o.Failed_Phase == KORVEX_PHASE_KEY_LOADING
            ? "the wireless scan at " + gateway + " ended after " + Count_Of(meters, "meter") + " had been heard: "
            : "the gateway at " + gateway + " did not complete the wireless set-up: ";
    text += std::string(Phase_Words(o.Failed_Phase)) + " failed at exchange " + std::to_string(o.Failed_Exchange) +
            " (state " + std::to_string(o.Failed_State) + "): ";
    if (o.Failed_Answer_Length < 0)
        text += "no answer came in time";
    else if (o.Failed_Answer_Length == 0)
        text += "the answer was empty";
    else
        text += "the answer was " + Failed_Answer_Hex(o) +
                (static_cast<size_t>(o.Failed_Answer_Length) > sizeof o.Failed_Answer ? " ..." : "") + " (" +
                Count_Of(static_cast<size_t>(o.Failed_Answer_Length), "byte") + ")";
    return text;
}

std::string Transport_Failure_Text(const TScanOutcome &o, const Bus_Link &link, const std::string &address,
                                   size_t slaves) {
    // A text too long for its field (a long device name) comes with its last clauses left
    // out whole; our words stand in for them.
    std::string text = Field_Text(o.Text);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    const std::string said = Lower(text);
    const std::string where = Bus_Where(link, address);
    Advice a;
    switch (o.Ended) {
        case KORVEX_ENDED_NO_DEVICE:
            a = {"the serial device " + address + " does not exist", "check",
                 "check its name and that the M-Bus master is plugged in", kFindDevice};
            break;
        case KORVEX_ENDED_DEVICE_BUSY:
            a = {
                "the serial device " + address + " is in use by another program",
                "close",
                "close that program, or let the other scan end",
#if defined(_WIN32)
                ""
            };
#else
                "fuser -v " + address + " names it"
            };
#endif
            break;
        case KORVEX_ENDED_DEVICE_REFUSED: a = Refused_Device_Advice(said, address); break;
        case KORVEX_ENDED_NOT_CONNECTED:
            a = {"no connection to the M-Bus/TCP converter at " + where, "check",
                 "check its address and TCP port, and that it is on and reachable from here", ""};
            // A converter usually serves one client at a time; a slow link needs a longer wait.
            if (Contains(said, "refused"))
                a.hint =
                    "if it is on, another program may hold it: a converter that serves one client at a time "
                    "refuses a second";
            else if (Contains(said, "time") || Contains(said, "within"))
                a.hint = "--connect-timeout gives a slow network longer";
            break;
        case KORVEX_ENDED_CONNECTION_LOST:
            a.lead = link.transport == Bus_Transport::serial
                         ? "the serial device " + address + " went away during the scan"
                         : "the M-Bus/TCP converter at " + where + " closed the connection during the scan";
            a.given = "scan again";
            a.remedy = link.transport == Bus_Transport::serial
                           ? "plug the M-Bus master in again (it may come back under another name), then scan again"
                           : "check the converter's power and network, then scan again";
            if (!Contains(said, "kept"))
                a.remedy = "the files hold the " + Count_Of(slaves, "slave") + " read until then; " + a.remedy;
            break;
        default: return {};
    }
    std::string message = text.empty() ? a.lead : text;
    if (text.empty() || !Contains(said, a.given)) message += "; " + a.remedy;
    if (!a.hint.empty() && !Contains(said, Lower(a.hint))) message += " (" + a.hint + ")";
    return message;
}

std::string Garbled_Answers_Text(const TScanOutcome &o, const Bus_Link &link, size_t slaves, bool running) {
    // A few answers may be garbled on any bus (slaves answering together are); nine in ten
    // of twenty or more, with no slave read, is a line that does not carry the slaves' frames.
    constexpr uint32_t kEnough = 20;
    const uint64_t garbled = uint64_t{o.Collisions} + o.Refused_Checksum + o.Refused_Length;
    if (link.Through_Gateway() || slaves > 0 || o.Answers_Taken < kEnough ||
        garbled * 10 < uint64_t{o.Answers_Taken} * 9)
        return {};
    const std::string counted = "nearly every answer is garbled (" + std::to_string(garbled) + " of " +
                                std::to_string(o.Answers_Taken) +
                                " taken for collisions or refused) and no slave was read";
    if (!link.echo_cancel)
        return counted +
               ": with --no-echo-cancel, the echo of a master that sends every byte back is taken for "
               "answers; " +
               (running ? "stop with Ctrl-C and scan" : "scan") + " again without --no-echo-cancel";
    return counted + std::string(": check that --baud") +
           (link.transport == Bus_Transport::serial ? " and --parity are" : " is") +
           " the bus's (the converter's setting) and that the line is not disturbed";
}

std::string Silent_Bus_Text(const TScanOutcome &o, const Bus_Link &link) {
    if (link.Through_Gateway() || o.Ended != KORVEX_ENDED_COMPLETED || o.Answers_Taken > 0 || o.Requests_Sent == 0)
        return {};
    return "nothing answered any of the " + std::to_string(o.Requests_Sent) +
           " requests: check that the master feeds the bus and the meters are connected, and that --baud is the "
           "bus's" +
           (link.transport == Bus_Transport::tcp
                ? "; a converter that serves one client at a time may be taken by another program"
                : std::string());
}

void Apply_Meter_Diagnosis(Wireless_Meter_Row &row, const TMeterDiagnosis &d) {
    row.diagnosis_code = Meter_Code_Name(d.Code);
    row.diagnosis_text = Field_Text(d.Text);
    row.security_mode = d.Security_Mode;
    row.records = d.Records;
    row.key_taken = d.Key_Given == 1;
    row.telegrams = d.Telegrams;
    row.first_heard = Date_Time_Text(d.First_Heard);
    row.last_heard = Date_Time_Text(d.Last_Heard);
}

void Apply_Slave_Diagnosis(Wired_Slave_Row &row, const TSlaveDiagnosis &d) {
    row.diagnosis_code = Slave_Code_Name(d.Code);
    row.diagnosis_text = Field_Text(d.Text);
}

}  // namespace mbus_scan
