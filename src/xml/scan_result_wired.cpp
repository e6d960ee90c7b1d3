// The wired scan result file: root "SCAN_M-Bus_Wired", one "Node" per slave of the wired
// list, one "Variable" per decoded data record, written as it is made.
//
// Throws XmlError when the file cannot be written (also for an empty path,
// which its callers never pass), and std::bad_alloc; the caller decides what that means.
#include <mutex>

#include "xml/writers.h"
#include "xml/scan_variable.h"
#include "xml/xml_text.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

void Save_XML_File_DLL(TWiredSlaveList &list, const std::string &path) {
    // Held for the whole run: a new scan that starts at once waits before it clears the list.
    std::lock_guard<std::mutex> guard(list.Lock);
    Write_Wired_Scan_Result(list, path);
}

void Write_Wired_Scan_Content(IXmlOut &out, const TWiredSlaveList &list) {
    out.Open("SCAN_M-Bus_Wired");
    for (const auto &slave : list.Items) {
        out.Open("Node");
        out.Attribute("Primary_Address", Dec(slave->Primary_Addresss));
        out.Attribute("Secondary_Address", Xml_Text(slave->Secondary_Addresss));
        out.Attribute("Manufacturer", Xml_Text(slave->descManufacture) + " (" + Dec(slave->Manufacture) + ")");
        out.Attribute("Version", Dec(slave->Version));
        out.Attribute("Type", Dec(slave->Medium));
        for (const auto &var : slave->List_Var) Write_Scan_Variable(out, *var);
        out.Close();
    }
    out.Close();
}

void Write_Wired_Scan_Result(const TWiredSlaveList &list, const std::string &path) {
    Write_Streamed(path, [&](XmlSink &sink) {
        XmlWriter out(sink);
        Write_Wired_Scan_Content(out, list);
    });
}

}  // namespace korvex::xml
