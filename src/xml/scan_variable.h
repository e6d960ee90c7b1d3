// The "Variable" element that both scan result files write for each decoded data record.
#pragma once

#include "decode/records.h"
#include "decode/ust_label.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

// Writes "Variable" inside the open element with its three attributes and its twelve
// children.
void Write_Scan_Variable(IXmlOut &out, const TVariable_MBus &var);

}  // namespace korvex::xml
