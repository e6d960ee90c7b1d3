#include "decode/data_field_coding.h"

#include <array>
#include <string>

#include "decode/common_wordings.h"

namespace korvex {

namespace {

// The wordings live among the common wordings, which records reference by number.
consteval std::string_view W(std::string_view wording) { return common_wordings::Find(wording); }

constexpr std::array<TDataFieldCoding, 16> Numbered(std::array<TDataFieldCoding, 16> codings) {
    for (TDataFieldCoding &c : codings) {
        c.first_number = common_wordings::Number_At(c.first_wording);
        c.second_number = common_wordings::Number_At(c.second_wording);
    }
    return codings;
}

constexpr std::array<TDataFieldCoding, 16> Data_Field_Codings = Numbered({{
    {{}, W("No data"), 0, false},
    {W("8 Bit Integer"), W("8 Bit Integer"), 1, false},
    {W("16 Bit Integer"), W("16 Bit Integer"), 2, false},
    {W("24 Bit Integer"), W("24 Bit Integer"), 3, false},
    {W("32 Bit Integer"), W("32 Bit Integer"), 4, false},
    {W("32 Bit Real"), W("32 Bit real"), 4, false},
    {W("48 Bit Integer"), W("48 Bit Integer"), 6, false},
    {W("64 Bit Integer"), W("64 Bit Integer"), 8, false},
    {{}, {}, 0, false},  // selection for readout: ends the block
    {W("2 Digit BCD"), W("2 digit BCD"), 1, true},
    {W("4 Digit BCD"), W("4 digit BCD"), 2, true},
    {W("6 Digit BCD"), W("6 digit BCD"), 3, true},
    {W("8 Digit BCD"), W("8 digit BCD"), 4, true},
    {{}, {}, 0, false},  // variable length: see the LVAR
    {W("12 Digit BCD"), W("12 digit BCD"), 6, true},
    {W("Special Function"), {}, 0, false},
}});

// LVAR ranges of EN 13757-3 as this library counts them: the low part of the byte is the
// number of characters, BCD byte pairs or bytes.
enum class LvarKind { Ascii, Positive_Bcd, Negative_Bcd, Binary, Floating, Reserved };

LvarKind Kind_Of(uint8_t lvar) {
    if (lvar <= 0xBF) return LvarKind::Ascii;
    if (lvar <= 0xCF) return LvarKind::Positive_Bcd;
    if (lvar <= 0xDF) return LvarKind::Negative_Bcd;
    if (lvar <= 0xEF) return LvarKind::Binary;
    if (lvar <= 0xFA) return LvarKind::Floating;
    return LvarKind::Reserved;
}

}  // namespace

const TDataFieldCoding &Data_Field_Coding(uint8_t data_field) { return Data_Field_Codings[data_field & 0x0F]; }

TLvarCoding Lvar_Coding(uint8_t lvar) {
    switch (Kind_Of(lvar)) {
        case LvarKind::Ascii: return {lvar, false};
        case LvarKind::Positive_Bcd: return {static_cast<uint8_t>(lvar - 0xC0), false};
        case LvarKind::Negative_Bcd: return {static_cast<uint8_t>(lvar - 0xD0), false};
        case LvarKind::Binary: return {static_cast<uint8_t>(lvar - 0xE0), false};
        case LvarKind::Floating: return {static_cast<uint8_t>(lvar - 0xF0), false};
        case LvarKind::Reserved: break;
    }
    return {0, true};
}

Text Lvar_First_Wording(uint8_t lvar) {
    const std::string n = std::to_string(Lvar_Coding(lvar).bytes);
    switch (Kind_Of(lvar)) {
        // No blank before "characters": the text stands as the system has always written it.
        case LvarKind::Ascii: return "Variable Length - ASCII String with " + n + "characters";
        case LvarKind::Positive_Bcd:
            return "Variable Length - Positive BCD Number with " + std::to_string(2 * Lvar_Coding(lvar).bytes) +
                   " digits";
        case LvarKind::Negative_Bcd:
            return "Variable Length - Negative BCD Number with " + std::to_string(2 * Lvar_Coding(lvar).bytes) +
                   " digits";
        case LvarKind::Binary: return "Variable Length - Binary Number with " + n + " Bytes";
        case LvarKind::Floating: return "Variable Length - Floating Point Number with " + n + " Bytes";
        case LvarKind::Reserved: break;
    }
    return "Variable Length - Reserved";
}

Text Lvar_Second_Wording(uint8_t lvar) {
    const std::string n = std::to_string(Lvar_Coding(lvar).bytes);
    switch (Kind_Of(lvar)) {
        case LvarKind::Ascii: return "Variable length: ASCII string with " + n + " characters";
        case LvarKind::Positive_Bcd: return "Variable length: Positive BCD number with " + n + " *2 digits";
        case LvarKind::Negative_Bcd: return "Variable length: Negative BCD number with " + n + " *2 digits";
        case LvarKind::Binary: return "Variable length: Binary number with " + n + " bytes";
        case LvarKind::Floating: return "Variable length: Floating Point number with " + n + " bytes";
        case LvarKind::Reserved: break;
    }
    return "Variable length: Reserved";
}

}  // namespace korvex
