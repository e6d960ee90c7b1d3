// Placeholder: replaced by the real implementation.
#include "decode/decoder.h"

namespace korvex {

int64_t TDecoder::Power_Of_Ten(int32_t) const { return 1; }
int64_t TDecoder::BCD_To_Int64(int32_t) const { return 0; }
Text TDecoder::Two_Digit_Text(int32_t) const { return {}; }
long double TDecoder::Raw_Value(uint8_t, uint8_t) const { return 0; }
Text TDecoder::Number_Text(long double) const { return "0"; }

}  // namespace korvex
