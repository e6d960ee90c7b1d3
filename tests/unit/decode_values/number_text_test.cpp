// The number text: 15 significant digits, plain or scientific by exponent, INF/NAN, and
// the host's decimal separator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "value_test_support.h"

namespace korvex::testing {
namespace {

struct NumberCase {
    const char *name;
    long double value;
    const char *point;  // with '.' as decimal separator
    const char *comma;  // with ','
};

const NumberCase kNumberCases[] = {
    {"whole_number", 1234, "1234", "1234"},
    {"fraction", 12.3456L, "12.3456", "12,3456"},
    {"smallest_plain_exponent", 0.001L, "0.001", "0,001"},
    {"plain_down_to_e_minus_3", 0.00012345L, "0.00012345", "0,00012345"},
    {"below_e_minus_3_is_scientific", 0.00001L, "1E-5", "1E-5"},
    {"scientific_with_fraction_digits", 1.5e-7L, "1.5E-7", "1,5E-7"},
    {"fifteen_digit_integer_is_plain", 999999999999999.0L, "999999999999999", "999999999999999"},
    {"trailing_zero_digits_plain", 150000000000000.0L, "150000000000000", "150000000000000"},
    {"ten_to_fifteen_is_scientific", 1e15L, "1E15", "1E15"},
    {"large_with_fraction_digit", 1.5e20L, "1.5E20", "1,5E20"},
    {"sixteen_digits_round_to_fifteen", 1234567890123456.0L, "1.23456789012346E15", "1,23456789012346E15"},
    {"rounding_carries_into_the_exponent", 999999999999999.99L, "1E15", "1E15"},
    {"rounding_carries_to_one", 0.99999999999999999L, "1", "1"},
    {"repeating_fraction_rounds", 2.0L / 3.0L, "0.666666666666667", "0,666666666666667"},
    {"negative_fraction", -0.5L, "-0.5", "-0,5"},
    {"negative_scientific", -1.5e20L, "-1.5E20", "-1,5E20"},
    {"negative_integer", -1, "-1", "-1"},
    {"smallest_64_bit_integer", -9223372036854775807.0L - 1, "-9.22337203685478E18", "-9,22337203685478E18"},
    {"four_digit_exponent", 1e4000L, "1E4000", "1E4000"},
    {"zero", 0, "0", "0"},
    {"negative_zero_is_zero", -0.0L, "0", "0"},
    {"infinity", std::numeric_limits<long double>::infinity(), "INF", "INF"},
    {"negative_infinity", -std::numeric_limits<long double>::infinity(), "-INF", "-INF"},
    {"not_a_number", std::numeric_limits<long double>::quiet_NaN(), "NAN", "NAN"},
    {"negative_not_a_number", -std::numeric_limits<long double>::quiet_NaN(), "-NAN", "-NAN"},
};

TEST(NumberText, FifteenDigitsWithEitherSeparator) {
    TDecoder point;
    Configure(point, '.');
    TDecoder comma;
    Configure(comma, ',');
    for (const auto &c : kNumberCases) {
        EXPECT_EQ(point.Number_Text(c.value), c.point) << c.name;
        EXPECT_EQ(comma.Number_Text(c.value), c.comma) << c.name;
    }
}

TEST(NumberText, ScaledWholeNumbersComeOutExact) {
    // 10^-e is not exact in binary; the 15-digit rounding must hide that for every
    // scaling a table can produce.
    TDecoder decoder;
    Configure(decoder);
    const long double inverse[] = {1.0L / 10, 1.0L / 100, 1.0L / 1000, 1.0L / 1e6L, 1.0L / 1e9L, 1.0L / 1e12L};
    const char *expected[] = {"123.4", "12.34", "1.234", "0.001234", "1.234E-6", "1.234E-9"};
    for (size_t k = 0; k < std::size(inverse); ++k) EXPECT_EQ(decoder.Number_Text(1234 * inverse[k]), expected[k]) << k;
}

// The text must stand for the correctly rounded 15 digits of the value, which the C
// library's "%.14Le" gives: reading the text back and formatting both the same way must
// agree. Covers the integer-arithmetic path and the formatting fallback alike.
TEST(NumberText, DigitsAreTheCorrectlyRoundedFifteen) {
    TDecoder decoder;
    Configure(decoder);
    auto check = [&](long double v) {
        const Text text = decoder.Number_Text(v);
        const long double parsed = std::strtold(text.c_str(), nullptr);
        char original[64], back[64];
        std::snprintf(original, sizeof original, "%.14Le", v);
        std::snprintf(back, sizeof back, "%.14Le", parsed);
        return std::string(original) == back ? ::testing::AssertionSuccess()
                                             : ::testing::AssertionFailure() << original << " written " << text;
    };
    std::mt19937_64 random(20240305);
    for (int k = 0; k < 100000; ++k) {  // every binary magnitude from 2^-70 to 2^70
        const long double v = std::ldexp(static_cast<long double>(random() | (uint64_t{1} << 63)),
                                         static_cast<int>(random() % 141) - 70 - 64);
        ASSERT_TRUE(check(v));
        ASSERT_TRUE(check(-v));
    }
    const long double inverse[] = {1.0L / 10,   1.0L / 100,  1.0L / 1000, 1.0L / 1e4L,
                                   1.0L / 1e6L, 1.0L / 1e9L, 1.0L / 1e12L};
    for (int k = 0; k < 20000; ++k) {  // whole numbers scaled down, as meters send them
        const long double whole = static_cast<long double>(random() % 100000000000000000ULL);
        for (long double f : inverse) ASSERT_TRUE(check(whole * f));
    }
    for (int k = 0; k < 20000; ++k) {  // exact ties at the 16th digit
        const uint64_t n = 100000000000000ULL + random() % 900000000000000ULL;
        ASSERT_TRUE(check(static_cast<long double>(n) + 0.5L));
        ASSERT_TRUE(check(static_cast<long double>(n / 10) + 0.25L));
        ASSERT_TRUE(check(static_cast<long double>(n / 10) + 0.75L));
    }
}

// A whole number scaled by powers of ten, as the value decoder scales it step by step, has
// the same text from its digits and decimal exponent as from the long double.
TEST(NumberText, DecimalTextAgreesWithTheScaledLongDouble) {
    for (const char separator : {'.', ','}) {
        TDecoder decoder;
        Configure(decoder, separator);
        auto power = [](int e) {
            long double p = 1.0L;
            for (int k = 0; k < (e < 0 ? -e : e); ++k) p *= 10.0L;
            return e < 0 ? 1.0L / p : p;
        };
        // Scaling chains: a primary VIF alone, and one followed by a VIFE's own step.
        const std::vector<std::vector<int>> chains = {{0},    {-1},     {-2},         {-3},     {-6},     {-7},
                                                      {-9},   {1},      {3},          {7},      {-3, -6}, {-3, 3},
                                                      {2, 6}, {-9, -9}, {-9, -9, -9}, {9, 9, 9}};
        std::mt19937_64 random(20261231);
        auto check = [&](int64_t whole) {
            for (const auto &chain : chains) {
                long double value = static_cast<long double>(whole);
                int exponent = 0;
                for (int e : chain) {
                    value *= power(e);
                    exponent += e;
                }
                char decimal[TDecoder::Number_Text_Capacity], number[TDecoder::Number_Text_Capacity];
                const size_t length = decoder.Write_Decimal_Text(whole, exponent, decimal);
                const size_t expected = decoder.Write_Number_Text(value, number);
                ASSERT_EQ(std::string(decimal, length), std::string(number, expected)) << whole << " e" << exponent;
            }
        };
        for (int64_t whole : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{10}, int64_t{1000}, int64_t{-120},
                              int64_t{999999999999999}, int64_t{-999999999999999}, int64_t{100000000000000}})
            check(whole);
        for (int k = 0; k < 20000; ++k) {
            const uint64_t digits = random() % 16;  // 1 .. 15 digits
            uint64_t limit = 1;
            for (uint64_t d = 0; d <= digits && limit < 1000000000000000ULL; ++d) limit *= 10;
            const auto whole = static_cast<int64_t>(random() % limit);
            check(whole);
            check(-whole);
        }
        char out[TDecoder::Number_Text_Capacity];
        EXPECT_EQ(decoder.Write_Decimal_Text(1000000000000000, 0, out), 0u);
        EXPECT_EQ(decoder.Write_Decimal_Text(12, 28, out), 0u);
        EXPECT_EQ(decoder.Write_Decimal_Text(12, -28, out), 0u);
    }
}

}  // namespace
}  // namespace korvex::testing
