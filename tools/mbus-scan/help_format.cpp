#include "help_format.h"

#include <sstream>

#include "table_layout.h"

namespace mbus_scan {

namespace {

// Where the continuation of a long line starts: under the description of an option or
// subcommand line ("  --name VALUE   description"), else under the line's own indentation.
size_t Continuation_Column(const std::string &line) {
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) return 0;
    if (indent == 2) {
        const size_t gap = line.find("  ", indent);
        if (gap != std::string::npos) {
            const size_t description = line.find_first_not_of(' ', gap);
            if (description != std::string::npos && description < kHelpColumns / 2) return description;
        }
    }
    return indent;
}

}  // namespace

std::string Wrap_Help(const std::string &text, size_t columns) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (Text_Columns(line) <= columns) {
            out += line + '\n';
            continue;
        }
        const size_t start = Continuation_Column(line);
        const std::string indent(start, ' ');
        const std::vector<std::string> parts = Wrap_Text(line.substr(start), columns - start);
        out += line.substr(0, start) + parts.front() + '\n';
        for (size_t i = 1; i < parts.size(); ++i) out += indent + parts[i] + '\n';
    }
    return out;
}

}  // namespace mbus_scan
