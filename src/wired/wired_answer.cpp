// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

int32_t TMBusScanDecode::Decode_Wired_Answer(int32_t Index, bool &Complete) { Complete = true; return Index; }

}  // namespace korvex
