// Data field codings of the DIF (low nibble) and of the LVAR byte of variable-length
// records: how many data bytes follow and the two wordings that describe them.
#pragma once

#include <cstdint>
#include <string_view>

#include "decode/records.h"

namespace korvex {

struct TDataFieldCoding {
    std::string_view first_wording;   // DataFieldStr
    std::string_view second_wording;  // descdim; empty for 8 and 15, which end or skip the record
    uint8_t bytes;                    // data bytes to read, also nbyte
    bool bcd;                         // fixed-length BCD coding
    // The wordings' numbers among the common wordings (common_wordings::No_Wording for none).
    uint8_t first_number = 0, second_number = 0;
};

// Row of a data field 0..15; 13 is only a placeholder, the LVAR decides (Lvar_Coding).
const TDataFieldCoding &Data_Field_Coding(uint8_t data_field);

struct TLvarCoding {
    uint8_t bytes = 0;      // data bytes to read, also nbyte
    bool reserved = false;  // 0xFB..0xFF: the record cannot be interpreted
};

// Byte count of an LVAR byte; the wordings are built only for records that are kept.
TLvarCoding Lvar_Coding(uint8_t lvar);
Text Lvar_First_Wording(uint8_t lvar);
Text Lvar_Second_Wording(uint8_t lvar);

}  // namespace korvex
