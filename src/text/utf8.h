// One Unicode code point as UTF-8: shared by every edge where the library's Latin-1 texts
// or the host's UTF-16 texts become UTF-8 (XML files, paths, the console).
#pragma once

#include <cstdint>
#include <string>

namespace korvex::text {

// Appends the code point's one to four UTF-8 bytes. The caller passes a code point
// (at most U+10FFFF, no surrogate); every Latin-1 code is one.
inline void Append_Utf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace korvex::text
