// Why a record is what it is: a wired slave's read-out (complete, or cut and where) and a
// radio meter's verdict (decoded, or why not). The scan machines and the telegram decoder
// fill these in the records; the exports and the tools read them back with their texts.
#pragma once

#include <cstdint>
#include <string>

namespace korvex {

// ---- a wired slave's read-out ----

enum class TReadOutEnd : uint8_t {
    Complete = 1,     // the last telegram announced no more (no DIF 0x1F)
    Cut_Timeout = 2,  // the request for the next telegram went unanswered
    Cut_Limit = 3,    // Cut_After telegrams read, and the slave announced more
    Cut_Refused = 4,  // the answer to the next request was no valid long frame
    Cut_Ended = 5,    // the scan ended (stop, abort) while more was announced
};

enum class TFrameFault : uint8_t { None = 0, Checksum = 1, Framing = 2 };

struct TReadOut {
    // Until a telegram says otherwise, a slave whose read-out the scan leaves is cut.
    TReadOutEnd End = TReadOutEnd::Cut_Ended;
    TFrameFault Refusal = TFrameFault::None;
    int32_t Telegrams = 0;
};

std::string Read_Out_Text(const TReadOut &r);

// ---- a radio meter's verdict ----

enum class TRadioVerdict : uint8_t {
    None = 0,
    Decoded = 1,
    No_Key = 2,                // security mode 5 (the library or the module decrypts it), no key
    Key_Pending = 3,           // a key handed in, no telegram since
    Wrong_Key = 4,             // a key handed in, and the telegram after it still failed its 2F 2F check
    Unsupported_Security = 5,  // a security mode nothing here decrypts
    Unsupported_Layout = 6,    // a CI (or an inner CI) whose data block the library does not decode
    Incomplete = 7,            // the telegram ended inside its headers or inside a record
};

// What exactly is unsupported or incomplete, for the text.
enum class TRadioDetail : uint8_t {
    None = 0,
    Ci78_Without_Header,  // CI 0x78 straight after the link layer
    Ci72_Without_Filler,  // CI 0x72, not encrypted, block not starting with 2F 2F
    Ell_Encrypted,        // CI 0x8D whose payload the extended link layer encrypts itself
    Inner_Ci,             // an extended link layer before a CI that is not decoded
    Ell_Not_Decoded,      // an extended link layer (0x8E, 0x8F) that is not decoded at all
    Manufacturer_Ci,      // CI 0xA0 .. 0xB7
    Other_Ci,
    Headers_Cut,  // the telegram ended before its headers did
    Record_Cut,   // ... or inside a record
};

// The judgement of one telegram, before the meter's history (key handed in) is added.
struct TRadioJudgement {
    TRadioVerdict Verdict = TRadioVerdict::None;
    TRadioDetail Detail = TRadioDetail::None;
    int8_t Security_Mode = -1;  // of the configuration word, -1 when the telegram has none
    uint8_t CI = 0;
    int16_t Inner_CI = -1;
};

struct TRadioDiagnosis : TRadioJudgement {
    bool Key_Given = false;  // a key was handed in and taken for the meter
    int32_t Records = 0;     // records decoded from the last telegram
    uint32_t Telegrams = 0;  // telegrams filed under the meter
    double First_Heard = 0.0;
    double Last_Heard = 0.0;  // days since 1899-12-30, as the record's DateTime
};

std::string Radio_Diagnosis_Text(const TRadioDiagnosis &d);
// The verdicts' names as the tools print them ("decoded", "no_key", ...).
const char *Radio_Verdict_Name(TRadioVerdict v);
const char *Read_Out_Name(TReadOutEnd e);

}  // namespace korvex
