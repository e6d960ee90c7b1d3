// Hexadecimal digits as numbers: the one reader of secondary addresses, for the wired scan's
// reports and Get_ID_MBus_Wired alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvex {

// 0..15 for 0-9, A-F, a-f; -1 for anything else.
constexpr int Hex_Digit_Value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// A text of hexadecimal digits (either case) read as a 32-bit number: "12345678" gives
// 0x12345678. False for an empty text, a character that is not a hex digit, or more than
// eight significant digits.
constexpr bool Parse_Hex32(std::string_view text, uint32_t &value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (const char ch : text) {
        const int digit = Hex_Digit_Value(static_cast<unsigned char>(ch));
        if (digit < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(digit);
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace korvex
