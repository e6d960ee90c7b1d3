// Values of a data record: the number its data field codes, the BCD and power helpers,
// and the texts of the EN 13757-3 date/time types. Everything reads the record's bytes
// from the TRecordBytes it is given and stays inside them whatever the arguments.
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "decode/values.h"

namespace korvex {

// The raw value must hold every 64-bit integer exactly.
static_assert(std::numeric_limits<long double>::digits >= 64, "long double needs a 64-bit mantissa");

namespace {

// Two_Digit_Text written at out: the decimal text, a "0" in front when it is one
// character long. Returns the end.
char *Put_Two_Digit(char *out, int32_t i) {
    if (i >= 0 && i < 100) {  // every field of a date/time type but a year past 99
        out[0] = static_cast<char>('0' + i / 10);
        out[1] = static_cast<char>('0' + i % 10);
        return out + 2;
    }
    return std::to_chars(out, out + 12, i).ptr;
}

// Two-digit year of EN 13757-3 date types: three bits in the day byte, four in the month byte.
int32_t Year_Of(uint8_t day_byte, uint8_t month_byte) { return ((day_byte >> 5) & 0x07) + ((month_byte >> 1) & 0x78); }

constexpr std::string_view kWeekdays[8] = {"",          "Monday ", "Tuesday ",  "Wednesday ",
                                           "Thursday ", "Friday ", "Saturday ", "Sunday "};

}  // namespace

int64_t Power_Of_Ten(int32_t n) {
    // 10^18 is the largest power that fits; beyond it the result saturates instead of
    // converting an out-of-range real. Below 1 it truncates to 0.
    if (n < 0) return 0;
    if (n > 18) return std::numeric_limits<int64_t>::max();
    long double result = 1.0L;
    for (int32_t k = 0; k < n; ++k) result *= 10.0L;
    return static_cast<int64_t>(result);
}

int64_t BCD_To_Int64(const TRecordBytes &record, int32_t n) {
    if (n <= 0) return 0;
    if (n > static_cast<int32_t>(sizeof record.Data)) n = sizeof record.Data;
    const uint8_t *App_Data_Val = record.Data;
    // Unsigned arithmetic: nine bytes (18 digits) are exact; longer inputs wrap instead of
    // overflowing.
    uint64_t sum = 0;
    uint64_t weight = 1;
    bool negative = false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t low = App_Data_Val[i] & 0x0F;
        const uint8_t high = App_Data_Val[i] >> 4;
        sum += low * weight;
        // A high nibble F in the last byte is the sign, not a digit.
        if (i == n - 1 && high == 0x0F)
            negative = true;
        else
            sum += high * weight * 10;
        weight *= 100;
    }
    return static_cast<int64_t>(negative ? 0 - sum : sum);
}

Text Two_Digit_Text(int32_t i) {
    char text[16];
    return Text(text, Put_Two_Digit(text, i));
}

long double Raw_Value(const TRecordBytes &record, uint8_t data_field, uint8_t lvar) {
    if (data_field == 5) {
        const uint32_t bits = static_cast<uint32_t>(record.Data[0]) | static_cast<uint32_t>(record.Data[1]) << 8 |
                              static_cast<uint32_t>(record.Data[2]) << 16 | static_cast<uint32_t>(record.Data[3]) << 24;
        float f;
        static_assert(sizeof f == sizeof bits && std::numeric_limits<float>::is_iec559);
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    return static_cast<long double>(Raw_Whole(record, data_field, lvar));
}

int64_t Raw_Whole(const TRecordBytes &record, uint8_t data_field, uint8_t lvar) {
    const uint8_t *b = record.Data;
    auto BCD_To_Int64 = [&](int32_t n) { return korvex::BCD_To_Int64(record, n); };
    // The first eight data bytes as a little-endian number; Data always has them (zero
    // after the record's own), so the bytes beyond a field's width are masked off.
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, b, sizeof v);
    } else {
        for (int k = 7; k >= 0; --k) v = (v << 8) | b[k];
    }
    auto sign_extend = [v](int bits) {
        const uint64_t field = v & ((uint64_t{1} << bits) - 1);
        const uint64_t sign = uint64_t{1} << (bits - 1);
        return static_cast<int64_t>(field ^ sign) - static_cast<int64_t>(sign);
    };
    switch (data_field) {
        case 1: return sign_extend(8);
        case 2: return sign_extend(16);
        case 3: return sign_extend(24);
        case 4: return sign_extend(32);
        case 6: return sign_extend(48);
        case 7: return static_cast<int64_t>(v);
        case 9: return BCD_To_Int64(1);
        case 10: return BCD_To_Int64(2);
        case 11: return BCD_To_Int64(3);
        case 12: return BCD_To_Int64(4);
        case 14: return BCD_To_Int64(6);
        case 13:
            if (lvar >= 0xC0 && lvar <= 0xC9) return BCD_To_Int64(lvar - 0xC0);
            if (lvar >= 0xD0 && lvar <= 0xD9) return -BCD_To_Int64(lvar - 0xD0);
            return 0;
        default: return 0;
    }
}

Text Date_Time_Text(const TRecordBytes &record, uint8_t data_field) {
    char text[32];
    return Text(text, Write_Date_Time_Text(record, data_field, text));
}

size_t Write_Date_Time_Text(const TRecordBytes &record, uint8_t data_field, char *text) {
    const uint8_t *b = record.Data;
    char *out = text;
    auto two = [&](int32_t i) { out = Put_Two_Digit(out, i); };
    auto put = [&](char c) { *out++ = c; };
    // Day, month and year in a fixed order, whatever the host's date format: the meter's
    // two-digit year has no century to put into a regional format.
    auto date = [&](uint8_t day_byte, uint8_t month_byte) {
        two(day_byte & 0x1F);
        put('/');
        two(month_byte & 0x0F);
        put('/');
        two(Year_Of(day_byte, month_byte));
    };
    auto time = [&](uint8_t hour_byte, uint8_t minute_byte) {
        two(hour_byte & 0x1F);
        put(':');
        two(minute_byte & 0x3F);
    };
    switch (data_field) {
        case 2:  // type G
            date(b[0], b[1]);
            break;
        case 4:  // type F
            date(b[2], b[3]);
            put(' ');
            time(b[1], b[0]);
            break;
        case 3:  // type J
            time(b[2], b[1]);
            put(':');
            two(b[0] & 0x3F);
            break;
        case 6: {  // type I
            const std::string_view weekday = kWeekdays[b[2] >> 5];
            std::memcpy(out, weekday.data(), weekday.size());
            out += weekday.size();
            date(b[3], b[4]);
            put(' ');
            time(b[2], b[1]);
            put(':');
            two(b[0] & 0x3F);
            break;
        }
        default: break;
    }
    return static_cast<size_t>(out - text);
}

}  // namespace korvex
