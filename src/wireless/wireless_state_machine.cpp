// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

void TMBusScanDecode::Scan_Decode_Wireless() {}

}  // namespace korvex
