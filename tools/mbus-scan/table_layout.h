// Tables for the console: columns two spaces apart, fitted to a width. Where the natural
// widths do not fit, the columns marked as wrapping get narrower and their texts go on over
// several lines, broken between words. A column is never made narrower than its longest
// word: where even that does not fit, the table is shown as blocks instead, one row a block,
// so that no word and no number is ever split and nothing is cut off.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mbus_scan {

struct Table_Column {
    std::string head;
    bool wraps = false;  // may be narrowed and wrapped to fit the width
    // Hex bytes without blanks ("07201800"), which are no word: may be broken between any two
    // bytes, down to four bytes a line.
    bool hex_bytes = false;
};

// Characters (terminal columns) of UTF-8 text.
size_t Text_Columns(const std::string &utf8);

// The text in lines of at most `width` characters, broken at blanks; a word longer than
// a line goes on over the next lines (the one case where a word is broken). Always at
// least one line; width 0 is no limit.
std::vector<std::string> Wrap_Text(const std::string &utf8, size_t width);

// A piece of a flowing line: kept whole where it fits on the line (a value, "DIF $84"), put
// `gap` blanks after the piece before it when both are on one line.
struct Flow_Piece {
    std::string text;
    size_t gap = 1;
};
// The words of a text as pieces one blank apart, the first `first_gap` after what precedes.
std::vector<Flow_Piece> Words_Of(const std::string &utf8, size_t first_gap = 1);
// Lays the pieces out in lines of at most `width` characters (0: one line), the first line
// after `first_indent` blanks, the others after `indent`. A piece that does not fit after the
// one before starts the next line; a piece longer than a whole line is wrapped between its
// words, and only a word longer than the line is broken.
std::vector<std::string> Flow(const std::vector<Flow_Piece> &pieces, size_t width, size_t first_indent, size_t indent);

// Whether the rows fit `width` as a table, every wrapping column at least as wide as its
// longest word. Width 0 always fits.
bool Table_Fits(const std::vector<Table_Column> &columns, const std::vector<std::vector<std::string>> &rows,
                size_t width, size_t indent = 0);

// Prints one row as a block where the table does not fit: the row's number in the rows and
// the width and indent of the table.
using Block_Printer = std::function<void(std::ostream &out, size_t row, size_t width, size_t indent)>;

// Prints the heads and the rows (UTF-8 cells, as many as there are columns) after `indent`
// blanks, within `width` characters; width 0 is no limit. Lines carry no trailing blanks.
// Where the table does not fit (Table_Fits), each row is printed by `blocks` instead, or, by
// default, as its first cell followed by "Head cell" for the others.
void Print_Table(std::ostream &out, const std::vector<Table_Column> &columns,
                 const std::vector<std::vector<std::string>> &rows, size_t width, size_t indent = 0,
                 const Block_Printer &blocks = {});

// The lines Print_Table prints, for a block of live lines.
std::vector<std::string> Table_Lines(const std::vector<Table_Column> &columns,
                                     const std::vector<std::vector<std::string>> &rows, size_t width,
                                     size_t indent = 0);

}  // namespace mbus_scan
