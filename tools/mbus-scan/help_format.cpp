#include "help_format.h"

#include <sstream>
#include <vector>

#include "table_layout.h"

namespace mbus_scan {

namespace {

constexpr size_t kNameColumn = 26;  // where option texts begin

// "  --name TEXT" in the left column, the text wrapped beside it, or under it when the name
// fills the column.
std::string Two_Columns(const std::string &name, const std::string &text) {
    const std::string left = "  " + name;
    if (text.empty()) return left + "\n";
    const std::string wrapped = Wrap_Paragraphs(text, kHelpColumns, kNameColumn, kNameColumn);
    if (Text_Columns(left) + 1 >= kNameColumn) return left + "\n" + wrapped;
    return left + wrapped.substr(left.size());  // the first line's indent is plain blanks
}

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

std::string Wrap_Paragraphs(const std::string &text, size_t width, size_t first_indent, size_t indent) {
    std::string out;
    std::istringstream paragraphs(text);
    bool first = true;
    for (std::string paragraph; std::getline(paragraphs, paragraph); first = false) {
        std::istringstream words(paragraph);
        std::string line(first ? first_indent : indent, ' ');
        size_t used = line.size();
        bool empty_line = true;
        for (std::string word; words >> word;) {
            const size_t length = Text_Columns(word);
            if (!empty_line && used + 1 + length > width) {
                out += line + '\n';
                line.assign(indent, ' ');
                used = indent;
                empty_line = true;
            }
            if (!empty_line) {
                line += ' ';
                ++used;
            }
            line += word;
            used += length;
            empty_line = false;
        }
        out += line + '\n';
    }
    return out;
}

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

Help_Formatter::Help_Formatter() { column_width(kNameColumn); }

// Whatever the parts below do not lay out themselves (the usage line) is wrapped afterwards.
std::string Help_Formatter::make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const {
    return Wrap_Help(CLI::Formatter::make_help(app, std::move(name), mode));
}

std::string Help_Formatter::make_option(const CLI::Option *opt, bool is_positional) const {
    return Two_Columns(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt));
}

std::string Help_Formatter::make_subcommand(const CLI::App *sub) const {
    return Two_Columns(sub->get_display_name(true), sub->get_description());
}

std::string Help_Formatter::make_description(const CLI::App *app) const {
    const std::string description = app->get_description();
    return description.empty() ? std::string() : Wrap_Paragraphs(description, kHelpColumns, 0, 0) + "\n";
}

std::string Help_Formatter::make_footer(const CLI::App *app) const {
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : Wrap_Paragraphs(footer, kHelpColumns, 0, 0);
}

}  // namespace mbus_scan
