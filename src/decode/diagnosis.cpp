#include "decode/diagnosis.h"

#include <cstdio>

namespace korvex {

namespace {

std::string Hex_Ci(int32_t ci) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(ci & 0xFF));
    return text;
}

std::string Count(int32_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Layout_Text(const TRadioDiagnosis &d) {
    const std::string ci = "CI " + Hex_Ci(d.CI);
    switch (d.Detail) {
        case TRadioDetail::Ci78_Without_Header:
            return "not decoded: " + ci +
                   ", a data block straight after the link layer without a transport header, "
                   "is a layout the library does not decode";
        case TRadioDetail::Ci72_Without_Filler:
            return "not decoded: " + ci +
                   " not encrypted, but its data block does not start with 2F 2F, which the "
                   "library requires of this layout";
        case TRadioDetail::Ell_Encrypted:
            return "not decoded: " + ci +
                   ", an extended link layer that encrypts its own payload (AES-CTR), which "
                   "the library does not decrypt";
        case TRadioDetail::Inner_Ci:
            return "not decoded: " + ci + ", an extended link layer followed by CI " + Hex_Ci(d.Inner_CI) +
                   ", a layout the library does not decode";
        case TRadioDetail::Ell_Not_Decoded:
            return "not decoded: " + ci + ", an extended link layer the library does not decode";
        case TRadioDetail::Manufacturer_Ci:
            return "not decoded: " + ci +
                   ", a manufacturer-specific layout (CI 0xA0 to 0xB7) that only the maker's "
                   "software reads";
        default: return "not decoded: " + ci + " is a layout the library does not decode";
    }
}

}  // namespace

std::string Read_Out_Text(const TReadOut &r) {
    const std::string read = Count(r.Telegrams, "telegram", "telegrams");
    switch (r.End) {
        case TReadOutEnd::Complete: return "read out completely (" + read + ")";
        case TReadOutEnd::Cut_Timeout:
            return "cut: no answer to the request for telegram " + std::to_string(r.Telegrams + 1) + " (" + read +
                   " read)";
        case TReadOutEnd::Cut_Limit:
            return "cut: " + read + " read, the most the scan reads (cut after), and the slave announced more";
        case TReadOutEnd::Cut_Refused:
            return std::string("cut: the answer to the request for telegram ") + std::to_string(r.Telegrams + 1) +
                   " was refused (" + (r.Refusal == TFrameFault::Checksum ? "checksum" : "not a long frame") + "; " +
                   read + " read)";
        case TReadOutEnd::Cut_Ended: return "cut: the scan ended while the slave announced more (" + read + " read)";
    }
    return "unknown";
}

std::string Radio_Diagnosis_Text(const TRadioDiagnosis &d) {
    switch (d.Verdict) {
        case TRadioVerdict::Decoded: return "decoded (" + Count(d.Records, "record", "records") + ")";
        case TRadioVerdict::No_Key: return "encrypted (security mode 5) and no key handed in: hand in the meter's key";
        case TRadioVerdict::Key_Pending:
            return "key handed in; no telegram has arrived since to try it on: wait for the meter's next telegram";
        case TRadioVerdict::Wrong_Key:
            return "the key handed in did not decrypt the telegram that followed (no 2F 2F after decryption): check "
                   "the key";
        case TRadioVerdict::Unsupported_Security:
            return "encrypted in security mode " + std::to_string(d.Security_Mode) +
                   ", which the library does not decrypt (it decrypts mode 5)";
        case TRadioVerdict::Unsupported_Layout: return Layout_Text(d);
        case TRadioVerdict::Incomplete:
            if (d.Detail == TRadioDetail::Record_Cut)
                return d.Records == 1 ? std::string(
                                            "incomplete: the telegram ended inside a record; the record "
                                            "before it is decoded")
                                      : "incomplete: the telegram ended inside a record; the " +
                                            std::to_string(d.Records) + " records before it are decoded";
            return "incomplete: the telegram (CI " + Hex_Ci(d.CI) + ") ended before its headers did";
        case TRadioVerdict::None: break;
    }
    return "no telegram judged yet";
}

const char *Radio_Verdict_Name(TRadioVerdict v) {
    switch (v) {
        case TRadioVerdict::Decoded: return "decoded";
        case TRadioVerdict::No_Key: return "no_key";
        case TRadioVerdict::Key_Pending: return "key_pending";
        case TRadioVerdict::Wrong_Key: return "wrong_key";
        case TRadioVerdict::Unsupported_Security: return "unsupported_security";
        case TRadioVerdict::Unsupported_Layout: return "unsupported_layout";
        case TRadioVerdict::Incomplete: return "incomplete";
        case TRadioVerdict::None: break;
    }
    return "none";
}

const char *Read_Out_Name(TReadOutEnd e) {
    switch (e) {
        case TReadOutEnd::Complete: return "complete";
        case TReadOutEnd::Cut_Timeout: return "cut_timeout";
        case TReadOutEnd::Cut_Limit: return "cut_limit";
        case TReadOutEnd::Cut_Refused: return "cut_refused";
        case TReadOutEnd::Cut_Ended: return "cut_ended";
    }
    return "unknown";
}

}  // namespace korvex
