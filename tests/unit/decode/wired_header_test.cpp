// The fixed data header of a wired answer, and the decode date and time texts.
#include <gtest/gtest.h>

#include "decode_test_support.h"

namespace korvex {
namespace {

using parser_testing::Bytes;
using parser_testing::Hex;

// One header with the values it must decode to. In the first case bytes 7 to 10, 78 56 34 12, are
// read from last to first as 12345678, and bytes 11 and 12, 2D 2C, form 0x2C2D, which is 11309.
// Its five-bit groups 11, 1 and 13 are the letters K, A and M.
struct HeaderCase {
    const char *rule;
    const char *header;  // bytes 0..18 of the frame
    uint16_t primary;
    const char *secondary;
    int32_t manufacturer;
    const char *letters;
    int32_t version, medium;
    const char *medium_text;
    int32_t status;
};
// GoogleTest finds this by argument-dependent lookup, so a failing case prints its rule instead of
// the raw bytes of the struct.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.rule; }

const HeaderCase Header_Cases[] = {
    {"bcd_identification_shows_its_digits", "68 10 10 68 08 05 72 78 56 34 12 2D 2C 01 07 55 00 00 00", 5, "12345678",
     11309, "KAM", 1, 7, "Water", 0},
    {"leading_zeros_of_the_identification_are_dropped", "68 10 10 68 08 FD 72 45 23 01 00 42 04 20 02 00 10 00 00", 253,
     "12345", 0x0442, "ABB", 0x20, 2, "Electricity", 0x10},
    {"identification_keeps_at_least_two_digits", "68 10 10 68 08 00 72 07 00 00 00 00 00 00 0C 01 E7 FF FF", 0, "07", 0,
     "???", 0, 12, "Heat (inlet) ", 0xE7},
    {"all_zero_identification_is_00", "68 10 10 68 08 FA 72 00 00 00 00 FF FF FF FF FF FF 00 00", 250, "00", 0xFFFF,
     "???", 255, 255, "Other", 255},
    {"hex_digits_in_the_identification_stay_hex", "68 10 10 68 08 01 72 EF CD AB 90 2D 2C 01 1A 00 05 00 00", 1,
     "90ABCDEF", 11309, "KAM", 1, 26, "Other", 5},
};

// Runs once for each row of Header_Cases.
class WiredHeader : public ::testing::TestWithParam<HeaderCase> {};

// The frame ends after byte 18, so the header must decode without any data records behind it. The
// last three checks hold that description, Node and List_Var stay unfilled.
TEST_P(WiredHeader, FillsTheSlaveFromBytes5To16) {
    const HeaderCase &c = GetParam();
    TDecoder decoder;
    TSlave_MBus slave;
    const Bytes frame = Hex(c.header);
    Decode_Wired_Header(frame.data(), slave);
    EXPECT_EQ(slave.Primary_Addresss, c.primary);
    EXPECT_EQ(slave.Secondary_Addresss, c.secondary);
    EXPECT_EQ(slave.Manufacture, c.manufacturer);
    EXPECT_EQ(slave.descManufacture, c.letters);
    EXPECT_EQ(slave.Version, c.version);
    EXPECT_EQ(slave.Medium, c.medium);
    EXPECT_EQ(slave.descmedium, c.medium_text);
    EXPECT_EQ(slave.Status, c.status);
    EXPECT_EQ(slave.description, "");
    EXPECT_EQ(slave.Node, nullptr);
    EXPECT_TRUE(slave.List_Var.empty());
}

// The rule becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Headers, WiredHeader, ::testing::ValuesIn(Header_Cases),
                         [](const auto &info) { return std::string(info.param.rule); });

// A clock reading, the two formats and the texts they must give. The reading carries no weekday or
// day of the year.
struct DateTimeCase {
    const char *rule;
    TLocalDateTime now;
    const char *date_format, *time_format;
    const char *date, *time;
};

// Day 073 is 31 + 28 + 14 for 14 March 2026, and day 061 is 31 + 29 + 1 for 1 March of the leap
// year 2024. Hour 0 shows as 12 AM.
const DateTimeCase Date_Time_Cases[] = {
    {"c_locale_formats", {2026, 3, 14, 9, 26, 53, 0}, "%m/%d/%y", "%H:%M:%S", "03/14/26", "09:26:53"},
    {"day_first_with_century", {2026, 3, 14, 21, 5, 0, 0}, "%d.%m.%Y", "%H.%M.%S", "14.03.2026", "21.05.00"},
    {"weekday_and_day_of_year_are_derived", {2026, 3, 14, 0, 0, 0, 0}, "%a %j", "%I %p", "Sat 073", "12 AM"},
    {"leap_day_counts_in_march", {2024, 3, 1, 13, 0, 0, 0}, "%A %j", "%I %p", "Friday 061", "01 PM"},
    {"first_of_january", {2023, 1, 1, 0, 0, 59, 0}, "%a %j", "%T", "Sun 001", "00:00:59"},
};

// The decoder's clock is replaced by a function that returns a copy of the case's time, so the
// result doesn't depend on when the test runs.
TEST(DecodeDateTime, HostFormatsOnTheDecoderClock) {
    for (const DateTimeCase &c : Date_Time_Cases) {
        TDecoder decoder;
        decoder.Regional.short_date_format = c.date_format;
        decoder.Regional.long_time_format = c.time_format;
        const TLocalDateTime now = c.now;
        decoder.Now = [now] { return now; };
        EXPECT_EQ(decoder.Current_Date_Text(), c.date) << c.rule;
        EXPECT_EQ(decoder.Current_Time_Text(), c.time) << c.rule;
    }
}

}  // namespace
}  // namespace korvex
