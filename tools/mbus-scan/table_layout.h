// Tables for the console: columns two spaces apart, fitted to a width. Where the natural
// widths do not fit, the columns marked as wrapping get narrower and their texts go on over
// several lines, broken between words; nothing is ever cut off.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace mbus_scan {

struct Table_Column {
    std::string head;
    bool wraps = false;  // may be narrowed and wrapped to fit the width
};

// Characters (terminal columns) of UTF-8 text.
size_t Text_Columns(const std::string &utf8);

// The text in lines of at most `width` characters, broken at blanks; a word longer than
// a line goes on over the next lines. Always at least one line; width 0 is no limit.
std::vector<std::string> Wrap_Text(const std::string &utf8, size_t width);

// Prints the heads and the rows (UTF-8 cells, as many as there are columns) after `indent`
// blanks, within `width` characters; width 0 is no limit. Lines carry no trailing blanks.
void Print_Table(std::ostream &out, const std::vector<Table_Column> &columns,
                 const std::vector<std::vector<std::string>> &rows, size_t width, size_t indent = 0);

}  // namespace mbus_scan
