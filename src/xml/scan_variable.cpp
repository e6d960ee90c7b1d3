#include "xml/scan_variable.h"

#include "xml/xml_text.h"

namespace korvex::xml {

void Write_Scan_Variable(IXmlOut &out, const TVariable_MBus &var) {
    const std::string type = Xml_Text(var.Desc_Type_Data);
    const std::string value = Xml_Text(var.ValueStr);

    out.Open("Variable");
    out.Attribute("Value", value);
    out.Attribute("Type", type);
    out.Attribute("UST", UST_Label(var));
    out.Element("Storage_Number", Dec(var.storage_number));
    out.Element("Tariff", Dec(var.tarif));
    out.Element("Unit", Dec(var.device));
    out.Element("Data_Field", Xml_Text(var.DataFieldStr));
    out.Element("Function_Field", Xml_Text(var.FunctionFieldStr));
    out.Element("Type", type);
    out.Element("Value", value);
    out.Element("DIF", Xml_Text(var.DIF));
    out.Element("VIF", Dollar_Hex2(var.VIF));
    out.Element("DIFE", Xml_Text(var.DIFE));
    out.Element("VIFE", Xml_Text(var.VIFE));
    out.Element("DATA", "$" + Xml_Text(var.totdati));
    out.Close();
}

}  // namespace korvex::xml
