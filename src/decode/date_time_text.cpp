// The decode date and time of a block's records, and the clock's date and time as texts in
// the host's formats.
#include "decode/date_time_text.h"

#include <ctime>

#include "decode/decode_stamp.h"

namespace korvex {

namespace {

// strftime needs a broken-down time; the weekday and day of the year are derived here so
// that no time-zone conversion is involved.
std::tm To_Tm(const TLocalDateTime &now) {
    std::tm t{};
    t.tm_year = now.year - 1900;
    t.tm_mon = now.month - 1;
    t.tm_mday = now.day;
    t.tm_hour = now.hour;
    t.tm_min = now.minute;
    t.tm_sec = now.second;
    t.tm_isdst = -1;
    if (now.month >= 1 && now.month <= 12) {
        static constexpr int month_offset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
        static constexpr int days_before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
        const int y = now.month < 3 ? now.year - 1 : now.year;
        const int wday = (y + y / 4 - y / 100 + y / 400 + month_offset[now.month - 1] + now.day) % 7;
        t.tm_wday = wday < 0 ? wday + 7 : wday;
        const bool leap = (now.year % 4 == 0 && now.year % 100 != 0) || now.year % 400 == 0;
        t.tm_yday = days_before[now.month - 1] + now.day - 1 + (leap && now.month > 2 ? 1 : 0);
    }
    return t;
}

Text Format(const TLocalDateTime &now, const std::string &format) {
    if (format.empty()) return {};
    const std::tm t = To_Tm(now);
    char text[128];
    const size_t length = std::strftime(text, sizeof text, format.c_str(), &t);
    return Text(text, length);
}

bool Same_Second(const TLocalDateTime &a, const TLocalDateTime &b) {
    return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day && a.month == b.month &&
           a.year == b.year;
}

}  // namespace

Text Format_Clock(const std::function<TLocalDateTime()> &now, const std::string &format) {
    if (!now) return {};
    return Format(now(), format);
}

void Decode_Date_Time(const TDecoder &decoder, TRecordText &date, TRecordText &time) {
    if (!decoder.Now) {
        date.clear();
        time.clear();
        return;
    }
    // The stamp of this thread's last clock second and formats, held by one reference of
    // its own until the next second.
    struct Remembered {
        TLocalDateTime now;
        std::string date_format, time_format;
        TDecodeStamp *stamp = nullptr;
        Remembered() = default;
        Remembered(const Remembered &) = delete;
        Remembered &operator=(const Remembered &) = delete;
        ~Remembered() {
            if (stamp != nullptr) stamp->Release();
        }
    };
    thread_local Remembered last;
    const TLocalDateTime now = decoder.Now();
    if (last.stamp == nullptr || !Same_Second(now, last.now) ||
        last.date_format != decoder.Regional.short_date_format ||
        last.time_format != decoder.Regional.long_time_format) {
        TDecodeStamp *stamp = TDecodeStamp::Create(Format(now, decoder.Regional.short_date_format),
                                                   Format(now, decoder.Regional.long_time_format));
        if (last.stamp != nullptr) last.stamp->Release();
        last.stamp = stamp;
        last.now = now;
        last.date_format = decoder.Regional.short_date_format;
        last.time_format = decoder.Regional.long_time_format;
    }
    date.Set_Stamp_Date(last.stamp);
    time.Set_Stamp_Time(last.stamp);
}

}  // namespace korvex
