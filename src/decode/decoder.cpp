// Placeholder: replaced by the real implementation.
#include "decode/decoder.h"

namespace korvex {

TDecoder::TDecoder() {}
Text TDecoder::Current_Date_Text() const { return {}; }
Text TDecoder::Current_Time_Text() const { return {}; }
void TDecoder::Decode_Wired_Header(const uint8_t *, TSlave_MBus &) const {}

}  // namespace korvex
