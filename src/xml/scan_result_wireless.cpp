// The wireless scan result file: root "SCAN_M-Bus_Wireless", one "Node" per meter of the
// wireless list with its application-layer identity, one "Variable" per data record.
//
// Throws xml::XmlError when the file cannot be written (also for an empty SaveXMLFile),
// and std::bad_alloc; Save_Slaves_Wireless_XML turns that into its result 3.
#include <mutex>

#include "engine/engine.h"
#include "xml/scan_variable.h"
#include "xml/xml_document.h"
#include "xml/xml_text.h"

namespace korvex {

void TMBusScanDecode::Save_Wireless_XML_File_DLL() {
    // Held for the whole run: the file shows the list as it stood when the lock was taken;
    // telegrams arriving meanwhile wait on the receive thread.
    std::lock_guard<std::mutex> guard(Lists.Wireless.Lock);
    Write_Wireless_Scan_Result(Get_SaveXMLFile());
}

void TMBusScanDecode::Write_Wireless_Scan_Result(const std::string &path) {
    xml::XmlDocument doc;
    const xml::XmlElement root = doc.Add_Root("SCAN_M-Bus_Wireless");
    for (const auto &slave : Lists.Wireless.Items) {
        const xml::XmlElement node = doc.Add_Element(root, "Node");
        doc.Set_Attribute(node, "Manufacturer", xml::Xml_Text(slave->ALA_Manu_str));
        doc.Set_Attribute(node, "Address", xml::Hex8(static_cast<uint32_t>(slave->ALA_Address)));
        doc.Set_Attribute(node, "Version", xml::Dec(slave->ALA_Version));
        doc.Set_Attribute(node, "Device_Type", xml::Dec(slave->ALA_DeviceType));
        doc.Set_Attribute(node, "Cripted", slave->Cripted ? "True" : "False");
        for (const auto &var : slave->List_Var) xml::Write_Scan_Variable(doc, node, *var);
    }
    doc.Save_File(path);
}

}  // namespace korvex
