// The wireless scan result file: root "SCAN_M-Bus_Wireless", one "Node" per meter of the
// wireless list with its application-layer identity, one "Variable" per data record.
//
// Throws XmlError when the file cannot be written (also for an empty path),
// and std::bad_alloc; Save_Slaves_Wireless_XML turns that into its result 3.
#include <mutex>

#include "xml/writers.h"
#include "xml/scan_variable.h"
#include "xml/xml_document.h"
#include "xml/xml_text.h"

namespace korvex::xml {

namespace {

void Build_Wireless_Scan_Result(XmlDocument &doc, const TWirelessSlaveList &list) {
    const XmlElement root = doc.Add_Root("SCAN_M-Bus_Wireless");
    for (const auto &slave : list.Items) {
        const XmlElement node = doc.Add_Element(root, "Node");
        doc.Set_Attribute(node, "Manufacturer", Xml_Text(slave->ALA_Manu_str));
        doc.Set_Attribute(node, "Address", Hex8(static_cast<uint32_t>(slave->ALA_Address)));
        doc.Set_Attribute(node, "Version", Dec(slave->ALA_Version));
        doc.Set_Attribute(node, "Device_Type", Dec(slave->ALA_DeviceType));
        doc.Set_Attribute(node, "Cripted", slave->Cripted ? "True" : "False");
        for (const auto &var : slave->List_Var) Write_Scan_Variable(doc, node, *var);
    }
}

}  // namespace

void Save_Wireless_XML_File_DLL(TWirelessSlaveList &list, const std::string &path) {
    // Every telegram needs the lock on the receive thread, and the file of a few thousand
    // meters takes as long to serialise and write as to build, long enough for the
    // socket's queue to overflow meanwhile.
    XmlDocument doc;
    {
        std::lock_guard<std::mutex> guard(list.Lock);
        Build_Wireless_Scan_Result(doc, list);
    }
    doc.Save_File(path);
}

void Write_Wireless_Scan_Result(const TWirelessSlaveList &list, const std::string &path) {
    XmlDocument doc;
    Build_Wireless_Scan_Result(doc, list);
    doc.Save_File(path);
}

}  // namespace korvex::xml
