#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/text_conversion.h"

using namespace korvex::iface;

namespace {

struct Utf8Case {
    const char *name;
    std::u16string in;
    std::string out;
};

TEST(TextConversion, Utf16ToUtf8) {
    const std::vector<Utf8Case> cases = {
        {"ascii_path", u"/tmp/scan.xml", "/tmp/scan.xml"},
        {"latin1_degree_two_bytes", u"\u00B0C",
         "\xC2\xB0"
         "C"},
        {"bmp_three_bytes", u"\u20AC", "\xE2\x82\xAC"},
        {"surrogate_pair_four_bytes", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone_high_surrogate_replaced", std::u16string{char16_t(0xD800), u'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"lone_low_surrogate_replaced", std::u16string{char16_t(0xDC00), u'a'},
         "\xEF\xBF\xBD"
         "a"},
        {"high_surrogate_at_end_replaced", std::u16string{u'a', char16_t(0xDBFF)}, "a\xEF\xBF\xBD"},
        {"empty", u"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(Utf16_To_Utf8(c.in.c_str()), c.out) << c.name;
    EXPECT_EQ(Utf16_To_Utf8(nullptr), "") << "a null pointer is the empty text";
}

struct KeyCase {
    const char *name;
    std::u16string text;
    TKeyText result;
};

TEST(TextConversion, KeyTextRules) {
    const std::u16string good = u"000102030405060708090A0B0C0D0E0F";
    std::u16string small_a = good;
    small_a[21] = u'a';
    std::u16string letter_g = good;
    letter_g[0] = u'G';
    std::u16string arabic_digit = good;
    arabic_digit[5] = char16_t(0x0661);
    const std::vector<KeyCase> cases = {
        {"thirty_two_capital_hex_digits", good, TKeyText::Ok},
        {"thirty_one_characters", good.substr(0, 31), TKeyText::Wrong_Length},
        {"thirty_three_characters", good + u"0", TKeyText::Wrong_Length},
        {"empty", u"", TKeyText::Wrong_Length},
        {"small_letter_refused", small_a, TKeyText::Not_Hex},
        {"letter_g_refused", letter_g, TKeyText::Not_Hex},
        {"non_ascii_digit_refused", arabic_digit, TKeyText::Not_Hex},
        {"length_checked_before_digits", letter_g.substr(0, 31), TKeyText::Wrong_Length},
    };
    for (const auto &c : cases) {
        uint8_t key[16];
        std::memset(key, 0xEE, sizeof key);
        EXPECT_EQ(Parse_Key_Text(c.text.c_str(), key), c.result) << c.name;
        if (c.result != TKeyText::Ok) {
            for (uint8_t b : key) EXPECT_EQ(b, 0xEE) << c.name << ": a refused text writes no key byte";
        }
    }
    uint8_t key[16] = {};
    EXPECT_EQ(Parse_Key_Text(nullptr, key), TKeyText::Wrong_Length) << "a null pointer is the empty text";
}

TEST(TextConversion, KeyBytesHighNibbleFirst) {
    uint8_t key[16] = {};
    ASSERT_EQ(Parse_Key_Text(u"0A1B2C3D4E5F60718293A4B5C6D7E8F9", key), TKeyText::Ok);
    const uint8_t expected[16] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71,
                                  0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9};
    EXPECT_EQ(std::memcmp(key, expected, 16), 0);
}

TEST(TextConversion, KeyTextReadNoFurtherThanNeeded) {
    // 33 characters and no terminator within reach: the parser stops counting at 33.
    char16_t text[33];
    for (char16_t &c : text) c = u'0';
    uint8_t key[16] = {};
    EXPECT_EQ(Parse_Key_Text(text, key), TKeyText::Wrong_Length);
}

struct HexCase {
    const char *name;
    std::string text;
    bool ok;
    uint32_t value;
};

TEST(TextConversion, SecondaryAddressAsHexNumber) {
    const std::vector<HexCase> cases = {
        {"bcd_digits_as_hex", "12345678", true, 0x12345678u},
        {"two_digits", "07", true, 7},
        {"top_bit_set", "99999999", true, 0x99999999u},
        {"lower_case", "abcdef", true, 0xABCDEFu},
        {"leading_zeros_beyond_eight", "000000012345678", true, 0x12345678u},
        {"empty_is_not_a_number", "", false, 0},
        {"blank_inside", "12 34", false, 0},
        {"nine_significant_digits", "123456789", false, 0},
        {"prefix_not_taken", "$12", false, 0},
    };
    for (const auto &c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(Parse_Hex32(c.text, v), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.name;
        }
    }
}

}  // namespace
