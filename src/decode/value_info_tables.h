// Code tables of the value information: the primary VIF, the two extension tables that
// VIF 0xFD and VIF 0xFB select, and the combinable VIFEs that may follow any of them.
// Each table has exactly one row for every 7-bit code (checked at compile time), so a
// lookup is a single index step.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvex::value_info {

// Exponent of the scaling step a code calls for, as a function of the 7-bit code.
using Exponent_Rule = int (*)(int code);

// What a row does besides its text, code and scaling.
enum class Effect : uint8_t {
    None,
    Date_Time,   // primary 0x6C/0x6D: description and value text by data field
    Plain_Text,  // primary 0x7C: the data bytes are the value text
    Limit_Date,  // combinable VIFE: the value is a date of a limit exceed
    Phase,       // combinable VIFE 0x7C: the next VIFE names a phase
};

struct Value_Info_Row {
    uint8_t first;  // code range, inclusive
    uint8_t last;
    std::string_view text;   // description or remark; empty for none
    int16_t code;            // type code; -1 leaves it unset
    Exponent_Rule exponent;  // nullptr: no scaling
    Effect effect = Effect::None;
};

// Rows by 7-bit code (the argument is masked with 0x7F).
const Value_Info_Row &Primary_Row(uint8_t code);
const Value_Info_Row &Extension_FD_Row(uint8_t code);
const Value_Info_Row &Extension_FB_Row(uint8_t code);
const Value_Info_Row &Combinable_Vife_Row(uint8_t code);

// Remark of the VIFE that follows a phase extension (0x7C); empty for codes without one.
std::string_view Phase_Remark(uint8_t code);

// Description of a date/time VIF by data field; empty for data fields without a type.
std::string_view Date_Time_Description(uint8_t data_field);

}  // namespace korvex::value_info
