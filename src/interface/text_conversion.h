// Text handed in by the host: NUL-terminated UTF-16. Paths and host names become UTF-8
// (what the platform layer takes); key texts become 16 key bytes.
#pragma once

#include <cstdint>
#include <string>

#include "decode/hex_text.h"

namespace korvex::iface {

// UTF-16 to UTF-8. A null pointer is the empty text; an unpaired surrogate becomes U+FFFD,
// so that whatever the host passes gives well-formed UTF-8.
std::string Utf16_To_Utf8(const char16_t *text);

enum class TKeyText { Ok, Wrong_Length, Not_Hex };

// A meter key as the host writes it: exactly 32 characters 0-9 and A-F (capitals only),
// two per byte, high nibble first. A null pointer counts as the empty text. Reads at most
// 33 characters of the host's text. key is written only when the result is Ok.
TKeyText Parse_Key_Text(const char16_t *text, uint8_t key[16]);

using korvex::Parse_Hex32;  // decode/hex_text.h

}  // namespace korvex::iface
