// The wireless gateway configuration file: one "Nodo" per meter of the wireless list with
// its radio identity and its AES-128 key (sixteen attributes, the gateway's format), one
// "Variabile" per real data record; idle fillers are skipped but keep their positions.
//
// Never throws: an empty list, a failed load or a failed save give false. The keys go
// into the file only; nothing here logs or prints them.
#include <mutex>

#include "xml/writers.h"
#include "xml/config_variable.h"
#include "xml/save_conf.h"
#include "xml/xml_text.h"

namespace korvex::xml {

bool Save_XML_Conf_Wireless(TWirelessSlaveList &list, const TSaveConfXML &DataIn, bool Check_BCD) {
    // Held for the whole run: telegrams decoded meanwhile wait until the file is built.
    std::lock_guard<std::mutex> guard(list.Lock);
    if (list.Items.empty()) return false;  // the file is neither read nor touched
    const TSaveConfXML &conf = DataIn;
    return Write_Conf_File(conf, [&](XmlDocument &doc, XmlElement parent, TRegisterCounter &counter) {
        for (const auto &slave : list.Items) {
            const XmlElement nodo = doc.Add_Element(parent, "Nodo");
            doc.Set_Attribute(nodo, "Node_Enable", slave->Enable ? "1" : "0");
            doc.Set_Attribute(nodo, "ID_Primary", "1");
            doc.Set_Attribute(nodo, "ID_Secondary", "1");
            doc.Set_Attribute(nodo, "Node_ID_Type", "0");
            doc.Set_Attribute(nodo, "Descrizione", Xml_Text(slave->ALA_Manu_str));
            doc.Set_Attribute(nodo, "Send_SND_NKE", "0");
            doc.Set_Attribute(nodo, "Reset_App", "0");
            doc.Set_Attribute(nodo, "Cut_After", "3");
            doc.Set_Attribute(nodo, "MBus_Type", "0");
            doc.Set_Attribute(nodo, "wMBus_ManID", Dec(slave->ALA_Manufacturer));
            doc.Set_Attribute(nodo, "wMBus_Add", Dec(slave->ALA_Address));  // signed: the same 32 bits
            doc.Set_Attribute(nodo, "wMBus_Ver", Dec(slave->ALA_Version));
            doc.Set_Attribute(nodo, "wMBus_DevType", Dec(slave->ALA_DeviceType));
            doc.Set_Attribute(nodo, "wMBus_En_Key", slave->Enable_Key ? "1" : "0");
            for (int k = 0; k < 16; ++k) doc.Set_Attribute(nodo, "wMBus_Key_" + Dec(k + 1), Dec(slave->Key[k]));
            const auto &vars = slave->List_Var;
            for (size_t i = 0; i < vars.size(); ++i) {
                if (!vars[i]->Real_Wireless_Var) continue;
                Write_Conf_Variable(doc, nodo, *vars[i], vars[i]->Enable, static_cast<int64_t>(i) + 1, Check_BCD,
                                    counter);
            }
        }
    });
}

}  // namespace korvex::xml
