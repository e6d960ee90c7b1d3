// The "Variable" element that both scan result files write for each decoded data record.
#pragma once

#include "decode/records.h"
#include "decode/ust_label.h"
#include "xml/xml_document.h"

namespace korvex::xml {

// Adds "Variable" under node with its three attributes and its twelve children.
void Write_Scan_Variable(XmlDocument &doc, XmlElement node, const TVariable_MBus &var);

}  // namespace korvex::xml
