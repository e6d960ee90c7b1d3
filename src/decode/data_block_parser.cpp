// Placeholder: replaced by the real implementation.
#include "decode/decoder.h"

namespace korvex {

bool TDecoder::Decode_Data_Block(TVariableList &, int32_t, const uint8_t *) { return true; }

}  // namespace korvex
