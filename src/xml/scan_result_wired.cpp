// The wired scan result file: root "SCAN_M-Bus_Wired", one "Node" per slave of the wired
// list, one "Variable" per decoded data record.
//
// Throws xml::XmlError when the file cannot be written (also for an empty SaveXMLFile,
// which its callers never pass), and std::bad_alloc; the caller decides what that means.
#include <mutex>

#include "engine/engine.h"
#include "xml/scan_variable.h"
#include "xml/xml_document.h"
#include "xml/xml_text.h"

namespace korvex {

void TMBusScanDecode::Save_XML_File_DLL() {
    // Held for the whole run: a new scan that starts at once waits before it clears the list.
    std::lock_guard<std::mutex> guard(Lists.Wired.Lock);
    Write_Wired_Scan_Result(Get_SaveXMLFile());
}

void TMBusScanDecode::Write_Wired_Scan_Result(const std::string &path) {
    xml::XmlDocument doc;
    const xml::XmlElement root = doc.Add_Root("SCAN_M-Bus_Wired");
    for (const auto &slave : Lists.Wired.Items) {
        const xml::XmlElement node = doc.Add_Element(root, "Node");
        doc.Set_Attribute(node, "Primary_Address", xml::Dec(slave->Primary_Addresss));
        doc.Set_Attribute(node, "Secondary_Address", xml::Xml_Text(slave->Secondary_Addresss));
        doc.Set_Attribute(node, "Manufacturer",
                          xml::Xml_Text(slave->descManufacture) + " (" + xml::Dec(slave->Manufacture) + ")");
        doc.Set_Attribute(node, "Version", xml::Dec(slave->Version));
        doc.Set_Attribute(node, "Type", xml::Dec(slave->Medium));
        for (const auto &var : slave->List_Var) xml::Write_Scan_Variable(doc, node, *var);
    }
    doc.Save_File(path);
}

}  // namespace korvex
