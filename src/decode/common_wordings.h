// The wordings of the data field and function field tables, which nearly every record
// references, side by side in one character array: a record refers to one of them by its
// number, in one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace korvex::common_wordings {

inline constexpr std::string_view List[] = {
    // Data field codings, first wording (DataFieldStr)
    "8 Bit Integer", "16 Bit Integer", "24 Bit Integer", "32 Bit Integer", "32 Bit Real", "48 Bit Integer",
    "64 Bit Integer", "2 Digit BCD", "4 Digit BCD", "6 Digit BCD", "8 Digit BCD", "12 Digit BCD", "Special Function",
    // second wording (descdim)
    "No data", "32 Bit real", "2 digit BCD", "4 digit BCD", "6 digit BCD", "8 digit BCD", "12 digit BCD",
    // Function field
    "Istantaneous value", "Maximum value", "Minimum value", "Value during error state",
    // Error text
    "Non analizabile"};
inline constexpr size_t Count = std::size(List);
static_assert(Count < 256);

constexpr size_t Total_Characters() {
    size_t n = 0;
    for (std::string_view w : List) n += w.size();
    return n;
}

struct TPool {
    char chars[Total_Characters()];
    uint16_t start[Count];
    uint8_t number_at[Total_Characters()];  // the wording each character belongs to
};

inline constexpr TPool Pool = [] {
    TPool p{};
    size_t at = 0;
    for (size_t i = 0; i < Count; ++i) {
        p.start[i] = static_cast<uint16_t>(at);
        for (char c : List[i]) {
            p.number_at[at] = static_cast<uint8_t>(i);
            p.chars[at++] = c;
        }
    }
    return p;
}();

constexpr std::string_view Wording(size_t number) { return {Pool.chars + Pool.start[number], List[number].size()}; }

inline constexpr uint8_t No_Wording = 255;

// The number of a wording of the pool (a view that Wording or Find gave), No_Wording for an
// empty one.
constexpr uint8_t Number_At(std::string_view wording) {
    return wording.empty() ? No_Wording : Pool.number_at[wording.data() - Pool.chars];
}

// The number of a wording of the list; for constant initialisers.
consteval uint8_t Number_Of(std::string_view text) {
    for (size_t i = 0; i < Count; ++i)
        if (List[i] == text) return static_cast<uint8_t>(i);
    throw "not a common wording";
}

// The wording in the pool with these characters; for constant initialisers, where a text
// that is not in the list stops the build.
consteval std::string_view Find(std::string_view text) {
    for (size_t i = 0; i < Count; ++i)
        if (List[i] == text) return Wording(i);
    throw "not a common wording";
}

}  // namespace korvex::common_wordings
