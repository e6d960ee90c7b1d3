// The checks of mbus-scan's option values, each with a short message that says what the
// option takes ("--baud: 0 is not a baud rate of an M-Bus: 300, 600, ..."), and what the
// command line says when a word is not a subcommand or an option: the closest that is.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace mbus_scan {

// A whole number from `lowest` to `highest`; `what` names it in the message ("a port").
CLI::Validator Whole_Number(long long lowest, long long highest, const std::string &what);
// A number of seconds (fractions allowed), 0 or more with `zero_allowed`, else more than 0;
// `zero_means` says what 0 does ("0 receives until Ctrl-C"); `at_most` is the most, 0 for
// no bound.
CLI::Validator Seconds(bool zero_allowed, const std::string &zero_means = "", double at_most = 0);
// The baud rates of an M-Bus: 300, 600, 1200, 2400, 4800, 9600, 19200 and 38400.
CLI::Validator Baud_Rate();
const std::vector<int> &Mbus_Baud_Rates();
// A radio mode: its name (S1, T1, N1, N2, T1+C1, any case) or its selector 0 to 4.
CLI::Validator Radio_Mode_Value();

// The candidate closest to `word` (by edit distance, a prefix counting as close), or "" when
// none is close enough to be what was meant.
std::string Closest(const std::string &word, const std::vector<std::string> &candidates);

// The message for a command line that names no subcommand, or a word or an option that is
// not one before it; empty when the first word is a subcommand (or --help, --version).
std::string Top_Level_Problem(const std::vector<std::string> &args, const std::vector<std::string> &subcommands);

// For an option a subcommand does not have: "--frob is not an option of wireless (did you
// mean --from?)"; empty when `option` is one of `options`.
std::string Unknown_Option_Text(const std::string &subcommand, const std::string &option,
                                const std::vector<std::string> &options);

}  // namespace mbus_scan
