// Placeholder: replaced by the real implementation.
#include "decode/decoder.h"

namespace korvex {

Text TDecoder::Trova_Man(int32_t) const { return "???"; }
Text TDecoder::Manufacturer_Letter(int32_t) const { return "?"; }
Text TDecoder::Medium_Text(int32_t) const { return {}; }

}  // namespace korvex
