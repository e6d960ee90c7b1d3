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

bool Save_XML_Conf_Wired(TWiredSlaveList &list, const TSaveConfXML &DataIn, bool Check_BCD) {
    // Held for the whole run; a scan appends further slaves only after the file is built.
    std::lock_guard<std::mutex> guard(list.Lock);
    if (list.Items.empty()) return false;  // the file is neither read nor touched
    const TSaveConfXML &conf = DataIn;
    return Write_Conf_File(conf, [&](XmlDocument &doc, XmlElement parent, TRegisterCounter &counter) {
        for (const auto &slave : list.Items) {
            const XmlElement nodo = doc.Add_Element(parent, "Nodo");
            doc.Set_Attribute(nodo, "Node_Enable", "1");
            doc.Set_Attribute(nodo, "ID_Primary", Dec(slave->Primary_Addresss));
            doc.Set_Attribute(nodo, "ID_Secondary", Xml_Text(slave->Secondary_Addresss));
            doc.Set_Attribute(nodo, "Node_ID_Type", Dec(conf.Node_ID_Type));
            doc.Set_Attribute(nodo, "Descrizione", Xml_Text(slave->descManufacture));
            doc.Set_Attribute(nodo, "Send_SND_NKE", conf.SND_NKE == 1 ? "1" : "0");
            doc.Set_Attribute(nodo, "Reset_App", conf.Reset_App == 1 ? "1" : "0");
            doc.Set_Attribute(nodo, "Cut_After", Dec(conf.Cut_After));
            if (conf.XML_Code_Dev == Gateway_Model_Index_20252) doc.Set_Attribute(nodo, "MBus_Type", "1");
            int64_t position = 0;
            for (const auto &var : slave->List_Var)
                Write_Conf_Variable(doc, nodo, *var, true, ++position, Check_BCD, counter);
        }
    });
}

}  // namespace korvex::xml
