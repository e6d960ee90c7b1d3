// The wired scan result file: root "SCAN_M-Bus_Wired", one "Node" per slave of the wired
// list, one "Variable" per decoded data record.
//
// Throws XmlError when the file cannot be written (also for an empty path,
// which its callers never pass), and std::bad_alloc; the caller decides what that means.
#include <mutex>

#include "xml/writers.h"
#include "xml/scan_variable.h"
#include "xml/xml_document.h"
#include "xml/xml_text.h"

namespace korvex::xml {

void Save_XML_File_DLL(TWiredSlaveList &list, const std::string &path) {
    // Held for the whole run: a new scan that starts at once waits before it clears the list.
    std::lock_guard<std::mutex> guard(list.Lock);
    Write_Wired_Scan_Result(list, path);
}

void Write_Wired_Scan_Result(const TWiredSlaveList &list, const std::string &path) {
    XmlDocument doc;
    const XmlElement root = doc.Add_Root("SCAN_M-Bus_Wired");
    for (const auto &slave : list.Items) {
        const XmlElement node = doc.Add_Element(root, "Node");
        doc.Set_Attribute(node, "Primary_Address", Dec(slave->Primary_Addresss));
        doc.Set_Attribute(node, "Secondary_Address", Xml_Text(slave->Secondary_Addresss));
        doc.Set_Attribute(node, "Manufacturer",
                          Xml_Text(slave->descManufacture) + " (" + Dec(slave->Manufacture) + ")");
        doc.Set_Attribute(node, "Version", Dec(slave->Version));
        doc.Set_Attribute(node, "Type", Dec(slave->Medium));
        for (const auto &var : slave->List_Var) Write_Scan_Variable(doc, node, *var);
    }
    doc.Save_File(path);
}

}  // namespace korvex::xml
