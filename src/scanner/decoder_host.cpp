#include "scanner/decoder_host.h"

#include "platform/platform.h"

namespace korvex {

TRegionalSettings Host_Regional_Settings() {
    const platform::RegionalSettings host = platform::Regional_Settings();
    TRegionalSettings settings;
    settings.short_date_format = host.short_date_format;
    settings.long_time_format = host.long_time_format;
    settings.decimal_separator = host.decimal_separator;
    return settings;
}

TLocalDateTime Host_Local_Now() {
    const platform::LocalDateTime now = platform::Local_Now();
    return {now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond};
}

}  // namespace korvex
