#include "xml/scan_variable.h"

#include "xml/xml_text.h"

namespace korvex::xml {

void Write_Scan_Variable(XmlDocument &doc, XmlElement node, const TVariable_MBus &var) {
    const std::string type = Xml_Text(var.Desc_Type_Data);
    const std::string value = Xml_Text(var.ValueStr);

    XmlElement v = doc.Add_Element(node, "Variable");
    doc.Set_Attribute(v, "Value", value);
    doc.Set_Attribute(v, "Type", type);
    doc.Set_Attribute(v, "UST", UST_Label(var));

    auto child = [&](const char *name, const std::string &text) { doc.Set_Text(doc.Add_Element(v, name), text); };
    child("Storage_Number", Dec(var.storage_number));
    child("Tariff", Dec(var.tarif));
    child("Unit", Dec(var.device));
    child("Data_Field", Xml_Text(var.DataFieldStr));
    child("Function_Field", Xml_Text(var.FunctionFieldStr));
    child("Type", type);
    child("Value", value);
    child("DIF", Xml_Text(var.DIF));
    child("VIF", Dollar_Hex2(var.VIF));
    child("DIFE", Xml_Text(var.DIFE));
    child("VIFE", Xml_Text(var.VIFE));
    child("DATA", "$" + Xml_Text(var.totdati));
}

}  // namespace korvex::xml
