/*
 * Checks the text and register helpers behind the XML files, mostly by running tables of inputs
 * against expected results. Latin-1 text goes through Xml_Text to become UTF-8, and Is_Xml_Chars
 * then judges that output as well as hand-made byte sequences. The register tests cover the size
 * of a data field, its function code and a running 32-bit counter. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "xml/config_variable.h"
#include "xml/xml_text.h"

namespace korvex::xml {
namespace {

struct TextCase {
    const char *rule;
    // A std::string rather than a char pointer, so that a row can hold a NUL byte: "x\0y" is built
    // with an explicit length of 3.
    std::string latin1;
    std::string utf8;
};

// A control byte b becomes U+2400 + b, so 0x1B gives U+241B, bytes E2 90 9B. Tab, LF, CR and 0x7F
// stay as they are, and bytes from 0x80 up take two bytes.
TEST(XmlText, Latin1ToUtf8WithControlPictures) {
    // The degree sign literals are split before the C because C is a hex digit and would otherwise
    // extend the \x escape.
    const TextCase cases[] = {
        {"ascii_unchanged", "Energy Wh <&>\"'", "Energy Wh <&>\"'"},
        {"degree_sign_two_bytes",
         "Flow Temperature \xB0"
         "C",
         "Flow Temperature \xC2\xB0"
         "C"},
        {"top_of_latin1", "\xFF\x80\xA0", "\xC3\xBF\xC2\x80\xC2\xA0"},
        {"tab_lf_cr_kept", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"nul_is_symbol_for_null", std::string("x\0y", 3), "x\xE2\x90\x80y"},
        {"soh_is_u2401", "\x01", "\xE2\x90\x81"},
        {"vt_ff_are_pictures", "\x0B\x0C", "\xE2\x90\x8B\xE2\x90\x8C"},
        {"esc_is_u241b", "\x1B", "\xE2\x90\x9B"},
        {"us_is_u241f", "\x1F", "\xE2\x90\x9F"},
        {"del_is_a_legal_char", "\x7F", "\x7F"},
        {"empty", "", ""},
    };
    for (const TextCase &c : cases) {
        EXPECT_EQ(Xml_Text(c.latin1), c.utf8) << c.rule;
        EXPECT_TRUE(Is_Xml_Chars(Xml_Text(c.latin1))) << c.rule;
    }
}

TEST(XmlText, EveryByteBecomesAnXmlCharacter) {
    // Where char is signed, bytes from 128 up arrive negative, so the conversion has to treat them
    // as unsigned.
    for (int b = 0; b < 256; ++b) EXPECT_TRUE(Is_Xml_Chars(Xml_Text(std::string(1, static_cast<char>(b))))) << b;
}

TEST(XmlText, Numbers) {
    EXPECT_EQ(Dec(0), "0");
    EXPECT_EQ(Dec(65535), "65535");
    EXPECT_EQ(Dec(-2147483648LL), "-2147483648");
    // Narrowed to 32 bits, this value would print as -1.
    EXPECT_EQ(Dec(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(Hex8(0x00012345u), "00012345");
    EXPECT_EQ(Hex8(0x89ABCDEFu), "89ABCDEF");
    EXPECT_EQ(Hex8(0), "00000000");
    EXPECT_EQ(Dollar_Hex2(0x0F), "$0F");
    EXPECT_EQ(Dollar_Hex2(0xFD), "$FD");
    EXPECT_EQ(Dollar_Hex2(0x00), "$00");
}

// Both broken UTF-8 and well-formed code points that XML excludes must fail: F4 90 80 80 would
// decode to 0x110000, one past the last code point.
TEST(XmlText, XmlCharacterCheck) {
    const struct {
        const char *rule;
        std::string utf8;
        bool ok;
    } cases[] = {
        {"plain", "abc", true},
        {"tab_lf_cr", "\t\n\r", true},
        {"control_char", "a\x01", false},
        {"nul", std::string("\0", 1), false},
        {"truncated_sequence", "\xC3", false},
        {"lone_continuation", "\x80", false},
        {"overlong_slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"fffe_not_a_char", "\xEF\xBF\xBE", false},
        {"fffd_is_a_char", "\xEF\xBF\xBD", true},
        {"four_byte", "\xF0\x9F\x98\x80", true},
        {"beyond_10ffff", "\xF4\x90\x80\x80", false},
    };
    for (const auto &c : cases) EXPECT_EQ(Is_Xml_Chars(c.utf8), c.ok) << c.rule;
}

// A hyphen or digit is accepted inside a name but not first. C3 97 is U+00D7, a gap among the
// Latin-1 letters.
TEST(XmlText, XmlNameCheck) {
    const struct {
        const char *rule;
        std::string name;
        bool ok;
    } cases[] = {
        {"fixed_name", "SCAN_M-Bus_Wired", true},
        {"digit_after_start", "wMBus_Key_16", true},
        {"empty", "", false},
        {"digit_first", "1a", false},
        {"hyphen_first", "-a", false},
        {"blank_inside", "a b", false},
        {"latin_letter", "Caf\xC3\xA9", true},
        {"times_sign", "a\xC3\x97", false},
    };
    for (const auto &c : cases) EXPECT_EQ(Is_Xml_Name(c.name), c.ok) << c.rule;
}

// ---- register arithmetic of the configuration files ----------------------------------------

TEST(ConfigRegisters, DataSizeCodePerDataField) {
    const struct {
        uint8_t dimension;
        int32_t dim, registers;
    } cases[] = {
        {0, 255, 0}, {1, 0, 1}, {2, 1, 1},  {3, 4, 2},  {4, 2, 2},  {5, 6, 2},  {6, 5, 3},    {7, 3, 4},
        {8, 255, 0}, {9, 0, 1}, {10, 1, 1}, {11, 4, 2}, {12, 2, 2}, {14, 5, 3}, {15, 255, 0}, {200, 255, 0},
    };
    for (const auto &c : cases) {
        // The length 6 must not influence these rows; only code 13, tested separately, depends on
        // it.
        const TDataSize s = Data_Size(c.dimension, 6);
        // The cast makes a failure print a number, since a uint8_t streams as a character.
        EXPECT_EQ(s.Dim, c.dim) << int(c.dimension);
        EXPECT_EQ(s.Registers, c.registers) << int(c.dimension);
    }
}

TEST(ConfigRegisters, VariableLengthRoundsHalfToEven) {
    // (nbyte + 1) / 2 to the nearest integer, halves to the even neighbour.
    const int32_t expected[] = {0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6};
    // For example, 4 bytes give 2.5 and round down to 2, while 6 give 3.5 and round up to 4.
    for (int32_t nbyte = 0; nbyte <= 10; ++nbyte) {
        EXPECT_EQ(Variable_Length_Registers(nbyte), expected[nbyte]) << nbyte;
        const TDataSize s = Data_Size(13, nbyte);
        EXPECT_EQ(s.Dim, 7);
        EXPECT_EQ(s.Registers, expected[nbyte]) << nbyte;
    }
}

TEST(ConfigRegisters, FunctionFieldRecoding) {
    // The gateway numbers maximum and minimum the other way round.
    const int32_t expected[] = {0, 2, 1, 3};
    for (uint16_t f = 0; f < 4; ++f) EXPECT_EQ(Fun_Field_Code(f), expected[f]) << f;
}

TEST(ConfigRegisters, CounterWrapsLikeA32BitInteger) {
    TRegisterCounter r(2147483647);
    // 2147483647 + 2 is 2147483649, and taking off 2^32 leaves -2147483647. Plain signed addition
    // would overflow, which is undefined in C++.
    r.Advance(2);
    EXPECT_EQ(r.Value(), -2147483647);
}

}  // namespace
}  // namespace korvex::xml
