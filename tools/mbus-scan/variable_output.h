// The variables of a record decoded by mbus-scan decode, as the rows every output shares
// (json_schema.h, summary.h), and the columns of the decode command's variable table.
// Wired frames and radio telegrams share the columns; the radio table adds Real.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decode/records.h"
#include "summary.h"
#include "table_layout.h"

namespace mbus_scan {

// "$" and the two upper-case hexadecimal digits of the low byte.
std::string Hex_Byte_Text(unsigned value);

// The variable numbered `number` in the library's list, texts converted to UTF-8; a radio
// record also tells whether it is a real variable.
Variable_Row Decoded_Variable(size_t number, const korvex::TVariable_MBus &var, bool radio);
std::vector<Variable_Row> Decoded_Variables(const korvex::TVariableList &list, bool radio);

// The variable table: its columns and the cells of one row. Control characters in the
// meter's texts show as dots (the JSON keeps them, escaped).
std::vector<Table_Column> Variable_Columns(bool radio);
std::vector<std::string> Variable_Cells(const Variable_Row &row);

// One line of a record's heading, "Medium             Water (0x07)": the label in a column of
// its own, the value (a meter's text, shown as a table cell) wrapped under itself within
// `width` (0: no limit).
void Print_Field(std::ostream &out, const std::string &label, const std::string &value, size_t width);

// Prints the table of the variables shown (all, or all but the fillers); where it does not
// fit the width, one block per record: number, description and value, then its codes.
void Print_Variable_Table(std::ostream &out, const std::vector<Variable_Row> &variables, bool radio,
                          const Table_Options &options);

}  // namespace mbus_scan
