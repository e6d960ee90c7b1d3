/*
 * Turns Latin-1 texts and numbers into the strings the XML files hold, and tests whether UTF-8
 * text can stand as XML characters or as an XML name. Both tests walk the bytes in the same way:
 * common ASCII is accepted directly, and the rest goes through one strict decoder and is then
 * compared with the permitted ranges. The functions share no state.
 */
#include "xml/xml_text.h"

#include <charconv>

#include "text/utf8.h"

namespace korvex::xml {

namespace {

using text::Append_Utf8;

bool Is_Representable_Control(uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D; }

// Decodes the UTF-8 sequence at s[i], advancing i; -1 for a malformed, overlong or
// surrogate sequence or a code point beyond U+10FFFF.
int32_t Next_Code_Point(std::string_view s, size_t &i) {
    // The caller guarantees i < s.size(). On failure i is not moved, so callers must stop at -1 or
    // they would loop.
    const auto b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // min is the smallest code point that needs this length; it serves to refuse overlong forms.
    // C0 80 decodes to 0, below 0x80, and is refused.
    size_t len;
    uint32_t cp;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte in first place, or a byte from F8 up.
        return -1;
    }
    // Must precede the loop, which reads up to s[i + len - 1].
    if (s.size() - i < len) return -1;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return -1;
        // Each byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += len;
    return static_cast<int32_t>(cp);
}

bool Is_Xml_Char(uint32_t c) {
    if (c < 0x20) return Is_Representable_Control(c);
    if (c <= 0xD7FF) return true;
    // The upper bound leaves out U+FFFE and U+FFFF.
    if (c >= 0xE000 && c <= 0xFFFD) return true;
    return c >= 0x10000 && c <= 0x10FFFF;
}

struct CodeRange {
    uint32_t first, last;
};

// NameStartChar of XML 1.0, fifth edition.
constexpr CodeRange Name_Start_Ranges[] = {
    {':', ':'},       {'A', 'Z'},       {'_', '_'},       {'a', 'z'},         {0xC0, 0xD6},     {0xD8, 0xF6},
    {0xF8, 0x2FF},    {0x370, 0x37D},   {0x37F, 0x1FFF},  {0x200C, 0x200D},   {0x2070, 0x218F}, {0x2C00, 0x2FEF},
    {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};
// The further NameChar ranges.
constexpr CodeRange Name_More_Ranges[] = {
    {'-', '-'}, {'.', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040},
};

template <size_t N>
bool In_Ranges(const CodeRange (&ranges)[N], uint32_t c) {
    for (const CodeRange &r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

}  // namespace

std::string Xml_Text(const Text &latin1) {
    std::string out;
    // Only a first guess: codes from 0x80 take two bytes and control pictures three, and the
    // string grows when needed.
    out.reserve(latin1.size() + latin1.size() / 4);
    for (char ch : latin1) {
        // Without the cast a signed char would turn codes from 0x80 into huge values.
        const auto c = static_cast<uint8_t>(ch);
        if (c < 0x20 && !Is_Representable_Control(c))
            Append_Utf8(out, 0x2400u + c);
        else
            Append_Utf8(out, c);
    }
    return out;
}

std::string Dec(int64_t value) {
    // The longest result, the smallest int64_t, takes 20 characters.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;  // 24 bytes always hold a 64-bit number
    return std::string(buf, end);
}

std::string Hex8(uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out(8, '0');
    // Fills from the right, so the upper places keep their zeros: 0x1A2B gives "00001A2B".
    for (int k = 7; k >= 0; --k, value >>= 4) out[static_cast<size_t>(k)] = digits[value & 0xF];
    return out;
}

std::string Dollar_Hex2(uint8_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // The braces make a string of these three characters; 0x0F gives "$0F".
    return std::string{'$', digits[value >> 4], digits[value & 0xF]};
}

bool Is_Xml_Chars(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        if (b >= 0x20 && b < 0x80) {  // the common case
            ++i;
            continue;
        }
        const int32_t c = Next_Code_Point(utf8, i);
        if (c < 0 || !Is_Xml_Char(static_cast<uint32_t>(c))) return false;
    }
    return true;
}

// Digits, '-' and '.' are refused in first place only: "a1" is a name, "1a" is not.
bool Is_Xml_Name(std::string_view utf8) {
    if (utf8.empty()) return false;
    bool first = true;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (!first && b >= '0' && b <= '9')) {
            ++i;  // the common case
            first = false;
            continue;
        }
        const int32_t c = Next_Code_Point(utf8, i);
        if (c < 0) return false;
        const auto u = static_cast<uint32_t>(c);
        // ':' and non-ASCII letters arrive here, as the shortcut above leaves them out.
        const bool ok = In_Ranges(Name_Start_Ranges, u) || (!first && In_Ranges(Name_More_Ranges, u));
        if (!ok) return false;
        first = false;
    }
    return true;
}

}  // namespace korvex::xml
