#include "help_format.h"

#include <sstream>

namespace mbus_scan {

namespace {

constexpr size_t kNameColumn = 26;  // where option texts begin

size_t Columns(const std::string &utf8) {
    size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// "  --name TEXT" in the left column, the text wrapped beside it, or under it when the name
// fills the column.
std::string Two_Columns(const std::string &name, const std::string &text) {
    std::string left = "  " + name;
    if (text.empty()) return left + "\n";
    if (Columns(left) + 1 >= kNameColumn) return left + "\n" + Wrap_Text(text, kHelpColumns, kNameColumn, kNameColumn);
    const std::string wrapped = Wrap_Text(text, kHelpColumns, kNameColumn, kNameColumn);
    return left + wrapped.substr(Columns(left));
}

}  // namespace

std::string Wrap_Text(const std::string &text, size_t width, size_t first_indent, size_t indent) {
    std::string out;
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool first = true;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word, line(first ? first_indent : indent, ' ');
        size_t used = line.size();
        bool empty_line = true;
        while (words >> word) {
            const size_t length = Columns(word);
            if (!empty_line && used + 1 + length > width) {
                out += line + "\n";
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
        out += line + "\n";
        first = false;
    }
    return out;
}

Help_Formatter::Help_Formatter() { column_width(kNameColumn); }

std::string Help_Formatter::make_option(const CLI::Option *opt, bool is_positional) const {
    return Two_Columns(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt));
}

std::string Help_Formatter::make_subcommand(const CLI::App *sub) const {
    return Two_Columns(sub->get_display_name(true), sub->get_description());
}

std::string Help_Formatter::make_description(const CLI::App *app) const {
    const std::string description = app->get_description();
    return description.empty() ? std::string() : Wrap_Text(description, kHelpColumns, 0, 0) + "\n";
}

std::string Help_Formatter::make_footer(const CLI::App *app) const {
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string() : Wrap_Text(footer, kHelpColumns, 0, 0);
}

}  // namespace mbus_scan
