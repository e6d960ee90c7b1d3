// Placeholder: replaced by the real implementation.
#include "decode/decoder.h"

namespace korvex {

void TDecoder::Decode_Value_Info(uint8_t, uint8_t, uint8_t, uint8_t, int32_t, TVariable_MBus &) {}

}  // namespace korvex
