/*
 * Holds the scan engine's lifetime and the helpers around the library's interface: text conversion
 * to UTF-16, normal forms for keys and identification numbers, and sentences for the library's
 * result codes. Library_Session starts the engine when constructed and ends it when destroyed, so
 * it must outlive the work done with the engine. The other functions keep no state; the
 * normalising ones report failure with an empty string.
 */
#include "library_host.h"

#include <cctype>
#include <cstdio>

namespace mbus_scan {

const char *const kExitStatusHelp =
    "Exit status: 0 done; 1 the scan failed, or an input could not be decoded (a scan also fails "
    "when the gateway did not confirm its switch back to normal service at the end); 2 a mistake "
    "on the command line; 3 a file that was asked for was not written (also a scan result file "
    "that the library reports as not written, with its reason); 4 a key or the keys file is not "
    "usable; 130 stopped with Ctrl-C (the files still hold what was found).";

Library_Session::Library_Session() {
    // 2 means an engine is already there; in a process of its own that is harmless.
    if (Init_Scan() == 0)
        throw Host_Error(kExitScanFailed, "the library could not create its scan engine (Init_Scan returned 0)");
}

Library_Session::~Library_Session() { DeInit_Scan(); }

// Decodes one UTF-8 sequence per round: the lead byte gives the number of continuation bytes and
// the top bits of the code, then each continuation byte adds six bits. Malformed input does not
// fail; it leaves U+FFFD in the output.
std::u16string To_Utf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence gives more UTF-16 units than it has bytes: four
    // bytes give two units.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
            out += u'\uFFFD';
            ++i;
            continue;
        }
        bool ok = i + extra < utf8.size();  // every continuation byte is there
        for (size_t k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                ok = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        // Surrogate codes are refused because in UTF-16 they would read as halves of a pair.
        if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out += u'\uFFFD';
            // Only the lead byte is skipped, so that a valid character after a broken sequence is
            // kept: E2 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Codes above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper ten
            // bits give D83D and lower ten DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    return out;
}

std::string Id_Text(uint32_t id) {
    // Eight hex digits hold any 32-bit value, and zeros in front are kept: 0x1234 gives
    // "00001234".
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
    return text;
}

// Expects a key without separators, as Normalise_Key returns it, because two characters are
// counted as one byte: 32 digits give "16 bytes". At most the first four digits are shown.
std::string Masked_Key(std::string_view hex_key) {
    const size_t shown = hex_key.size() < 4 ? hex_key.size() : 4;
    return std::string(hex_key.substr(0, shown)) + "\u2026 (" + std::to_string(hex_key.size() / 2) + " bytes)";
}

// On failure `why` gets the reason, which names the digit count at most and not the key itself; on
// success it is left untouched.
std::string Normalise_Key(std::string_view text, std::string &why) {
    std::string key;
    for (const char c : text) {
        if (c == ' ' || c == ':' || c == '-') continue;  // the separators key sheets use
        // The cast matters: the ctype functions are undefined for negative values, which a plain
        // char can have for non-ASCII bytes.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            why = "a key holds only hexadecimal digits";
            return {};
        }
        key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (key.size() != 32) {
        why = "a key has 32 hexadecimal digits (16 bytes), this one has " + std::to_string(key.size());
        return {};
    }
    return key;
}

std::string Normalise_Id(std::string_view text) {
    // The upper limit also keeps the unsigned 8 - text.size() below from wrapping round.
    if (text.empty() || text.size() > 8) return {};
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    return std::string(8 - text.size(), '0') + std::string(text);
}

std::string Start_Refusal_Text(int32_t code) {
    switch (code) {
        case 2: return "the library has no scan engine (start refused with 2: Init_Scan did not succeed)";
        case 3: return "the library is already running a scan (start refused with 3)";
        case 4:
            return "the library refused the serial or TCP settings (start refused with 4: a baud rate, port or "
                   "time-out out of its range, or no device or host)";
        default: return "the library refused to start the scan (result " + std::to_string(code) + ")";
    }
}

// An empty result means success, so callers can test the text instead of the code.
std::string Wired_Config_Result_Text(int32_t code, const std::string &path, int model, int slaves) {
    switch (code) {
        case 1: return {};
        case 2:
            return "the library does not accept gateway model " + std::to_string(model) +
                   " (Save_XML_Configuration returned 2)";
        case 3: return "the folder of " + path + " cannot be created (Save_XML_Configuration returned 3)";
        case 4:
            // Code 4 has several causes; the number of slaves tells an empty scan from a file that
            // could not be written.
            if (slaves == 0)
                return "no configuration file written: the scan found no slave (Save_XML_Configuration returned 4)";
            return "the library could not write " + path +
                   " (Save_XML_Configuration returned 4: the file to append to is missing or not readable, or saving "
                   "failed)";
        default: return "Save_XML_Configuration returned " + std::to_string(code) + " for " + path;
    }
}

std::string Wireless_Config_Result_Text(int32_t code, const std::string &path, int meters) {
    switch (code) {
        case 1: return {};
        case 2:
            return "the library accepts only gateway model 20252 for a wireless configuration "
                   "(Save_XML_Configuration_Wireless returned 2)";
        case 3: return "the folder of " + path + " cannot be created (Save_XML_Configuration_Wireless returned 3)";
        case 4:
            // As for wired slaves, a count of 0 explains code 4 without blaming the file.
            if (meters == 0)
                return "no configuration file written: no meter was heard (Save_XML_Configuration_Wireless returned 4)";
            return "the library could not write " + path +
                   " (Save_XML_Configuration_Wireless returned 4: the file to append to is missing or not readable, or "
                   "saving failed)";
        default: return "Save_XML_Configuration_Wireless returned " + std::to_string(code) + " for " + path;
    }
}

}  // namespace mbus_scan
