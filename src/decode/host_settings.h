// What the decoder needs of its host, handed in as plain values: the regional formats of
// the decode date and time and of numbers, and the local date and time. The decoder itself
// reads no clock and asks the system for nothing.
#pragma once

#include <string>

namespace korvex {

// The host's short date format, long time format (both as strftime patterns) and decimal
// separator. The defaults are those of the "C" locale.
struct TRegionalSettings {
    std::string short_date_format = "%m/%d/%y";
    std::string long_time_format = "%H:%M:%S";
    char decimal_separator = '.';
};

// A local date and time as the host's clock gives it.
struct TLocalDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

}  // namespace korvex
