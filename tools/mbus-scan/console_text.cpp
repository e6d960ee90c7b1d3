/*
 * Makes text fit for output by walking it one UTF-8 sequence at a time. Guard copies well-formed
 * printable sequences unchanged and passes control characters and malformed bytes to a callback,
 * which appends the replacement. The three public guards differ only in that callback;
 * Latin1_To_Utf8 stands apart and only converts.
 */
#include "console_text.h"

#include <cstdint>
#include <cstdio>

#include "text/utf8.h"

namespace mbus_scan {

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; length 0 for a byte that
// does not start a well-formed sequence.
size_t Decode_Utf8(std::string_view text, size_t i, uint32_t &code) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + extra >= text.size()) return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // The smallest code for each count of extra bytes exposes overlong forms: C0 AF decodes to
    // 0x2F, which is below 0x80 and is refused. Otherwise one character could be spelled in
    // several ways. Surrogates and codes above 0x10FFFF are no valid UTF-8 either.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return extra + 1;
}

bool Is_Control(uint32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

template <class OnBad>
std::string Guard(std::string_view utf8, OnBad on_bad) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t code = 0;
        const size_t length = Decode_Utf8(utf8, i, code);
        if (length == 0) {
            on_bad(out, static_cast<unsigned char>(utf8[i]), false);
            // Only the bad byte is skipped, so decoding resumes at the next one: in E2 41 the E2
            // is replaced and the "A" survives.
            ++i;
        } else if (Is_Control(code)) {
            on_bad(out, code, true);
            i += length;
        } else {
            out.append(utf8.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace

std::string Latin1_To_Utf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    // The cast comes first because a plain char may be signed, and 0xE9 would then arrive as a
    // negative number.
    for (const char c : latin1) korvex::text::Append_Utf8(utf8, static_cast<unsigned char>(c));
    return utf8;
}

std::string Terminal_Safe(std::string_view utf8) {
    return Guard(utf8, [](std::string &out, uint32_t code, bool) {
        char escape[12];
        std::snprintf(escape, sizeof escape, code < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(code));
        out += escape;
    });
}

std::string Printable_Utf8(std::string_view utf8) {
    // One character stands for each whole control sequence, so the two bytes C2 9B give a single
    // dot.
    return Guard(utf8, [](std::string &out, uint32_t, bool control) { out += control ? '.' : '?'; });
}

std::string Terminal_Safe_Json(std::string_view json) {
    return Guard(json, [](std::string &out, uint32_t code, bool control) {
        // The line breaks and indentation of a pretty-printed text; inside strings
        // they are escaped already.
        if (control && (code == '\n' || code == '\t' || code == '\r')) {
            out += static_cast<char>(code);
            return;
        }
        char escape[8];
        // JSON has no escape for a raw byte, so a malformed one becomes the replacement character
        // U+FFFD. The six characters and the terminator fit the buffer, since control codes stay
        // below 0xA0.
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(control ? code : 0xFFFD));
        out += escape;
    });
}

}  // namespace mbus_scan
