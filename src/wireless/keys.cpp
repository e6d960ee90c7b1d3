// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

bool TMBusScanDecode::Insert_Wireless_Key(int32_t, const uint8_t[16]) { return false; }

}  // namespace korvex
