// The --help texts of mbus-scan, wrapped to 80 columns: a long line goes on under its own
// description (or under its own indentation), broken between words.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace mbus_scan {

constexpr size_t kHelpColumns = 80;

// Wraps every line of a help text longer than `columns`.
std::string Wrap_Help(const std::string &text, size_t columns = kHelpColumns);

class Help_Formatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App *app, std::string name, CLI::AppFormatMode mode) const override {
        return Wrap_Help(CLI::Formatter::make_help(app, std::move(name), mode));
    }
};

}  // namespace mbus_scan
