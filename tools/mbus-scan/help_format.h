// The --help texts of mbus-scan as an 80-column terminal shows them best: each option or
// subcommand with its text wrapped beside it (or under it when the name fills the column),
// descriptions and footers wrapped between words, and every other line that is still too long
// (a long usage line) continued under its own indentation.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace mbus_scan {

constexpr size_t kHelpColumns = 80;

// Wraps every line of a help text longer than `columns`.
std::string Wrap_Help(const std::string &text, size_t columns = kHelpColumns);

// `text` in lines of at most `width` columns, each after `indent` blanks (the first after
// `first_indent`); a line break in the text starts a new paragraph.
std::string Wrap_Paragraphs(const std::string &text, size_t width, size_t first_indent, size_t indent);

class Help_Formatter : public CLI::Formatter {
public:
    Help_Formatter();
    std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option(const CLI::Option *opt, bool is_positional) const override;
    std::string make_subcommand(const CLI::App *sub) const override;
    std::string make_description(const CLI::App *app) const override;
    std::string make_footer(const CLI::App *app) const override;
};

}  // namespace mbus_scan
