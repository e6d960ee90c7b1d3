// The library's diagnostic exports as the scanning subcommands read them: how a scan ended
// (Get_Scan_Outcome), why a wired slave's read-out is complete or cut (Get_Slave_Diagnosis)
// and why a radio meter is decoded or not (Get_Meter_Diagnosis). Every message the tool
// prints about these comes from here, so that it says what the library found out rather
// than what the host might guess.
//
// Like the rest of the scanning side, this reaches the library only through
// include/Korvex_MBus_Scan.h.
#pragma once

#include <cstdint>
#include <string>

#include "Korvex_MBus_Scan.h"
#include "bus_link.h"
#include "json_schema.h"
#include "summary.h"

namespace mbus_scan {

// Each call hands the library the size of the structure as this header declares it.
bool Read_Scan_Outcome(int32_t kind, TScanOutcome &outcome);
bool Read_Slave_Diagnosis(int32_t index, TSlaveDiagnosis &diagnosis);
bool Read_Meter_Diagnosis(int32_t index, TMeterDiagnosis &diagnosis);

// The names of the codes in the JSON summaries: "completed", "radio_setup_failed", ...;
// "unknown" for a code this header does not know (a newer library).
const char *Ended_Name(int32_t ended);
const char *Phase_Name(int32_t phase);
const char *Meter_Code_Name(int32_t code);
const char *Slave_Code_Name(int32_t code);

// The refused answer of a failed radio exchange as hex ("45 52 52 4F 52 0D"); empty when
// no answer came in time.
std::string Failed_Answer_Hex(const TScanOutcome &outcome);

// The "outcome" object of a scan summary.
Json Outcome_Json(const TScanOutcome &outcome);

// A C text field of the library as a string (it is NUL-terminated within its field).
template <size_t N>
std::string Field_Text(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// The gateway did not confirm the switch back to its normal service: what that means and
// what to do. `also` is for the case where the enable itself was not confirmed either, so
// that the gateway's mode is not known.
std::string Restore_Failure_Text(const TScanOutcome &outcome, bool wired, const std::string &gateway, bool also);

// An exchange of the radio set-up or of a key loading failed: which one, in which state of
// the scan machine, and what the gateway answered.
std::string Radio_Setup_Failure_Text(const TScanOutcome &outcome, const std::string &gateway, size_t meters);

// A serial master or a TCP converter that could not be reached, or was lost during the scan
// (KORVEX_ENDED_NO_DEVICE .. KORVEX_ENDED_CONNECTION_LOST): the library's words, with what
// to do where they do not say it; `slaves` were read before a lost connection. Empty for
// any other end.
std::string Transport_Failure_Text(const TScanOutcome &outcome, const Bus_Link &link, const std::string &address,
                                   size_t slaves);

// A serial master or a TCP converter whose answers are all garbled so far (taken for
// collisions, or refused), with no slave read: what is likely wrong, the echo taken for
// answers (`link.echo_cancel` off) or a line that does not match the bus; empty otherwise.
// `running`: said while the scan runs, which Ctrl-C then stops.
std::string Garbled_Answers_Text(const TScanOutcome &outcome, const Bus_Link &link, size_t slaves, bool running);

// A scan through a serial master or a TCP converter that ran to its end without a single
// answer: what to check; empty otherwise.
std::string Silent_Bus_Text(const TScanOutcome &outcome, const Bus_Link &link);

// The meter's diagnosis into its row: code, text, security mode, the library's telegram
// count, first and last heard, and whether the library took a key for it.
void Apply_Meter_Diagnosis(Wireless_Meter_Row &row, const TMeterDiagnosis &diagnosis);
void Apply_Slave_Diagnosis(Wired_Slave_Row &row, const TSlaveDiagnosis &diagnosis);

}  // namespace mbus_scan
