#include "xml/config_variable.h"

#include "decode/ust_label.h"
#include "xml/xml_text.h"

namespace korvex::xml {

namespace {

// Indexed by the data field (low nibble of the DIF, EN 13757-3): integers 8 to 64 bit,
// the 32-bit real, BCD of 2 to 12 digits, variable length; 255 for no value.
constexpr TDataSize Data_Size_Table[16] = {
    {255, 0},                  // 0 no data
    {0, 1},                    // 1 8-bit integer
    {1, 1},                    // 2 16-bit integer
    {4, 2},                    // 3 24-bit integer
    {2, 2},                    // 4 32-bit integer
    {6, 2},                    // 5 32-bit real
    {5, 3},                    // 6 48-bit integer
    {3, 4},                    // 7 64-bit integer
    {255, 0},                  // 8 selection for readout
    {0, 1},                    // 9 2-digit BCD
    {1, 1},                    // 10 4-digit BCD
    {4, 2},                    // 11 6-digit BCD
    {2, 2},                    // 12 8-digit BCD
    {Dim_Variable_Length, 0},  // 13 variable length: registers from nbyte
    {5, 3},                    // 14 12-digit BCD
    {255, 0},                  // 15 special functions
};

}  // namespace

int32_t Variable_Length_Registers(int32_t nbyte) {
    const int64_t x = int64_t{nbyte} + 1;
    // floor(x / 2), then a half (x odd) goes to the even one of floor and floor + 1.
    int64_t q = x >= 0 ? x / 2 : -((-x + 1) / 2);
    if (x % 2 != 0 && q % 2 != 0) ++q;
    return static_cast<int32_t>(q);
}

TDataSize Data_Size(uint8_t dimension, int32_t nbyte) {
    if (dimension >= 16) return {255, 0};
    TDataSize s = Data_Size_Table[dimension];
    if (s.Dim == Dim_Variable_Length) s.Registers = Variable_Length_Registers(nbyte);
    return s;
}

int32_t Fun_Field_Code(uint16_t function_fild) {
    switch (function_fild) {
        case 1: return 2;
        case 2: return 1;
        default: return function_fild;
    }
}

void Write_Conf_Variable(XmlDocument &doc, XmlElement nodo, const TVariable_MBus &var, bool enable, int64_t position,
                         bool check_bcd, TRegisterCounter &counter) {
    constexpr uint16_t Plain_Text_Type = 21;  // value type code of the plain-text VIF
    const TDataSize size = Data_Size(var.dimension, var.nbyte);

    XmlElement v = doc.Add_Element(nodo, "Variabile");
    doc.Set_Attribute(v, "Enable", enable ? "1" : "0");
    doc.Set_Attribute(v, "Position", Dec(position));
    doc.Set_Attribute(v, "Desc", Xml_Text(var.Desc_Type_Data) + " " + UST_Label(var));
    doc.Set_Attribute(v, "Type", Dec(var.type_data));
    doc.Set_Attribute(v, "VIF_ASCII", var.type_data == Plain_Text_Type ? Xml_Text(var.VIF_ASCII) : std::string());
    doc.Set_Attribute(v, "Fun_Field", Dec(Fun_Field_Code(var.function_fild)));
    doc.Set_Attribute(v, "Length", "0");
    doc.Set_Attribute(v, "ModReg", Dec(counter.Value()));
    counter.Advance(size.Registers);
    // "Length" keeps its place; only a variable-length value gives it its byte count.
    if (size.Dim == Dim_Variable_Length) doc.Set_Attribute(v, "Length", Dec(var.nbyte));
    doc.Set_Attribute(v, "Dim", Dec(size.Dim));
    doc.Set_Attribute(v, "Unit", Dec(var.device));
    doc.Set_Attribute(v, "StoNumber", Dec(var.storage_number));
    doc.Set_Attribute(v, "Tariff", Dec(var.tarif));
    doc.Set_Attribute(v, "VIFE", Dec(var.Type_Data_Vife));
    doc.Set_Attribute(v, "ModScale", "0");
    doc.Set_Attribute(v, "BCDtoINT", check_bcd && var.Is_BCD ? "1" : "0");
    doc.Set_Attribute(v, "SWAP", "0");
}

bool Write_Conf_File(const TSaveConfXML &DataIn,
                     const std::function<void(XmlDocument &, XmlElement, TRegisterCounter &)> &body) noexcept {
    try {
        TRegisterCounter counter(DataIn.Mod_Start);
        XmlDocument doc;
        const XmlElement parent = DataIn.Append == 1 ? doc.Load_File(DataIn.File_Name) : doc.Add_Root("M-Bus_Network");
        body(doc, parent, counter);
        doc.Save_File(DataIn.File_Name);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace korvex::xml
