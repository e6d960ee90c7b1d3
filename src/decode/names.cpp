// Manufacturer letters and medium names of the fixed data header.
#include <array>

#include "decode/names.h"

namespace korvex {

namespace {

// Medium (device type) byte -> name. Codes outside the table are "Other".
struct MediumRow {
    uint8_t code;
    const char *text;
};
constexpr std::array<MediumRow, 20> Medium_Rows{{
    {0, "Other"},
    {1, "Oil"},
    {2, "Electricity"},
    {3, "Gas"},
    {4, "Heat (outlet)"},
    {5, "Steam"},
    {6, "Hot Water"},
    {7, "Water"},
    {8, "Heat Cost Allocator."},
    {9, "Compressed Air"},
    {10, "Cooling load meter (outlet)"},
    {11, "Cooling load meter (inlet)"},
    {12, "Heat (inlet) "},  // the trailing blank belongs to the text
    {13, "Heat/Cooling load meter"},
    {14, "Bus/System"},
    {15, "Unknown Medium"},
    {22, "Cold Water"},
    {23, "Dual Water"},
    {24, "Pressure"},
    {25, "A/D Converter"},
}};

char Letter(int32_t code) { return code >= 'A' && code <= 'Z' ? static_cast<char>(code) : '?'; }

}  // namespace

Text Manufacturer_Letter(int32_t code) { return Text(1, Letter(code)); }

// The FLAG code packs three letters into 5-bit groups, 'A' = 1. The first group takes
// every bit from 10 up, so codes with bit 15 set give no letter there.
Text Trova_Man(int32_t code) {
    const char letters[3] = {Letter(64 + (code >> 10)), Letter(64 + ((code >> 5) & 0x1F)), Letter(64 + (code & 0x1F))};
    return Text(letters, sizeof letters);
}

Text Medium_Text(int32_t medium) {
    for (const MediumRow &row : Medium_Rows)
        if (row.code == medium) return row.text;
    return "Other";
}

}  // namespace korvex
