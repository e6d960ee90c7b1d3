// The help of mbus-scan as a terminal shows it best: every line within 80 columns, option
// texts wrapped at word boundaries beside or under the option's name.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace mbus_scan {

constexpr size_t kHelpColumns = 80;

// Wraps `text` at blanks to lines of at most `width` characters, each after `indent` blanks
// (the first line after `first_indent`); a line break in the text starts a new paragraph.
std::string Wrap_Text(const std::string &text, size_t width, size_t first_indent, size_t indent);

class Help_Formatter : public CLI::Formatter {
public:
    Help_Formatter();
    std::string make_option(const CLI::Option *opt, bool is_positional) const override;
    std::string make_subcommand(const CLI::App *sub) const override;
    std::string make_description(const CLI::App *app) const override;
    std::string make_footer(const CLI::App *app) const override;
};

}  // namespace mbus_scan
