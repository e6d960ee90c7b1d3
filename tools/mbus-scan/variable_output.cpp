#include "variable_output.h"

#include <algorithm>
#include <cstdio>

#include "console_text.h"

namespace mbus_scan {

std::string Hex_Byte_Text(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", value & 0xFFu);
    return text;
}

std::string Printable(std::string text) {
    for (char &c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) c = '.';
    }
    return text;
}

nlohmann::ordered_json Variable_Json(const korvex::TVariable_MBus &var) {
    nlohmann::ordered_json v;
    v["Storage_Number"] = var.storage_number;
    v["Tariff"] = var.tarif;
    v["Unit"] = var.device;
    v["Data_Field"] = Latin1_To_Utf8(var.DataFieldStr);
    v["Function_Field"] = Latin1_To_Utf8(var.FunctionFieldStr);
    v["Type"] = Latin1_To_Utf8(var.Desc_Type_Data);
    v["Value"] = Latin1_To_Utf8(var.ValueStr);
    v["DIF"] = Latin1_To_Utf8(var.DIF);
    v["VIF"] = Hex_Byte_Text(var.VIF);
    v["DIFE"] = Latin1_To_Utf8(var.DIFE);
    v["VIFE"] = Latin1_To_Utf8(var.VIFE);
    v["DATA"] = "$" + Latin1_To_Utf8(var.totdati);
    v["Type_Code"] = var.type_data;
    v["VIFE_Code"] = var.Type_Data_Vife;
    v["Error"] = Latin1_To_Utf8(var.sterror);
    return v;
}

std::vector<std::string> Variable_Heads() {
    return {"#",   "U",    "S",   "T",    "Type",     "Value", "Function", "Data field",
            "DIF", "DIFE", "VIF", "VIFE", "VIF text", "DATA",  "Error"};
}

std::vector<std::string> Variable_Row(size_t number, const korvex::TVariable_MBus &var) {
    return {std::to_string(number),    std::to_string(var.device), std::to_string(var.storage_number),
            std::to_string(var.tarif), Printable(var.Desc_Type_Data), Printable(var.ValueStr),
            var.FunctionFieldStr,      var.DataFieldStr,           var.DIF,
            var.DIFE,                  Hex_Byte_Text(var.VIF),     var.VIFE,
            Printable(var.VIF_ASCII),  var.totdati,                Printable(var.sterror)};
}

void Print_Columns(std::ostream &out, const std::vector<std::string> &heads,
                   const std::vector<std::vector<std::string>> &rows) {
    // Widths are counted in Latin-1 characters, one column each on the console.
    std::vector<size_t> widths(heads.size());
    for (size_t c = 0; c < heads.size(); ++c) {
        widths[c] = heads[c].size();
        for (const auto &row : rows) widths[c] = std::max(widths[c], row[c].size());
    }
    auto print_row = [&](const std::vector<std::string> &cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += "  ";
            line += cells[c];
            if (c + 1 < cells.size()) line.append(widths[c] - cells[c].size(), ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << Latin1_To_Utf8(line) << '\n';
    };
    print_row(heads);
    for (const auto &row : rows) print_row(row);
}

}  // namespace mbus_scan
