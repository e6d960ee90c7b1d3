#include "table_layout.h"

#include <algorithm>

namespace mbus_scan {

namespace {

constexpr size_t kGap = 2;
constexpr size_t kNarrowest = 8;  // a wrapping column is not made narrower than this

bool Starts_Character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The first `count` characters of the text, and the rest.
std::pair<std::string, std::string> Split_At(const std::string &utf8, size_t count) {
    size_t n = 0, i = 0;
    for (; i < utf8.size(); ++i) {
        if (Starts_Character(utf8[i])) {
            if (n == count) break;
            ++n;
        }
    }
    return {utf8.substr(0, i), utf8.substr(i)};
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
        if (utf8[i] == ' ') {
            ++i;
            continue;
        }
        const size_t end = std::min(utf8.find(' ', i), utf8.size());
        std::string word = utf8.substr(i, end - i);
        i = end;
        size_t columns = Text_Columns(word);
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
        line = word;
        line_columns = columns;
    }
    if (line_columns > 0 || lines.empty()) lines.push_back(line);
    return lines;
}

void Print_Table(std::ostream &out, const std::vector<Table_Column> &columns,
                 const std::vector<std::vector<std::string>> &rows, size_t width, size_t indent) {
    const size_t n = columns.size();
    std::vector<size_t> widths(n);
    for (size_t c = 0; c < n; ++c) {
        widths[c] = Text_Columns(columns[c].head);
        for (const auto &row : rows) widths[c] = std::max(widths[c], Text_Columns(row[c]));
    }
    if (width > 0) {
        size_t total = indent + (n > 0 ? kGap * (n - 1) : 0);
        for (const size_t w : widths) total += w;
        // Narrow the widest wrapping column, one character at a time, until the table fits.
        while (total > width) {
            size_t widest = n;
            for (size_t c = 0; c < n; ++c)
                if (columns[c].wraps && widths[c] > kNarrowest && (widest == n || widths[c] > widths[widest]))
                    widest = c;
            if (widest == n) break;  // as narrow as it gets: the terminal wraps the rest
            --widths[widest];
            --total;
        }
    }
    auto print_row = [&](const std::vector<std::string> &cells) {
        std::vector<std::vector<std::string>> wrapped(n);
        size_t height = 1;
        for (size_t c = 0; c < n; ++c) {
            wrapped[c] = Text_Columns(cells[c]) <= widths[c] ? std::vector<std::string>{cells[c]}
                                                             : Wrap_Text(cells[c], widths[c]);
            height = std::max(height, wrapped[c].size());
        }
        for (size_t k = 0; k < height; ++k) {
            std::string line(indent, ' ');
            for (size_t c = 0; c < n; ++c) {
                if (c > 0) line.append(kGap, ' ');
                const std::string cell = k < wrapped[c].size() ? wrapped[c][k] : std::string();
                line += cell;
                line.append(widths[c] - std::min(widths[c], Text_Columns(cell)), ' ');
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out << line << '\n';
        }
    };
    std::vector<std::string> heads;
    for (const Table_Column &column : columns) heads.push_back(column.head);
    print_row(heads);
    for (const auto &row : rows) print_row(row);
}

}  // namespace mbus_scan
