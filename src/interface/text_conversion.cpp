#include "interface/text_conversion.h"

#include "text/utf8.h"

namespace korvex::iface {

namespace {

using text::Append_Utf8;

bool Is_High_Surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool Is_Low_Surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

int Hex_Value(char32_t c) { return Hex_Digit_Value(c); }

}  // namespace

std::string Utf16_To_Utf8(const char16_t *text) {
    std::string out;
    if (text == nullptr) return out;
    for (const char16_t *p = text; *p != 0; ++p) {
        const char16_t c = *p;
        if (Is_High_Surrogate(c) && Is_Low_Surrogate(p[1])) {
            const uint32_t cp = 0x10000u + ((uint32_t{c} - 0xD800u) << 10) + (uint32_t{p[1]} - 0xDC00u);
            Append_Utf8(out, cp);
            ++p;
        } else if (Is_High_Surrogate(c) || Is_Low_Surrogate(c)) {
            Append_Utf8(out, 0xFFFD);
        } else {
            Append_Utf8(out, c);
        }
    }
    return out;
}

TKeyText Parse_Key_Text(const char16_t *text, uint8_t key[16]) {
    // Count only as far as needed to tell 32 from anything else: the host's text may be long.
    size_t length = 0;
    if (text != nullptr)
        while (length <= 32 && text[length] != 0) ++length;
    if (length != 32) return TKeyText::Wrong_Length;

    uint8_t bytes[16];
    for (size_t i = 0; i < 16; ++i) {
        const char16_t high = text[2 * i], low = text[2 * i + 1];
        // Small letters are refused: the key text is upper-case hexadecimal.
        const bool high_ok = (high >= '0' && high <= '9') || (high >= 'A' && high <= 'F');
        const bool low_ok = (low >= '0' && low <= '9') || (low >= 'A' && low <= 'F');
        if (!high_ok || !low_ok) return TKeyText::Not_Hex;
        bytes[i] = static_cast<uint8_t>((Hex_Value(high) << 4) | Hex_Value(low));
    }
    for (size_t i = 0; i < 16; ++i) key[i] = bytes[i];
    // The local copy of the key does not outlive the call.
    volatile uint8_t *wipe = bytes;
    for (size_t i = 0; i < 16; ++i) wipe[i] = 0;
    return TKeyText::Ok;
}

}  // namespace korvex::iface
