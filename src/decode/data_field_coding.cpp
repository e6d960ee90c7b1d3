#include "decode/data_field_coding.h"

#include <array>
#include <string>

namespace korvex {

namespace {

constexpr std::array<TDataFieldCoding, 16> Data_Field_Codings{{
    {"", "No data", 0, false},
    {"8 Bit Integer", "8 Bit Integer", 1, false},
    {"16 Bit Integer", "16 Bit Integer", 2, false},
    {"24 Bit Integer", "24 Bit Integer", 3, false},
    {"32 Bit Integer", "32 Bit Integer", 4, false},
    {"32 Bit Real", "32 Bit real", 4, false},
    {"48 Bit Integer", "48 Bit Integer", 6, false},
    {"64 Bit Integer", "64 Bit Integer", 8, false},
    {"", "", 0, false},  // selection for readout: ends the block
    {"2 Digit BCD", "2 digit BCD", 1, true},
    {"4 Digit BCD", "4 digit BCD", 2, true},
    {"6 Digit BCD", "6 digit BCD", 3, true},
    {"8 Digit BCD", "8 digit BCD", 4, true},
    {"", "", 0, false},  // variable length: see the LVAR
    {"12 Digit BCD", "12 digit BCD", 6, true},
    {"Special Function", "", 0, false},
}};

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
