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
