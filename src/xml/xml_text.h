// Texts and numbers as the XML files carry them.
//
// The library's texts are Latin-1 (one char per code 0..255); the files are UTF-8 without
// a declaration. XML 1.0 has no way at all to carry the C0 control characters other than
// tab, line feed and carriage return, not even as character references, yet a meter may
// send any byte in a plain-text value or unit. Each such byte b is written as the Unicode
// control picture U+2400 + b (NUL becomes U+2400, ESC U+241B, ...): visible, well-formed,
// and unambiguous, since no Latin-1 text can contain a character of that block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "decode/records.h"

namespace korvex::xml {

// Latin-1 -> UTF-8, with the control pictures above.
std::string Xml_Text(const Text &latin1);

// Decimal without leading zeros or separators.
std::string Dec(int64_t value);
// Exactly eight upper-case hexadecimal digits, leading zeros kept.
std::string Hex8(uint32_t value);
// "$" and exactly two upper-case hexadecimal digits.
std::string Dollar_Hex2(uint8_t value);

// True when the UTF-8 text is well-formed UTF-8 and every character is one that XML 1.0
// can carry (tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD, U+10000..U+10FFFF).
bool Is_Xml_Chars(std::string_view utf8);
// True when the UTF-8 text is an XML 1.0 Name (fifth edition character classes).
bool Is_Xml_Name(std::string_view utf8);

}  // namespace korvex::xml
