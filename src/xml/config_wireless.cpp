// Placeholder: replaced by the real implementation.
#include "engine/engine.h"

namespace korvex {

bool TMBusScanDecode::Save_XML_Conf_Wireless(const TSaveConfXML &, bool) { return false; }

}  // namespace korvex
