/*
 * Turns the library's decoded M-Bus variables into rows of UTF-8 text and prints them as a table
 * or, on a narrow console, as blocks. Decoded_Variables copies each record into a Variable_Row;
 * Print_Variable_Table leaves out fillers unless all rows are wanted, makes cells of the rest and
 * gives them to Print_Table with its own block printer. Cells meet their columns by position
 * alone, so the orders in Variable_Columns and Variable_Cells must change together. Print_Field is
 * independent of the table and prints one labelled value.
 */
#include "variable_output.h"

#include <algorithm>
#include <cstdio>

#include "console_text.h"
#include "renderings.h"

namespace mbus_scan {

std::string Hex_Byte_Text(unsigned value) {
    char text[8];
    // The mask keeps the output at two digits, so 0x107 gives "$07" and the text with its
    // terminator always fits the buffer.
    std::snprintf(text, sizeof text, "$%02X", value & 0xFFu);
    return text;
}

Variable_Row Decoded_Variable(size_t number, const korvex::TVariable_MBus &var, bool radio) {
    Variable_Row row;
    row.number = static_cast<int>(number);
    row.description = Latin1_To_Utf8(var.Desc_Type_Data.str());
    row.value = Latin1_To_Utf8(var.ValueStr.str());
    // Device 0, storage number 1 and tariff 2 give "(U0S1T2)".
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
    // Set for radio records alone. Variable_Cells and the block printer leave the Real value out
    // when this field is negative.
    if (radio) row.real = var.Real_Wireless_Var ? 1 : 0;
    return row;
}

std::vector<Variable_Row> Decoded_Variables(const korvex::TVariableList &list, bool radio) {
    std::vector<Variable_Row> rows;
    rows.reserve(list.size());
    // Variables are numbered from 1, while the list is indexed from 0.
    for (size_t i = 0; i < list.size(); ++i) rows.push_back(Decoded_Variable(i + 1, *list[i], radio));
    return rows;
}

std::vector<Table_Column> Variable_Columns(bool radio) {
    // The second value of an entry lets the column wrap between words, the third marks hex that
    // may break between bytes. Columns with neither keep their full natural width and decide how
    // soon the table turns into blocks.
    std::vector<Table_Column> columns = {{"#"},
                                         {"U"},
                                         {"S"},
                                         {"T"},
                                         {"Type", true},
                                         {"Value"},  // a value is never broken
                                         {"Function", true},
                                         {"Data field", true},
                                         {"DIF"},
                                         {"DIFE", true},
                                         {"VIF"},
                                         {"VIFE", true},
                                         {"VIF text", true},
                                         {"DATA", false, true},
                                         {"Error", true}};
    // Real comes last because Variable_Cells appends its cell last. The radio flag must match the
    // rows: with it set, a row whose real is negative would have one cell fewer than there are
    // columns.
    if (radio) columns.push_back({"Real"});
    return columns;
}

namespace {

// The data hex without the "$" of the JSON and the file.
std::string Data_Hex(const Variable_Row &v) { return v.data.empty() || v.data[0] != '$' ? v.data : v.data.substr(1); }

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// One record where the table does not fit: its number, description and value on the first
// line, its codes on an indented line under it, each "DIF $84" kept whole.
void Print_Variable_Block(std::ostream &out, const Variable_Row &v, size_t number_width, size_t width) {
    const std::string number = std::to_string(v.number);
    // Descriptions begin at the same column in all blocks. With numbers up to 3 digits wide that
    // is column 5, so the number 7 is followed by a gap of 4.
    const size_t text_column = number_width + 2;
    std::vector<Flow_Piece> first = {{number, 0}};
    for (Flow_Piece &word :
         Words_Of(Cell_Text(v.description.empty() ? "-" : v.description), text_column - Text_Columns(number)))
        first.push_back(std::move(word));
    // The value is one piece, so it moves to the next line as a whole before any of it is wrapped.
    first.push_back({Value_Cell(v.value), 2});
    for (const std::string &line : Flow(first, width, 0, text_column)) out << line << '\n';

    std::vector<Flow_Piece> codes;
    const auto code = [&](const std::string &label, const std::string &text) {
        // Trimmed before the test, so that a field of nothing but blanks leaves no bare label
        // behind.
        const std::string shown = Trimmed(Cell_Text(text));
        if (!shown.empty()) codes.push_back({label.empty() ? shown : label + " " + shown, 2});
    };
    code("", v.ust);
    code("", v.function_field);
    code("", v.data_field);
    code("DIF", v.dif);
    code("DIFE", v.dife);
    code("VIF", v.vif);
    code("VIFE", v.vife);
    code("VIF text", v.vif_text);
    code("DATA", Data_Hex(v));
    code("Error", v.error);
    if (v.real >= 0) code("Real", v.real == 1 ? "yes" : "no");
    // Indented two further than the description, so the codes stand apart from a description that
    // runs over several lines.
    for (const std::string &line : Flow(codes, width, text_column + 2, text_column + 2)) out << line << '\n';
}

}  // namespace

void Print_Field(std::ostream &out, const std::string &label, const std::string &value, size_t width) {
    constexpr size_t kValueColumn = 19;
    std::string head = label;
    // Pads the label to the value column; a label longer than 19 characters is cut there. The
    // first word follows with a gap of 0 and so starts exactly at that column, as do the
    // continuation lines.
    head.resize(kValueColumn, ' ');
    std::vector<Flow_Piece> pieces = {{head, 0}};
    for (Flow_Piece &word : Words_Of(Cell_Text(value), 0)) pieces.push_back(std::move(word));
    for (const std::string &line : Flow(pieces, width, 0, kValueColumn)) out << line << '\n';
}

std::vector<std::string> Variable_Cells(const Variable_Row &v) {
    std::vector<std::string> cells = {std::to_string(v.number),    std::to_string(v.subunit), std::to_string(v.storage),
                                      std::to_string(v.tariff),    Cell_Text(v.description),  Value_Cell(v.value),
                                      Cell_Text(v.function_field), Cell_Text(v.data_field),   Cell_Text(v.dif),
                                      Cell_Text(v.dife),           Cell_Text(v.vif),          Cell_Text(v.vife),
                                      Cell_Text(v.vif_text),       Cell_Text(Data_Hex(v)),    Cell_Text(v.error)};
    if (v.real >= 0) cells.push_back(v.real == 1 ? "yes" : "no");
    return cells;
}

void Print_Variable_Table(std::ostream &out, const std::vector<Variable_Row> &variables, bool radio,
                          const Table_Options &options) {
    std::vector<std::vector<std::string>> rows;
    // Grows in step with rows, so that the row index Print_Table hands to the block printer finds
    // the record it came from. The pointers lead into the caller's vector.
    std::vector<const Variable_Row *> shown;
    for (const Variable_Row &v : variables)
        if (options.all || !v.Filler()) {
            rows.push_back(Variable_Cells(v));
            shown.push_back(&v);
        }
    // With nothing to show, not even the heads are printed.
    if (rows.empty()) return;
    size_t number_width = 1;
    // Measured over the shown records only, so a hidden filler with a longer number does not widen
    // the blocks.
    for (const Variable_Row *v : shown) number_width = std::max(number_width, std::to_string(v->number).size());
    Print_Table(out, Variable_Columns(radio), rows, options.width, 0,
                [&](std::ostream &block, size_t row, size_t width, size_t) {
                    Print_Variable_Block(block, *shown[row], number_width, width);
                });
}

}  // namespace mbus_scan
