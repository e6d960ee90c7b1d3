// The diagnostic interface: how the last scan of each kind ended, and why each wired slave
// and each radio meter is what it is. Every structure is filled whole on our side and then
// copied into as many of the host's bytes as its Size gives.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "Korvex_MBus_Scan.h"
#include "interface/library_state.h"

using namespace korvex;
using namespace korvex::iface;

namespace {

// The enum numbers reach the host through a plain static_cast, with no translation table between
// them and the KORVEX_ constants. These checks stop the build when an enumerator named here and
// its public constant drift apart; a renumbering must therefore be made on both sides.
static_assert(static_cast<int32_t>(engine::TEnded::Failure) == KORVEX_ENDED_FAILURE);
static_assert(static_cast<int32_t>(engine::TEnded::Radio_Setup) == KORVEX_ENDED_RADIO_SETUP);
static_assert(static_cast<int32_t>(engine::TEnded::No_Device) == KORVEX_ENDED_NO_DEVICE);
static_assert(static_cast<int32_t>(engine::TEnded::Device_Busy) == KORVEX_ENDED_DEVICE_BUSY);
static_assert(static_cast<int32_t>(engine::TEnded::Device_Refused) == KORVEX_ENDED_DEVICE_REFUSED);
static_assert(static_cast<int32_t>(engine::TEnded::Not_Connected) == KORVEX_ENDED_NOT_CONNECTED);
static_assert(static_cast<int32_t>(engine::TEnded::Connection_Lost) == KORVEX_ENDED_CONNECTION_LOST);
static_assert(static_cast<int32_t>(engine::TPhase::Key_Loading) == KORVEX_PHASE_KEY_LOADING);
static_assert(static_cast<int32_t>(engine::TRestore::Not_Confirmed) == KORVEX_RESTORE_NOT_CONFIRMED);
static_assert(static_cast<int32_t>(engine::TFileState::Not_Written) == KORVEX_FILE_NOT_WRITTEN);
static_assert(static_cast<int32_t>(TRadioVerdict::Incomplete) == KORVEX_METER_INCOMPLETE);
static_assert(static_cast<int32_t>(TRadioVerdict::Key_Pending) == KORVEX_METER_KEY_PENDING);
static_assert(static_cast<int32_t>(TReadOutEnd::Cut_Ended) == KORVEX_SLAVE_CUT_ENDED);
static_assert(static_cast<int32_t>(TFrameFault::Framing) == KORVEX_REFUSED_FRAMING);

// A text field of the host's structures: printable ASCII only, cut to fit with its NUL.
template <size_t N>
void Put_Text(char (&field)[N], const std::string &text) {
    // A text longer than the field (a long device name) loses its last clauses whole, or
    // at least its last words, never half a word.
    size_t keep = text.size();
    // The NUL needs a byte too, so a text of exactly N characters is already too long, while one
    // of N - 1 goes out whole.
    if (keep >= N) {
        // One character more than can be kept: a space found at N - 1 shows that the N - 1
        // characters before it end on a whole word.
        const std::string head = text.substr(0, N);
        const size_t semicolon = head.rfind("; "), colon = head.rfind(": ");
        // npos is the largest size_t, so std::max would choose a missing separator over a found
        // one. Each missing case is sorted out first, and the later of two real separators wins.
        size_t cut = semicolon == std::string::npos ? colon
                     : colon == std::string::npos   ? semicolon
                                                    : std::max(semicolon, colon);
        // A clause end in the first half would throw away too much. With N = 64 and the last
        // separator at 20, the cut moves to the last space, say at 60, and 60 characters stay.
        if (cut == std::string::npos || cut < N / 2) cut = head.rfind(' ');
        keep = cut == std::string::npos ? N - 1 : cut;
    }
    size_t n = 0;
    for (char c : text) {
        if (n + 1 >= N || n >= keep) break;
        const auto u = static_cast<unsigned char>(c);
        field[n++] = u >= 0x20 && u < 0x7F ? c : '?';
    }
    field[n] = '\0';
}

// The host's structure gets the first Size bytes of ours, and Size the bytes filled.
template <class T>
bool Size_Accepted(const T *host, uint32_t minimum) {
    // The host must set Size before the call, because it is read from the host's own memory. Null
    // is tested first, and a structure shorter than the minimum is refused rather than filled in
    // part.
    return host != nullptr && host->Size >= minimum;
}
// Call only after Size_Accepted, since the pointer is not tested again. If T has 160 bytes, a host
// giving 120 gets the first 120 and one giving 200 gets 160, with its last 40 untouched. New
// fields therefore belong at the end of a structure, or shorter hosts would read the wrong ones.
template <class T>
void Hand_Over(T *host, T ours) {
    const size_t n = std::min<size_t>(host->Size, sizeof(T));
    // Set in our copy before the memcpy, which overwrites the host's Size with it.
    ours.Size = static_cast<uint32_t>(n);
    std::memcpy(static_cast<void *>(host), &ours, n);
}

// Both record exports: the size rule, the record at Index read under its list's lock, and
// the hand-over to the host after the lock is released.
template <class Host, class List, class Fill>
int32_t Diagnosis_Of_Record(Host *host, uint32_t minimum, List &list, int32_t Index, Fill fill) {
    if (!Size_Accepted(host, minimum)) return 3;
    // Zeroed, so a field that fill leaves alone goes out as 0. Hand_Over sets Size, so fill need
    // not.
    Host d{};
    {
        // Clear frees the records under this same lock, so the reference given to fill is good
        // only inside this block. What fill keeps must be copied into d.
        std::lock_guard lock(list.Lock);
        // An empty list refuses every index, and Index equal to the size is refused too. The
        // host's structure is then left as it was.
        if (Index < 0 || static_cast<size_t>(Index) >= list.Items.size()) return 2;
        fill(*list.Items[static_cast<size_t>(Index)], d);
    }
    Hand_Over(host, d);
    return 1;
}

// Two upper-case digits a byte with single spaces between: 0x68, 0x03 gives "68 03", and n = 0 an
// empty string. The buffer of four holds the space, both digits and the NUL.
std::string Hex_Bytes(const uint8_t *bytes, size_t n) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", bytes[i]);
        out += byte;
    }
    return out;
}

// None, or a number outside the enum, falls through to the general words, so the result is never
// null.
const char *Phase_Words(engine::TPhase phase) {
    switch (phase) {
        case engine::TPhase::Module_Query: return "the module type query";
        case engine::TPhase::Module_Setup: return "the radio module's set-up";
        case engine::TPhase::Key_Loading: return "the loading of a meter key";
        case engine::TPhase::None: break;
    }
    return "the radio set-up";
}

std::string Or(const std::string &text, const char *otherwise) { return text.empty() ? otherwise : text; }

// How a scan through a serial master or a TCP converter ended when it did not reach the bus
// or lost it.
std::string Direct_Text(const engine::TScanEnd &e) {
    // Both subjects are built up front and each case uses the one that fits. Gateway holds the
    // converter's address or the device's name.
    const std::string converter = "the converter at " + e.Gateway + ":" + std::to_string(e.Port);
    const std::string device = "the serial device " + e.Gateway;
    switch (e.Ended) {
        case engine::TEnded::No_Device:
            return device + " does not exist: check its name and that the converter is plugged in";
        case engine::TEnded::Device_Busy: return device + " is in use by another program: close that program";
        case engine::TEnded::Device_Refused: {
            std::string text = device + " cannot be used: " + Or(e.Link_Detail, "it refused the settings");
            // The hint hangs on the system's exact words; any other wording gives the reason
            // without it.
            if (e.Link_Detail == "Permission denied") text += " (the user may need to be in the group that owns it)";
            return text;
        }
        case engine::TEnded::Not_Connected:
            return converter + " did not take the connection: " + Or(e.Link_Detail, "refused") +
                   "; check its address, port and that it is on";
        // Reached for Connection_Lost, the one remaining cause that Ended_Text sends here. The
        // port tells the two links apart, as a serial device has port 0.
        default:
            return (e.Port != 0 ? converter + " closed the connection during the scan"
                                : device + " went away during the scan") +
                   "; the slaves read until then are kept";
    }
}

// None and Running return at once; the ended cases set text and go on to the remark about the
// switch back.
std::string Ended_Text(int32_t kind, const engine::TScanEnd &e) {
    const bool wired = kind == KORVEX_KIND_WIRED;
    const std::string gateway = "the gateway at " + e.Gateway;
    std::string text;
    switch (e.Ended) {
        case engine::TEnded::None: return "no scan of this kind since Init_Scan";
        case engine::TEnded::Running: return "the scan runs";
        case engine::TEnded::Completed: text = "completed"; break;
        case engine::TEnded::Stopped: text = "stopped by the host"; break;
        case engine::TEnded::Aborted: text = "aborted by the host"; break;
        case engine::TEnded::Not_Confirmed:
            text = gateway + (wired ? " did not confirm analyzer mode" : " did not confirm configuration mode") +
                   ": check its address and that it is on";
            break;
        case engine::TEnded::Radio_Setup: {
            const engine::TFailedExchange &f = e.Failed;
            text = std::string(Phase_Words(f.Phase)) + " failed at exchange " + std::to_string(f.Exchange) +
                   " (state " + std::to_string(f.State) + "): ";
            // The negative length is taken out before the cast to size_t. At most 12 bytes are
            // shown, which also keeps the read inside the 32 stored: a length of 20 prints 12
            // bytes and " ...".
            if (f.Answer_Length < 0)
                text += "no answer in time";
            else
                text += "answer " +
                        Hex_Bytes(f.Answer.data(), std::min<size_t>(static_cast<size_t>(f.Answer_Length), 12)) +
                        (f.Answer_Length > 12 ? " ..." : "");
            break;
        }
        case engine::TEnded::Socket:
            text = wired ? "the socket could not be activated towards " + e.Gateway +
                               ": the address does not resolve or has no route"
                         : "the socket could not be bound to local port " + std::to_string(e.Port) +
                               ": another program uses it, or " + e.Gateway + " has no route";
            break;
        case engine::TEnded::Failure: text = "an internal failure (out of memory) ended the scan"; break;
        case engine::TEnded::No_Device:
        case engine::TEnded::Device_Busy:
        case engine::TEnded::Device_Refused:
        case engine::TEnded::Not_Connected:
        case engine::TEnded::Connection_Lost: text = Direct_Text(e); break;
    }
    // Added last and behind "; ", so that Put_Text drops this remark before the cause when the
    // whole does not fit.
    if (e.Restore == engine::TRestore::Not_Confirmed)
        text +=
            wired ? "; it did not confirm leaving analyzer mode" : "; it did not confirm leaving configuration mode";
    return text;
}

// The prefix goes first, so that the tests below see the bare reason: "XML: cannot write the file"
// still gets its hint. The reason can be empty, as Finish_Scan stores none for an exception not
// derived from std::exception.
std::string File_Text(const engine::TScanEnd &e) {
    if (e.File != engine::TFileState::Not_Written) return "";
    std::string why = e.File_Error;
    if (why.rfind("XML: ", 0) == 0) why.erase(0, 5);
    if (why.empty()) why = "it could not be written";
    if (why == "cannot write the file") why += ": check that its folder may be written and that the disk has room";
    return why;
}

// Builds the host's structure from three sources: the published end, the live counters and, while
// a scan runs, the list and the link.
TScanOutcome Outcome_Of(TMBusScanDecode &engine, int32_t kind) {
    const bool wired = kind == KORVEX_KIND_WIRED;
    engine::TScanOutcome &outcome = wired ? engine.Wired_Outcome() : engine.Wireless_Outcome();
    TLibraryState &lib = Library();
    // The list's size first and alone: the end of a scan takes the list's lock before the outcome's.
    int32_t records = 0;
    if (wired) {
        std::lock_guard lock(lib.Lists.Wired.Lock);
        records = static_cast<int32_t>(lib.Lists.Wired.Items.size());
    } else {
        std::lock_guard lock(lib.Lists.Wireless.Lock);
        records = static_cast<int32_t>(lib.Lists.Wireless.Items.size());
    }
    // Waits while Finish_Scan holds the outcome's lock for the file write. What comes back is a
    // copy, so the changes below do not reach the published end.
    engine::TScanEnd e = outcome.Snapshot();
    // Until the end is published, the stored record count is still the 0 set by Begin, so the live
    // size replaces it. An ended scan keeps the count taken at its end, even if the list has
    // changed since.
    if (e.Ended == engine::TEnded::Running) {
        // The path may change while a reception runs (Save_Slaves_Wireless_XML).
        e.File = engine.Get_SaveXMLFile().empty() ? engine::TFileState::None : engine::TFileState::Pending;
        e.Records = records;
    }

    // The host's plain structure, not the class engine::TScanOutcome. Zeroed, so the Failed_
    // fields stay 0 unless the radio set-up failed.
    TScanOutcome o{};
    o.Kind = kind;
    o.Ended = static_cast<int32_t>(e.Ended);
    if (e.Ended == engine::TEnded::Radio_Setup) {
        o.Failed_Phase = static_cast<int32_t>(e.Failed.Phase);
        o.Failed_Exchange = e.Failed.Exchange;
        o.Failed_State = e.Failed.State;
        o.Failed_Answer_Length = e.Failed.Answer_Length;
        std::copy(e.Failed.Answer.begin(), e.Failed.Answer.end(), o.Failed_Answer);
    }
    o.Gateway_Restored = static_cast<int32_t>(e.Restore);
    o.Restore_Attempts = e.Restore_Attempts;
    o.Result_File = static_cast<int32_t>(e.File);
    o.Records = e.Records;
    // Read without the outcome's lock: each counter is atomic, but during a scan they may stem
    // from slightly different moments.
    const engine::TScanCounters &c = outcome.Counters;
    if (e.Ended == engine::TEnded::Running) {
        // The link counts for the scan that connected it last: the one that runs.
        const link::TLinkCounters &l = engine.Link().Counters();
        e.Link_Sent = l.Sent;
        e.Link_Taken = l.Taken;
        e.Link_Refused_Sender = l.Refused_Sender;
        e.Link_Refused_Length = l.Refused_Length;
    }
    o.Requests_Sent = e.Link_Sent;
    o.Answers_Taken = e.Link_Taken;
    o.Refused_Sender = e.Link_Refused_Sender;
    o.Timeouts = c.Timeouts;
    o.Refused_Checksum = c.Refused_Checksum;
    // Wrong lengths are refused in two places, by the scan machine and by the link: 2 and 3 are
    // reported as 5.
    o.Refused_Length = c.Refused_Length + e.Link_Refused_Length;
    o.Collisions = c.Collisions;
    o.Telegrams_Received = c.Telegrams_Received;
    o.Telegrams_Dropped = c.Telegrams_Dropped;
    Put_Text(o.Text, Ended_Text(kind, e));
    Put_Text(o.Result_File_Text, File_Text(e));
    return o;
}

}  // namespace

extern "C" {

// Needs no engine, so a host can ask before Init_Scan.
KORVEX_API int32_t KORVEX_CALL Get_Diagnostics_Version(void) { return KORVEX_DIAGNOSTICS_VERSION; }

// Returns 1 when filled, 2 without an engine, and 3 for a structure or kind that is not accepted,
// which is tested first. Outcome_Of has released its locks before the host's memory is written.
KORVEX_API int32_t KORVEX_CALL Get_Scan_Outcome(int32_t Kind, TScanOutcome *Outcome) {
    return Guarded<int32_t>(2, [&]() -> int32_t {
        if (!Size_Accepted(Outcome, KORVEX_SCAN_OUTCOME_SIZE_1)) return 3;
        if (Kind != KORVEX_KIND_WIRED && Kind != KORVEX_KIND_WIRELESS) return 3;
        const auto engine = Library().Engine();
        if (!engine) return 2;
        Hand_Over(Outcome, Outcome_Of(*engine, Kind));
        return 1;
    });
}

// Returns 1 when filled, 2 when no slave stands at Index, 3 when the structure is refused. It
// reads the library's list directly and does not ask for an engine.
KORVEX_API int32_t KORVEX_CALL Get_Slave_Diagnosis(int32_t Index, TSlaveDiagnosis *Diagnosis) {
    return Guarded<int32_t>(2, [&]() -> int32_t {
        return Diagnosis_Of_Record(Diagnosis, KORVEX_SLAVE_DIAGNOSIS_SIZE_1, Library().Lists.Wired, Index,
                                   [](const TSlave_MBus &slave, TSlaveDiagnosis &d) {
                                       const TReadOut &r = slave.Read_Out;
                                       d.Code = static_cast<int32_t>(r.End);
                                       d.Telegrams = r.Telegrams;
                                       d.Refusal = static_cast<int32_t>(r.Refusal);
                                       Put_Text(d.Text, Read_Out_Text(r));
                                   });
    });
}

// Same results as Get_Slave_Diagnosis, over the wireless list. Code and text come from one record
// under one lock, so they agree even while telegrams arrive.
KORVEX_API int32_t KORVEX_CALL Get_Meter_Diagnosis(int32_t Index, TMeterDiagnosis *Diagnosis) {
    return Guarded<int32_t>(2, [&]() -> int32_t {
        return Diagnosis_Of_Record(
            Diagnosis, KORVEX_METER_DIAGNOSIS_SIZE_1, Library().Lists.Wireless, Index,
            [](const TSlave_wMBus &meter, TMeterDiagnosis &d) {
                const TRadioDiagnosis &r = meter.Diagnosis;
                d.Code = static_cast<int32_t>(r.Verdict);
                // Any negative mode goes out as -1, which keeps it apart from mode 0. Others are
                // cut to eight bits, so the host sees 0 to 255.
                d.Security_Mode =
                    r.Security_Mode < 0 ? -1 : static_cast<int32_t>(static_cast<uint8_t>(r.Security_Mode));
                d.CI = r.CI;
                d.Inner_CI = r.Inner_CI;
                d.Telegrams = r.Telegrams;
                d.Key_Given = r.Key_Given ? 1 : 0;
                d.Records = r.Records;
                d.First_Heard = r.First_Heard;
                d.Last_Heard = r.Last_Heard;
                Put_Text(d.Text, Radio_Diagnosis_Text(r));
            });
    });
}

}  // extern "C"
