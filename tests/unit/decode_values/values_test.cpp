// Raw values by data field, the BCD, power and two-digit helpers, and the date/time texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "value_test_support.h"

namespace korvex::testing {
namespace {

// Decodes small hand-written records and compares raw values, digit helpers and date texts with
// tables of expected results. Where a row has data bytes, the test loads them with Load_Record,
// calls the function under test and names the row on a mismatch. One record serves all rows of a
// test, so the rows rely on Load_Record zeroing both buffers: bytes a row leaves out read as zero,
// and nothing stays behind from the row before.
class Values : public ::testing::Test {
protected:
    void SetUp() override { Configure(decoder); }
    TDecoder decoder;
    TRecordBytes record;
};

// ---- BCD_To_Int64 ----

struct BcdCase {
    const char *name;
    Bytes data;
    // Number of data bytes to read from index 0; zero, negative and oversized counts are valid
    // input.
    int32_t n;
    int64_t expected;
};

// A byte counts as high nibble times ten plus low nibble, and the next byte weighs a hundred times
// more. So 0x1A gives 10 + 10 = 20, and F1 00 gives 150 + 1 = 151, because F means minus only in
// the high nibble of the last byte read. In 23 F1 the F negates and the 1 still counts: -(100 +
// 23).
TEST_F(Values, BcdDigitsSignAndFaceValueNibbles) {
    const BcdCase cases[] = {
        {"eight_digits_low_byte_first", {0x78, 0x56, 0x34, 0x12}, 4, 12345678},
        {"high_nibble_f_of_last_byte_negates", {0x56, 0x34, 0x12, 0xF0}, 4, -123456},
        {"sign_nibble_keeps_low_digit_of_last_byte", {0x23, 0xF1}, 2, -123},
        {"nibble_a_counts_as_ten", {0x1A}, 1, 20},
        {"f_high_nibble_not_in_last_byte_is_fifteen", {0xF1, 0x00}, 2, 151},
        {"only_the_first_n_bytes_count", {0x21, 0x43, 0x65}, 2, 4321},
        {"n_zero_gives_zero", {0x12}, 0, 0},
        {"negative_n_gives_zero", {0x12}, -3, 0},
        {"sign_alone_gives_zero", {0xF0}, 1, 0},
        {"eighteen_digits_exact", {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, 9, 999999999999999999LL},
        {"n_beyond_the_buffer_reads_only_the_buffer", {0x01}, 100000, 1},
    };
    for (const auto &c : cases) {
        Load_Record(record, c.data);
        EXPECT_EQ(BCD_To_Int64(record, c.n), c.expected) << c.name;
    }
}

// ---- Power_Of_Ten and Two_Digit_Text ----

TEST_F(Values, PowerOfTenExactUpToEighteen) {
    int64_t expected = 1;
    for (int32_t n = 0; n <= 18; ++n) {
        EXPECT_EQ(Power_Of_Ten(n), expected) << n;
        // Without the guard the last round would compute 10^19, which does not fit int64_t, and
        // signed overflow is undefined.
        if (n < 18) expected *= 10;
    }
    EXPECT_EQ(Power_Of_Ten(-1), 0) << "below one truncates to zero";
    EXPECT_EQ(Power_Of_Ten(19), std::numeric_limits<int64_t>::max()) << "saturates";
}

// Padding goes by the length of the text, not by the value: -5 already has two characters and gets
// no zero, and 123 is not cut.
TEST_F(Values, TwoDigitTextPadsOnlySingleCharacters) {
    const std::pair<int32_t, const char *> cases[] = {
        {5, "05"}, {0, "00"}, {12, "12"}, {123, "123"}, {-5, "-5"}, {127, "127"},
    };
    for (const auto &[i, text] : cases) EXPECT_EQ(Two_Digit_Text(i), text) << i;
}

// ---- Raw_Value ----

struct RawCase {
    const char *name;
    uint8_t data_field;
    // Matters to data field 13 alone, where it gives kind and length: 0xC3 is three BCD bytes,
    // 0xD2 two BCD bytes with a minus.
    uint8_t lvar;
    Bytes data;
    // The largest 64-bit value needs 63 bits of precision; a plain double would round it to 2^63.
    long double expected;
};

TEST_F(Values, RawValueByDataField) {
    const RawCase cases[] = {
        {"df1_signed_byte", 1, 0, {0xFF, 0x12}, -1},
        {"df1_positive", 1, 0, {0x7F}, 127},
        {"df2_signed_16", 2, 0, {0x00, 0x80}, -32768},
        {"df2_little_endian", 2, 0, {0x34, 0x12}, 0x1234},
        {"df3_all_ones_is_minus_one", 3, 0, {0xFF, 0xFF, 0xFF}, -1},
        {"df3_largest_positive", 3, 0, {0xFF, 0xFF, 0x7F}, 8388607},
        {"df3_ignores_fourth_byte", 3, 0, {0x01, 0x00, 0x00, 0xFF}, 1},
        {"df4_little_endian", 4, 0, {0x78, 0x56, 0x34, 0x12}, 305419896},
        {"df4_signed", 4, 0, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"df5_ieee_single", 5, 0, {0x00, 0x00, 0xC0, 0x3F}, 1.5L},
        {"df5_ieee_single_negative", 5, 0, {0x00, 0x00, 0x20, 0xC1}, -10.0L},
        {"df6_sign_bit_of_byte_5", 6, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, -140737488355328.0L},
        {"df6_largest_positive", 6, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 140737488355327.0L},
        {"df7_all_ones_is_minus_one", 7, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"df7_smallest_exact", 7, 0, {0, 0, 0, 0, 0, 0, 0, 0x80}, -9223372036854775807.0L - 1},
        {"df7_largest_exact", 7, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 9223372036854775807.0L},
        {"df9_bcd_one_byte", 9, 0, {0x42, 0x99}, 42},
        {"df10_bcd_two_bytes", 10, 0, {0x23, 0xF1}, -123},
        {"df11_bcd_three_bytes", 11, 0, {0x56, 0x34, 0x12, 0x99}, 123456},
        {"df12_bcd_four_bytes", 12, 0, {0x78, 0x56, 0x34, 0x12}, 12345678},
        {"df14_bcd_six_bytes", 14, 0, {0x12, 0x90, 0x78, 0x56, 0x34, 0x12}, 123456789012.0L},
        {"df13_positive_bcd_lvar", 13, 0xC3, {0x56, 0x34, 0x12}, 123456},
        {"df13_negative_bcd_lvar", 13, 0xD2, {0x34, 0x12}, -1234},
        {"df13_positive_bcd_beyond_c9_is_zero", 13, 0xCA, {0x11, 0x11}, 0},
        {"df13_binary_lvar_is_zero", 13, 0xE2, {0x34, 0x12}, 0},
        {"df13_ascii_lvar_is_zero", 13, 0x02, {0x31, 0x32}, 0},
        {"df0_no_data", 0, 0, {0x12}, 0},
        {"df8_selection", 8, 0, {0x12}, 0},
        {"df15_special", 15, 0, {0x12}, 0},
    };
    for (const auto &c : cases) {
        Load_Record(record, c.data);
        EXPECT_EQ(Raw_Value(record, c.data_field, c.lvar), c.expected) << c.name;
    }
}

// ---- date/time texts ----

struct DateCase {
    const char *name;
    uint8_t data_field;
    Bytes data;
    const char *expected;
};

// The data field picks the layout. The year is split: in FF 1C the top three bits of FF give 7 and
// the high nibble of 1C gives 1 * 8, so 15. The weekday is read from the top three bits of the
// hour byte and not worked out from the date, which is why 01/01/18 appears both as Monday (2C)
// and as Wednesday (6C).
TEST_F(Values, DateTimeTextsInFixedDayMonthYearOrder) {
    const DateCase cases[] = {
        {"g_year_from_both_bytes", 2, {0xFF, 0x1C}, "31/12/15"},
        {"g_year_zero", 2, {0x1F, 0x0C}, "31/12/00"},
        {"g_largest_year_no_century", 2, {0xE1, 0xF1}, "01/01/127"},
        {"f_date_then_hour_minute", 4, {0x1E, 0x0C, 0x41, 0x21}, "01/01/18 12:30"},
        {"f_ignores_invalid_and_summer_time_flags", 4, {0x9E, 0x8C, 0x41, 0x21}, "01/01/18 12:30"},
        {"j_hour_minute_second", 3, {0x05, 0x1E, 0x0C}, "12:30:05"},
        {"i_weekday_zero_has_no_name", 6, {0x05, 0x1E, 0x0C, 0x41, 0x21, 0x00}, "01/01/18 12:30:05"},
        {"i_weekday_one_monday", 6, {0x05, 0x1E, 0x2C, 0x41, 0x21, 0x00}, "Monday 01/01/18 12:30:05"},
        {"i_weekday_three_wednesday", 6, {0x05, 0x1E, 0x6C, 0x41, 0x21}, "Wednesday 01/01/18 12:30:05"},
        {"i_weekday_seven_sunday", 6, {0x3B, 0x3B, 0xF7, 0xDF, 0x2C}, "Sunday 31/12/22 23:59:59"},
        {"no_type_for_data_field_5", 5, {0x1E, 0x0C, 0x41, 0x21}, ""},
        {"no_type_for_data_field_12", 12, {0x1E, 0x0C, 0x41, 0x21}, ""},
    };
    for (const auto &c : cases) {
        Load_Record(record, c.data);
        EXPECT_EQ(Date_Time_Text(record, c.data_field), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace korvex::testing
