// The wireless scan result file: root "SCAN_M-Bus_Wireless", one "Node" per meter of the
// wireless list with its application-layer identity, one "Variable" per data record.
//
// Throws XmlError when the file cannot be written (also for an empty path),
// and std::bad_alloc; Save_Slaves_Wireless_XML turns that into its result 3.
#include <mutex>

#include "xml/writers.h"
#include "xml/scan_variable.h"
#include "xml/xml_text.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

void Write_Wireless_Scan_Content(IXmlOut &out, const TWirelessSlaveList &list) {
    out.Open("SCAN_M-Bus_Wireless");
    for (const auto &slave : list.Items) {
        out.Open("Node");
        out.Attribute("Manufacturer", Xml_Text(slave->ALA_Manu_str));
        out.Attribute("Address", Hex8(static_cast<uint32_t>(slave->ALA_Address)));
        out.Attribute("Version", Dec(slave->ALA_Version));
        out.Attribute("Device_Type", Dec(slave->ALA_DeviceType));
        out.Attribute("Cripted", slave->Cripted ? "True" : "False");
        for (const auto &var : slave->List_Var) Write_Scan_Variable(out, *var);
        out.Close();
    }
    out.Close();
}

void Save_Wireless_XML_File_DLL(TWirelessSlaveList &list, const std::string &path) {
    // Every telegram needs the lock on the receive thread, so the disk must not hold it:
    // the text is made under the lock into pieces in memory (no more than the file, never
    // a tree), and the pieces are written after the lock is released.
    std::vector<std::string> pieces;
    {
        std::lock_guard<std::mutex> guard(list.Lock);
        XmlSink sink(pieces);
        XmlWriter out(sink);
        Write_Wireless_Scan_Content(out, list);
        sink.Finish();
    }
    Write_Pieces(path, pieces);
}

void Write_Wireless_Scan_Result(const TWirelessSlaveList &list, const std::string &path) {
    Write_Streamed(path, [&](XmlSink &sink) {
        XmlWriter out(sink);
        Write_Wireless_Scan_Content(out, list);
    });
}

}  // namespace korvex::xml
