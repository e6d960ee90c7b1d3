/*
 * Lays out text for a console: it measures UTF-8 text in characters, wraps and flows it into
 * lines, and prints rows either as aligned columns or as one block a row. Print_Table takes the
 * natural and the narrowest widths from Column_Widths, turns to blocks when even the narrowest do
 * not fit, and otherwise shrinks columns until the line fits and wraps the cells into them.
 * Table_Fits makes the same test without printing, and Table_Lines collects the printed text as
 * lines. Nothing is kept between calls, and a width of 0 means no limit throughout.
 */
#include "table_layout.h"

#include <algorithm>
#include <sstream>

namespace mbus_scan {

namespace {

constexpr size_t kGap = 2;

// A UTF-8 continuation byte has the form 10xxxxxx, so the top two bits tell it from a byte that
// begins a character.
bool Starts_Character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The first `count` characters of the text, and the rest.
std::pair<std::string, std::string> Split_At(const std::string &utf8, size_t count) {
    size_t n = 0, i = 0;
    for (; i < utf8.size(); ++i) {
        if (Starts_Character(utf8[i])) {
            // Stops at the first byte of the next character, not right after the last one counted,
            // so that the continuation bytes of that character stay in the first part. With a
            // count of 1, a two-byte character followed by "b" is cut at byte 2.
            if (n == count) break;
            ++n;
        }
    }
    return {utf8.substr(0, i), utf8.substr(i)};
}

// The characters of the longest blank-separated word of the text.
size_t Longest_Word(const std::string &utf8) {
    size_t longest = 0;
    std::istringstream words(utf8);
    for (std::string word; words >> word;) longest = std::max(longest, Text_Columns(word));
    return longest;
}

std::string Without_Trailing_Blanks(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// The natural widths of the columns, and the narrowest each may get.
void Column_Widths(const std::vector<Table_Column> &columns, const std::vector<std::vector<std::string>> &rows,
                   std::vector<size_t> &widths, std::vector<size_t> &narrowest) {
    const size_t n = columns.size();
    widths.assign(n, 0);
    narrowest.assign(n, 0);
    constexpr size_t kNarrowestHex = 8;  // four bytes
    for (size_t c = 0; c < n; ++c) {
        const bool wraps = columns[c].wraps || columns[c].hex_bytes;
        widths[c] = Text_Columns(columns[c].head);
        // A wrapping column may break its head between words, so only the longest word counts; any
        // other column must hold the whole head.
        narrowest[c] = wraps ? Longest_Word(columns[c].head) : widths[c];
        for (const auto &row : rows) {
            // The cell is taken by column index without a check, so each row must have at least as
            // many cells as there are columns.
            const size_t length = Text_Columns(row[c]);
            widths[c] = std::max(widths[c], length);
            // Hex shorter than the minimum asks for no more than it has: a cell of 4 digits needs
            // 4 columns, one of 20 digits needs 8.
            const size_t least = columns[c].hex_bytes ? std::min(length, kNarrowestHex)
                                 : columns[c].wraps   ? Longest_Word(row[c])
                                                      : length;
            narrowest[c] = std::max(narrowest[c], least);
        }
    }
}

size_t Total(const std::vector<size_t> &widths, size_t indent) {
    // Gaps lie between columns only: widths 5, 8 and 4 with an indent of 2 make 2 + 2 * 2 + 17 =
    // 23. Without the test for no columns, the unsigned size() - 1 would wrap round.
    size_t total = indent + (widths.empty() ? 0 : kGap * (widths.size() - 1));
    for (const size_t w : widths) total += w;
    return total;
}

void Default_Block(std::ostream &out, const std::vector<Table_Column> &columns, const std::vector<std::string> &row,
                   size_t width, size_t indent) {
    // The first cell goes in word by word so that it can wrap anywhere, while each later cell
    // forms one piece with its head and stays together where it fits.
    std::vector<Flow_Piece> pieces = Words_Of(row.empty() ? std::string() : row[0], 0);
    for (size_t c = 1; c < row.size(); ++c) {
        if (row[c].empty()) continue;
        pieces.push_back({columns[c].head + " " + row[c], kGap});
    }
    for (const std::string &line : Flow(pieces, width, indent, indent + 4)) out << line << '\n';
}

}  // namespace

size_t Text_Columns(const std::string &utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), Starts_Character));
}

std::vector<std::string> Wrap_Text(const std::string &utf8, size_t width) {
    std::vector<std::string> lines;
    if (width == 0) return {utf8};
    std::string line;
    size_t line_columns = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        // Blanks are skipped here and one is put back when words are joined, so a run of blanks in
        // the text becomes a single one.
        if (utf8[i] == ' ') {
            ++i;
            continue;
        }
        const size_t end = std::min(utf8.find(' ', i), utf8.size());
        std::string word = utf8.substr(i, end - i);
        i = end;
        size_t columns = Text_Columns(word);
        // The 1 is the joining blank. At width 10, a line of 5 characters still takes a word of 4,
        // since 5 + 1 + 4 = 10.
        if (line_columns > 0 && line_columns + 1 + columns <= width) {
            line += ' ' + word;
            line_columns += 1 + columns;
            continue;
        }
        if (line_columns > 0) lines.push_back(line);
        // A word longer than the line goes on over the next ones.
        while (columns > width) {
            auto [head, rest] = Split_At(word, width);
            lines.push_back(head);
            word = rest;
            columns -= width;
        }
        // What is left of a broken word opens a line that later words may join: 25 characters at
        // width 10 give two full lines and a line begun with 5.
        line = word;
        line_columns = columns;
    }
    // Text that is empty or all blanks still gives one empty line, so a table cell has a height of
    // at least one.
    if (line_columns > 0 || lines.empty()) lines.push_back(line);
    return lines;
}

std::vector<Flow_Piece> Words_Of(const std::string &utf8, size_t first_gap) {
    std::vector<Flow_Piece> pieces;
    std::istringstream words(utf8);
    for (std::string word; words >> word;) pieces.push_back({word, pieces.empty() ? first_gap : 1});
    return pieces;
}

std::vector<std::string> Flow(const std::vector<Flow_Piece> &pieces, size_t width, size_t first_indent, size_t indent) {
    std::vector<std::string> lines;
    std::string line(first_indent, ' ');
    size_t used = first_indent;
    bool empty = true;  // nothing on the line yet but its indent
    const auto next_line = [&] {
        lines.push_back(Without_Trailing_Blanks(line));
        line.assign(indent, ' ');
        used = indent;
        empty = true;
    };
    for (const Flow_Piece &piece : pieces) {
        if (piece.text.empty()) continue;
        const size_t length = Text_Columns(piece.text);
        // The gap separates pieces on the same line, so it is dropped at the start of a line,
        // where the indent already stands.
        const size_t gap = empty ? 0 : piece.gap;
        if (width == 0 || used + gap + length <= width) {
            line.append(gap, ' ');
            line += piece.text;
            used += gap + length;
            empty = false;
            continue;
        }
        if (!empty) next_line();
        if (used + length <= width) {
            line += piece.text;
            used += length;
            empty = false;
            continue;
        }
        // Longer than a whole line: between its words, a word longer than the line broken.
        const size_t start = std::max(used, indent);
        // At least 1, because Wrap_Text takes a width of 0 as no limit and would return the piece
        // unbroken.
        const size_t room = width > start ? width - start : 1;
        const std::vector<std::string> parts = Wrap_Text(piece.text, room);
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) next_line();
            line += parts[k];
            used += Text_Columns(parts[k]);
            empty = false;
        }
    }
    if (!empty || lines.empty()) lines.push_back(Without_Trailing_Blanks(line));
    return lines;
}

bool Table_Fits(const std::vector<Table_Column> &columns, const std::vector<std::vector<std::string>> &rows,
                size_t width, size_t indent) {
    if (width == 0) return true;
    std::vector<size_t> widths, narrowest;
    Column_Widths(columns, rows, widths, narrowest);
    return Total(narrowest, indent) <= width;
}

void Print_Table(std::ostream &out, const std::vector<Table_Column> &columns,
                 const std::vector<std::vector<std::string>> &rows, size_t width, size_t indent,
                 const Block_Printer &blocks) {
    const size_t n = columns.size();
    std::vector<size_t> widths, narrowest;
    Column_Widths(columns, rows, widths, narrowest);
    if (width > 0 && Total(narrowest, indent) > width) {
        for (size_t r = 0; r < rows.size(); ++r) {
            if (blocks)
                blocks(out, r, width, indent);
            else
                Default_Block(out, columns, rows[r], width, indent);
        }
        return;
    }
    if (width > 0) {
        size_t total = Total(widths, indent);
        // Narrow the widest wrapping column, one character at a time, until the table fits;
        // none goes below its longest word, so a word is never split.
        while (total > width) {
            size_t widest = n;
            // The strict comparison leaves ties to the leftmost column. Widths 30 and 20 that are
            // 12 too wide lose 10 from the first, then one from each, and end at 19 and 19.
            for (size_t c = 0; c < n; ++c)
                if ((columns[c].wraps || columns[c].hex_bytes) && widths[c] > narrowest[c] &&
                    (widest == n || widths[c] > widths[widest]))
                    widest = c;
            if (widest == n) break;  // cannot happen: the narrowest widths fit
            --widths[widest];
            --total;
        }
    }
    auto print_row = [&](const std::vector<std::string> &cells) {
        std::vector<std::vector<std::string>> wrapped(n);
        size_t height = 1;
        for (size_t c = 0; c < n; ++c) {
            // Hex bytes are broken between two bytes: an even number of digits a line.
            const size_t width = columns[c].hex_bytes && widths[c] > 1 ? widths[c] & ~size_t{1} : widths[c];
            wrapped[c] =
                Text_Columns(cells[c]) <= widths[c] ? std::vector<std::string>{cells[c]} : Wrap_Text(cells[c], width);
            height = std::max(height, wrapped[c].size());
        }
        for (size_t k = 0; k < height; ++k) {
            std::string line(indent, ' ');
            for (size_t c = 0; c < n; ++c) {
                if (c > 0) line.append(kGap, ' ');
                const std::string cell = k < wrapped[c].size() ? wrapped[c][k] : std::string();
                line += cell;
                // Pads by characters, as padding by bytes would shift the columns after non-ASCII
                // text. The inner minimum keeps the unsigned subtraction from going below zero.
                line.append(widths[c] - std::min(widths[c], Text_Columns(cell)), ' ');
            }
            out << Without_Trailing_Blanks(line) << '\n';
        }
    };
    std::vector<std::string> heads;
    for (const Table_Column &column : columns) heads.push_back(column.head);
    print_row(heads);
    for (const auto &row : rows) print_row(row);
}

std::vector<std::string> Table_Lines(const std::vector<Table_Column> &columns,
                                     const std::vector<std::vector<std::string>> &rows, size_t width, size_t indent) {
    std::ostringstream out;
    // No block printer is passed, so rows that do not fit come out in the default block form.
    Print_Table(out, columns, rows, width, indent);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace mbus_scan
