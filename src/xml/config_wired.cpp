// The wired gateway configuration file: root "M-Bus_Network" (or the root of the file
// appended to), one "Nodo" per wired slave, one "Variabile" per data record with its place
// in the Modbus register map.
//
// Never throws: an empty list, a failed load or a failed save give false.
#include <mutex>

#include "xml/writers.h"
#include "xml/config_variable.h"
#include "xml/save_conf.h"
#include "xml/xml_text.h"

namespace korvex::xml {

void Write_Conf_Wired_Nodes(IXmlOut &out, const TWiredSlaveList &list, const TSaveConfXML &conf, bool Check_BCD,
                            TRegisterCounter &counter) {
    for (const auto &slave : list.Items) {
        out.Open("Nodo");
        out.Attribute("Node_Enable", "1");
        out.Attribute("ID_Primary", Dec(slave->Primary_Addresss));
        out.Attribute("ID_Secondary", Xml_Text(slave->Secondary_Addresss));
        out.Attribute("Node_ID_Type", Dec(conf.Node_ID_Type));
        out.Attribute("Descrizione", Xml_Text(slave->descManufacture));
        out.Attribute("Send_SND_NKE", conf.SND_NKE == 1 ? "1" : "0");
        out.Attribute("Reset_App", conf.Reset_App == 1 ? "1" : "0");
        out.Attribute("Cut_After", Dec(conf.Cut_After));
        if (conf.XML_Code_Dev == Gateway_Model_Index_20252) out.Attribute("MBus_Type", "1");
        int64_t position = 0;
        for (const auto &var : slave->List_Var) Write_Conf_Variable(out, *var, true, ++position, Check_BCD, counter);
        out.Close();
    }
}

bool Save_XML_Conf_Wired(TWiredSlaveList &list, const TSaveConfXML &DataIn, bool Check_BCD) {
    // Held for the whole run; a scan appends further slaves only after the file is written.
    std::lock_guard<std::mutex> guard(list.Lock);
    if (list.Items.empty()) return false;  // the file is neither read nor touched
    return Write_Conf_File(DataIn, [&](IXmlOut &out, TRegisterCounter &counter) {
        Write_Conf_Wired_Nodes(out, list, DataIn, Check_BCD, counter);
    });
}

}  // namespace korvex::xml
