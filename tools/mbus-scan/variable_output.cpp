#include "variable_output.h"

#include <cstdio>

#include "console_text.h"

namespace mbus_scan {

std::string Hex_Byte_Text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFFu);
    return text;
}

Variable_Row Decoded_Variable(size_t number, const korvex::TVariable_MBus &var, bool radio) {
    Variable_Row row;
    row.number = static_cast<int>(number);
    row.description = Latin1_To_Utf8(var.Desc_Type_Data.str());
    row.value = Latin1_To_Utf8(var.ValueStr.str());
    row.ust = "(U" + std::to_string(var.device) + "S" + std::to_string(var.storage_number) + "T" +
              std::to_string(var.tarif) + ")";
    row.storage = var.storage_number;
    row.tariff = var.tarif;
    row.subunit = var.device;
    row.data_field = Latin1_To_Utf8(var.DataFieldStr.str());
    row.function_field = Latin1_To_Utf8(var.FunctionFieldStr.str());
    row.dif = Latin1_To_Utf8(var.DIF.str());
    row.vif = Hex_Byte_Text(var.VIF);
    row.dife = Latin1_To_Utf8(var.DIFE.str());
    row.vife = Latin1_To_Utf8(var.VIFE.str());
    row.data = "$" + Latin1_To_Utf8(var.totdati.str());
    row.decoded_here = true;
    row.vif_text = Latin1_To_Utf8(var.VIF_ASCII.str());
    row.error = Latin1_To_Utf8(var.sterror.str());
    row.type_code = var.type_data;
    row.vife_code = var.Type_Data_Vife;
    if (radio) row.real = var.Real_Wireless_Var ? 1 : 0;
    return row;
}

std::vector<Variable_Row> Decoded_Variables(const korvex::TVariableList &list, bool radio) {
    std::vector<Variable_Row> rows;
    rows.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) rows.push_back(Decoded_Variable(i + 1, *list[i], radio));
    return rows;
}

std::vector<Table_Column> Variable_Columns(bool radio) {
    std::vector<Table_Column> columns = {{"#"},
                                         {"U"},
                                         {"S"},
                                         {"T"},
                                         {"Type", true},
                                         {"Value", true},
                                         {"Function", true},
                                         {"Data field", true},
                                         {"DIF"},
                                         {"DIFE", true},
                                         {"VIF"},
                                         {"VIFE", true},
                                         {"VIF text", true},
                                         {"DATA", true},
                                         {"Error", true}};
    if (radio) columns.push_back({"Real"});
    return columns;
}

std::vector<std::string> Variable_Cells(const Variable_Row &v) {
    // The data hex without the "$" of the JSON and the file.
    const std::string data = v.data.empty() || v.data[0] != '$' ? v.data : v.data.substr(1);
    std::vector<std::string> cells = {
        std::to_string(v.number),         std::to_string(v.subunit),     std::to_string(v.storage),
        std::to_string(v.tariff),         Printable_Utf8(v.description), Printable_Utf8(v.value),
        Printable_Utf8(v.function_field), Printable_Utf8(v.data_field),  Printable_Utf8(v.dif),
        Printable_Utf8(v.dife),           Printable_Utf8(v.vif),         Printable_Utf8(v.vife),
        Printable_Utf8(v.vif_text),       Printable_Utf8(data),          Printable_Utf8(v.error)};
    if (v.real >= 0) cells.push_back(v.real == 1 ? "yes" : "no");
    return cells;
}

void Print_Variable_Table(std::ostream &out, const std::vector<Variable_Row> &variables, bool radio,
                          const Table_Options &options) {
    std::vector<std::vector<std::string>> rows;
    for (const Variable_Row &v : variables)
        if (options.all || !v.Filler()) rows.push_back(Variable_Cells(v));
    if (rows.empty()) return;
    Print_Table(out, Variable_Columns(radio), rows, options.width);
}

}  // namespace mbus_scan
