// The variables of a decoded record as mbus-scan decode prints them: one JSON object each,
// or one table row each. Wired frames and radio telegrams share the keys and the columns;
// the radio output adds its Real flag after them.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decode/records.h"

namespace mbus_scan {

// "$" and the two upper-case hexadecimal digits of the low byte.
std::string Hex_Byte_Text(unsigned value);

// Meters put any byte into plain-text values; in a table control characters would break
// the layout, so they show as dots there (the JSON keeps them).
std::string Printable(std::string text);

// The variable's keys, texts converted to UTF-8.
nlohmann::ordered_json Variable_Json(const korvex::TVariable_MBus &var);

// The variable table's column heads, and the row of the variable numbered `number`, the
// cells in Latin-1.
std::vector<std::string> Variable_Heads();
std::vector<std::string> Variable_Row(size_t number, const korvex::TVariable_MBus &var);

// Prints the heads and rows as columns two spaces apart, each line without trailing
// spaces and converted to UTF-8. Every row has as many cells as there are heads.
void Print_Columns(std::ostream &out, const std::vector<std::string> &heads,
                   const std::vector<std::vector<std::string>> &rows);

}  // namespace mbus_scan
