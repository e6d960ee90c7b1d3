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

void Write_Conf_Wireless_Nodes(IXmlOut &out, const TWirelessSlaveList &list, bool Check_BCD,
                               TRegisterCounter &counter) {
    static constexpr const char *Key_Names[16] = {
        "wMBus_Key_1",  "wMBus_Key_2",  "wMBus_Key_3",  "wMBus_Key_4",  "wMBus_Key_5",  "wMBus_Key_6",
        "wMBus_Key_7",  "wMBus_Key_8",  "wMBus_Key_9",  "wMBus_Key_10", "wMBus_Key_11", "wMBus_Key_12",
        "wMBus_Key_13", "wMBus_Key_14", "wMBus_Key_15", "wMBus_Key_16"};
    for (const auto &slave : list.Items) {
        out.Open("Nodo");
        out.Attribute("Node_Enable", slave->Enable ? "1" : "0");
        out.Attribute("ID_Primary", "1");
        out.Attribute("ID_Secondary", "1");
        out.Attribute("Node_ID_Type", "0");
        out.Attribute("Descrizione", Xml_Text(slave->ALA_Manu_str));
        out.Attribute("Send_SND_NKE", "0");
        out.Attribute("Reset_App", "0");
        out.Attribute("Cut_After", "3");
        out.Attribute("MBus_Type", "0");
        out.Attribute("wMBus_ManID", Dec(slave->ALA_Manufacturer));
        out.Attribute("wMBus_Add", Dec(slave->ALA_Address));  // signed: the same 32 bits
        out.Attribute("wMBus_Ver", Dec(slave->ALA_Version));
        out.Attribute("wMBus_DevType", Dec(slave->ALA_DeviceType));
        out.Attribute("wMBus_En_Key", slave->Enable_Key ? "1" : "0");
        for (int k = 0; k < 16; ++k) out.Attribute(Key_Names[k], Dec(slave->Key[k]));
        const auto &vars = slave->List_Var;
        for (size_t i = 0; i < vars.size(); ++i) {
            if (!vars[i]->Real_Wireless_Var) continue;
            Write_Conf_Variable(out, *vars[i], vars[i]->Enable, static_cast<int64_t>(i) + 1, Check_BCD, counter);
        }
        out.Close();
    }
}

bool Save_XML_Conf_Wireless(TWirelessSlaveList &list, const TSaveConfXML &DataIn, bool Check_BCD) {
    // Held for the whole run: telegrams decoded meanwhile wait until the file is written.
    std::lock_guard<std::mutex> guard(list.Lock);
    if (list.Items.empty()) return false;  // the file is neither read nor touched
    return Write_Conf_File(DataIn, [&](IXmlOut &out, TRegisterCounter &counter) {
        Write_Conf_Wireless_Nodes(out, list, Check_BCD, counter);
    });
}

}  // namespace korvex::xml
