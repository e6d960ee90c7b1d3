#include "option_checks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "console_text.h"
#include "renderings.h"

namespace mbus_scan {

namespace {

std::string Quoted(const std::string &text) { return "\"" + Terminal_Safe(text) + "\""; }

// A text that a user typed, for a message: quoted when it is not a plain number.
std::string Shown(const std::string &text) {
    const bool plain =
        !text.empty() && text.size() <= 24 && text.find_first_not_of("0123456789.-+") == std::string::npos;
    return plain ? text : Quoted(text);
}

bool Whole(const std::string &text, long long &value) {
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

std::string Lower(const std::string &text) {
    std::string out;
    for (const char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

size_t Edit_Distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Without_Dashes(const std::string &name) {
    const size_t start = name.find_first_not_of('-');
    return start == std::string::npos ? std::string() : Lower(name.substr(start));
}

// The closest candidate, and whether it is close enough to be what was meant.
std::string Nearest(const std::string &word, const std::vector<std::string> &candidates, bool &close) {
    const std::string typed = Without_Dashes(word);
    std::string best;
    size_t best_distance = 0;
    close = false;
    for (const std::string &candidate : candidates) {
        const std::string name = Without_Dashes(candidate);
        // A prefix ("-V" of --version, "wire" of wireless) is as close as a typo.
        const bool prefix = !typed.empty() && name.rfind(typed, 0) == 0;
        // One letter is close only to a name it begins ("-j" to --json): every other letter
        // is one typo away.
        if (typed.size() <= 1 && !prefix) continue;
        const size_t distance = prefix ? 1 : Edit_Distance(typed, name);
        if (best.empty() || distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    close = !best.empty() && best_distance <= std::max<size_t>(2, typed.size() / 3);
    return best;
}

std::string Listed(const std::vector<std::string> &names, const char *last = " and ") {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? last : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

CLI::Validator Whole_Number(long long lowest, long long highest, const std::string &what) {
    const std::string range = std::to_string(lowest) + " to " + std::to_string(highest);
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            long long value = 0;
            if (Whole(text, value) && value >= lowest && value <= highest) return {};
            return Shown(text) + " is not " + what + ": a whole number from " + range;
        },
        range);
}

CLI::Validator Seconds(bool zero_allowed, const std::string &zero_means, double at_most) {
    char most[32];
    std::snprintf(most, sizeof most, "%g", at_most);
    const std::string range = std::string(zero_allowed ? "0 or more" : "more than 0") +
                              (at_most > 0 ? std::string(" and at most ") + most : "");
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            char *end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            const bool number =
                !text.empty() && end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
            if (number && (zero_allowed ? value >= 0 : value > 0) && (at_most <= 0 || value <= at_most)) return {};
            return Shown(text) + " is not a number of seconds " + range +
                   (zero_means.empty() ? std::string() : " (" + zero_means + ")");
        },
        range);
}

const std::vector<int> &Mbus_Baud_Rates() {
    static const std::vector<int> rates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    return rates;
}

CLI::Validator Baud_Rate() {
    std::vector<std::string> names;
    for (const int rate : Mbus_Baud_Rates()) names.push_back(std::to_string(rate));
    const std::string list = Listed(names, " or ");
    std::string short_list;
    for (const std::string &name : names) short_list += (short_list.empty() ? "" : ",") + name;
    return CLI::Validator(
        [=](std::string &text) -> std::string {
            long long value = 0;
            if (Whole(text, value))
                for (const int rate : Mbus_Baud_Rates())
                    if (value == rate) return {};
            return Shown(text) + " is not a baud rate of an M-Bus: " + list;
        },
        "{" + short_list + "}");
}

CLI::Validator Radio_Mode_Value() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            std::string why;
            if (Parse_Radio_Mode(text, why)) return {};
            return Shown(text) + ": " + why;
        },
        "{S1,T1,N1,N2,T1+C1,0-4}");
}

std::string Closest(const std::string &word, const std::vector<std::string> &candidates) {
    bool close = false;
    const std::string best = Nearest(word, candidates, close);
    return close ? best : std::string();
}

std::string Top_Level_Problem(const std::vector<std::string> &args, const std::vector<std::string> &subcommands) {
    const std::string list = "the subcommands are " + Listed(subcommands);
    if (args.empty()) return "no subcommand given: " + list + " ('mbus-scan help' explains them)";
    const std::string &first = args.front();
    if (std::find(subcommands.begin(), subcommands.end(), first) != subcommands.end()) return {};
    if (first == "-h" || first == "--help" || first == "--version" || first.rfind("--help=", 0) == 0) return {};
    if (!first.empty() && first[0] == '-') {
        const std::string option = first.substr(0, first.find('='));
        const std::string nearest = Closest(option, {"--help", "--version"});
        return Quoted(option) + " is not an option of mbus-scan" +
               (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)") +
               "; before a subcommand only --help and --version are taken, the other options follow their "
               "subcommand ('mbus-scan SUBCOMMAND --help' lists them)";
    }
    bool close = false;
    const std::string nearest = Nearest(first, subcommands, close);
    const std::string hint = nearest.empty() ? std::string()
                             : close         ? " (did you mean \"" + nearest + "\"?)"
                                             : " (the closest is \"" + nearest + "\")";
    return Quoted(first) + " is not a subcommand of mbus-scan" + hint + "; " + list;
}

std::string Unknown_Option_Text(const std::string &subcommand, const std::string &option,
                                const std::vector<std::string> &options) {
    const std::string name = option.substr(0, option.find('='));
    if (std::find(options.begin(), options.end(), name) != options.end()) return {};
    const std::string nearest = Closest(name, options);
    return Quoted(name) + " is not an option of " + subcommand +
           (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)") + "; 'mbus-scan " + subcommand +
           " --help' lists them";
}

}  // namespace mbus_scan
