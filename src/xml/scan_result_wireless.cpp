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

namespace {

void Build_Wireless_Scan_Result(xml::XmlDocument &doc, const TWirelessSlaveList &list) {
    const xml::XmlElement root = doc.Add_Root("SCAN_M-Bus_Wireless");
    for (const auto &slave : list.Items) {
        const xml::XmlElement node = doc.Add_Element(root, "Node");
        doc.Set_Attribute(node, "Manufacturer", xml::Xml_Text(slave->ALA_Manu_str));
        doc.Set_Attribute(node, "Address", xml::Hex8(static_cast<uint32_t>(slave->ALA_Address)));
        doc.Set_Attribute(node, "Version", xml::Dec(slave->ALA_Version));
        doc.Set_Attribute(node, "Device_Type", xml::Dec(slave->ALA_DeviceType));
        doc.Set_Attribute(node, "Cripted", slave->Cripted ? "True" : "False");
        for (const auto &var : slave->List_Var) xml::Write_Scan_Variable(doc, node, *var);
    }
}

}  // namespace

void TMBusScanDecode::Save_Wireless_XML_File_DLL() {
    // The document is built under the list's lock, so that the file shows the list as it
    // stood then, and written after the lock is released: every telegram needs the lock on
    // the receive thread, and the file of a few thousand meters takes as long to serialise
    // and write as to build, long enough for the socket's queue to overflow meanwhile.
    const std::string path = Get_SaveXMLFile();
    xml::XmlDocument doc;
    {
        std::lock_guard<std::mutex> guard(Lists.Wireless.Lock);
        Build_Wireless_Scan_Result(doc, Lists.Wireless);
    }
    doc.Save_File(path);
}

void TMBusScanDecode::Write_Wireless_Scan_Result(const std::string &path) {
    xml::XmlDocument doc;
    Build_Wireless_Scan_Result(doc, Lists.Wireless);
    doc.Save_File(path);
}

}  // namespace korvex
