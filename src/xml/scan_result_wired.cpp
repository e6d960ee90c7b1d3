// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

void TMBusScanDecode::Save_XML_File_DLL() {}

}  // namespace korvex
