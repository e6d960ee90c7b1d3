// Manufacturer letters and medium names.
#include <gtest/gtest.h>

#include "decode/decoder.h"

namespace korvex {
namespace {

struct ManufacturerCase {
    const char *rule;
    int32_t code;
    const char *letters;
};
void PrintTo(const ManufacturerCase &c, std::ostream *os) { *os << c.rule; }

const ManufacturerCase Manufacturer_Cases[] = {
    {"groups_1_2_2_give_ABB", 0x0442, "ABB"},
    {"groups_11_1_13_give_KAM", 0x2C2D, "KAM"},
    {"zero_groups_give_question_marks", 0x0000, "???"},
    {"bit_15_set_gives_no_letter_anywhere", 0xFFFF, "???"},
    {"last_group_zero_keeps_first_two_letters", 0x0440, "AB?"},
    {"first_group_26_is_Z_groups_27_to_31_are_not_letters", 0x6BFF, "Z??"},
    {"first_group_above_26_is_no_letter", 0x6C21, "?AA"},
    {"largest_plain_code_ZZZ", 0x6B5A, "ZZZ"},
};

class ManufacturerLetters : public ::testing::TestWithParam<ManufacturerCase> {};

TEST_P(ManufacturerLetters, Trova_Man_Gives_Three_Characters) {
    TDecoder decoder;
    EXPECT_EQ(Trova_Man(GetParam().code), GetParam().letters);
}

INSTANTIATE_TEST_SUITE_P(Codes, ManufacturerLetters, ::testing::ValuesIn(Manufacturer_Cases),
                         [](const auto &info) { return std::string(info.param.rule); });

TEST(ManufacturerLetter, OnlyCapitalLettersPassEverythingElseIsQuestionMark) {
    TDecoder decoder;
    for (int32_t code = -300; code < 300; ++code) {
        const Text expected = code >= 'A' && code <= 'Z' ? Text(1, static_cast<char>(code)) : Text("?");
        ASSERT_EQ(Manufacturer_Letter(code), expected) << code;
    }
}

TEST(MediumText, EveryByteHasItsNameOrOther) {
    const std::vector<std::pair<int, const char *>> named = {
        {0, "Other"},
        {1, "Oil"},
        {2, "Electricity"},
        {3, "Gas"},
        {4, "Heat (outlet)"},
        {5, "Steam"},
        {6, "Hot Water"},
        {7, "Water"},
        {8, "Heat Cost Allocator."},
        {9, "Compressed Air"},
        {10, "Cooling load meter (outlet)"},
        {11, "Cooling load meter (inlet)"},
        {12, "Heat (inlet) "},
        {13, "Heat/Cooling load meter"},
        {14, "Bus/System"},
        {15, "Unknown Medium"},
        {22, "Cold Water"},
        {23, "Dual Water"},
        {24, "Pressure"},
        {25, "A/D Converter"},
    };
    TDecoder decoder;
    for (int medium = 0; medium < 256; ++medium) {
        Text expected = "Other";
        for (const auto &[code, text] : named)
            if (code == medium) expected = text;
        ASSERT_EQ(Medium_Text(medium), expected) << medium;
    }
}

}  // namespace
}  // namespace korvex
