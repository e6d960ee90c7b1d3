#include "renderings.h"

#include <cctype>
#include <cstdio>

#include "console_text.h"
#include "decode/decoder.h"
#include "json_schema.h"
#include "library_host.h"

namespace mbus_scan {

std::string Address_Text(uint32_t bcd) { return Id_Text(bcd); }

std::string Medium_Name(int code) {
    // The decoder's own table, the one the library fills its slaves' descmedium from.
    std::string name = korvex::Medium_Text(code);
    while (!name.empty() && name.back() == ' ') name.pop_back();  // "Heat (inlet) "
    return name;
}

std::string Medium_Label(int code) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(code) & 0xFFu);
    return Medium_Name(code) + " (" + hex + ")";
}

std::string Manufacturer_Label(const std::string &letters, int code) {
    return letters + " (" + std::to_string(code) + ")";
}

std::string Cell_Text(std::string_view utf8) { return Printable_Utf8(utf8); }

std::string From_File_Text(std::string_view utf8) {
    // U+2400..U+241F is E2 90 80..E2 90 9F in UTF-8.
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
        if (i + 2 < utf8.size() && byte(i) == 0xE2 && byte(i + 1) == 0x90 && byte(i + 2) >= 0x80 &&
            byte(i + 2) <= 0x9F) {
            out += static_cast<char>(byte(i + 2) - 0x80);
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

namespace {

bool Digits(std::string_view text, size_t &i, size_t least, size_t most) {
    size_t n = 0;
    while (i + n < text.size() && n < most && std::isdigit(static_cast<unsigned char>(text[i + n]))) ++n;
    if (n < least) return false;
    i += n;
    return true;
}

bool Char(std::string_view text, size_t &i, char c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
}

// "hh:mm" or "hh:mm:ss" to the end of the text, whatever the numbers.
bool Time_Shape(std::string_view text, size_t i) {
    if (!Digits(text, i, 2, 2) || !Char(text, i, ':') || !Digits(text, i, 2, 2)) return false;
    if (i < text.size() && (!Char(text, i, ':') || !Digits(text, i, 2, 2))) return false;
    return i == text.size();
}

// The date at text[i]: "dd/mm/yy", a year past 99 in three digits.
bool Date_Shape(std::string_view text, size_t &i) {
    return Digits(text, i, 2, 2) && Char(text, i, '/') && Digits(text, i, 2, 2) && Char(text, i, '/') &&
           Digits(text, i, 2, 3);
}

}  // namespace

bool Looks_Like_Date_Time(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;  // a weekday
    if (i > 0 && !Char(text, i, ' ')) return false;
    const size_t start = i;
    if (Date_Shape(text, i)) return i == text.size() || (Char(text, i, ' ') && Time_Shape(text, i));
    return start == 0 && Time_Shape(text, 0);
}

std::string Value_Cell(std::string_view value_text) {
    std::string cell = Cell_Text(value_text);
    if (Looks_Like_Date_Time(value_text) && Date_Time_Of_Value(value_text).is_null())
        cell += value_text.find('/') == std::string_view::npos ? " (not a valid time)" : " (not a valid date)";
    return cell;
}

namespace {

// The library's selectors and codes (its Radio_Mode_Code) and the Radiocrafts module's
// MBUS_MODE byte for each (its configuration memory, address 0x03), with the names of
// those module settings.
constexpr Radio_Mode kRadioModes[] = {
    {0, "S1", 1, 0x03}, {1, "T1", 5, 0x01}, {2, "N1", 15, 0x11}, {3, "N2", 17, 0x10}, {4, "T1+C1", 11, 0x0A},
};

std::string Upper(std::string_view text) {
    std::string out;
    for (const char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const Radio_Mode *Radio_Modes(size_t &count) {
    count = sizeof kRadioModes / sizeof kRadioModes[0];
    return kRadioModes;
}

std::string Radio_Mode_Name(int selector) {
    for (const Radio_Mode &m : kRadioModes)
        if (m.selector == selector) return m.name;
    return {};
}

std::string Radio_Mode_Label(int selector) {
    const std::string name = Radio_Mode_Name(selector);
    return name.empty() ? "selector " + std::to_string(selector)
                        : name + " (selector " + std::to_string(selector) + ")";
}

std::optional<int> Parse_Radio_Mode(std::string_view text, std::string &why) {
    const std::string upper = Upper(text);
    for (const Radio_Mode &m : kRadioModes)
        if (upper == m.name || upper == std::to_string(m.selector)) return m.selector;
    if (upper == "T1+C") return 4;
    if (upper == "C1" || upper == "C") {
        why = "C1 alone is not a setting of the module: T1+C1 (4) receives C1 and T1 meters together";
        return std::nullopt;
    }
    why = "not a radio mode: S1, T1, N1, N2, T1+C1, or the selector 0 to 4";
    return std::nullopt;
}

}  // namespace mbus_scan
