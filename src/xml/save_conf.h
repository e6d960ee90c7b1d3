// Options record of the two gateway configuration writers
// (xml::Save_XML_Conf_Wired and Save_XML_Conf_Wireless).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

// Gateway model indices of XML_Code_Dev. Model 14 marks every wired node "MBus_Type" "1".
constexpr int32_t Gateway_Model_Index_20158 = 1;
constexpr int32_t Gateway_Model_Index_20252 = 14;

struct TSaveConfXML {
    int32_t Append = 0;        // 1: load File_Name and add to it; anything else: a new document
    int32_t XML_Code_Dev = 0;  // gateway model index (above)
    int32_t Mod_Start = 0;     // first Modbus register number
    int32_t Index_Baud = 0;    // M-Bus side baud rate index; not written
    int32_t Index_Par = 0;     // M-Bus side parity index; not written
    int32_t Node_ID_Type = 0;  // 0 the gateway addresses slaves by primary address, 1 by secondary
    int32_t SND_NKE = 0;       // 1: "Send_SND_NKE" "1"
    int32_t Reset_App = 0;     // 1: "Reset_App" "1"
    int32_t Cut_After = 0;
    int32_t StartModnode = 0;        // per-node register start switch; no effect on the file
    std::vector<int32_t> SMN_Array;  // per-node start registers; no effect on the file
    bool En_NodeState = false;       // no effect on the file
    bool En_IdeNum = false;          // no effect on the file
    // The file to write, and to read first when appending. UTF-8, like every path inside
    // the library: the C interface converts the host's UTF-16 text.
    std::string File_Name;
};

}  // namespace korvex
