// The variable data block parser, one table of blocks per rule.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "decode/data_field_coding.h"
#include "decode_test_support.h"

namespace korvex {
namespace {

using parser_testing::Bytes;
using parser_testing::Decode_Block;
using parser_testing::Hex;

// Turns short blocks written as hex text into records and compares their fields with expected
// values. Rules that vary only in their input sit in tables: a row's rule text becomes its test
// name through Rule_Name, and GetParam hands the row to the test. Decode_Block serves checks that
// need one call on a whole block. Tests that append, refill or cut a block short configure a
// TDecoder themselves and pass the index of the last byte, not a length. Repeat ends each item
// with a blank, so its result joins directly to more hex text.
std::string Repeat(const std::string &byte, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += byte + " ";
    return text;
}

// GoogleTest allows only letters, digits and underscores in these names and wants each name once
// per suite, so rule texts must keep to that.
template <class Case>
std::string Rule_Name(const ::testing::TestParamInfo<Case> &info) {
    return info.param.rule;
}

// ---- the worked example: every field of one record -------------------------------------

TEST(DataBlockParser, ThirtyTwoBitVolumeRecordFillsEveryField) {
    // DIF 04 is a 32-bit integer and VIF 13 a volume in steps of 0.001 m3. The bytes 78 56 34 12
    // are 0x12345678 = 305419896 with the low byte first, which scales to 305419.896.
    const auto result = Decode_Block(Hex("04 13 78 56 34 12"));
    EXPECT_TRUE(result.complete);
    ASSERT_EQ(result.list.size(), 1u);
    const TVariable_MBus &var = *result.list[0];
    EXPECT_EQ(var.DIF, "$04");
    EXPECT_EQ(var.dimension, 4);
    EXPECT_EQ(var.nbyte, 4);
    EXPECT_EQ(var.descdim, "32 Bit Integer");
    EXPECT_EQ(var.DataFieldStr, "32 Bit Integer");
    EXPECT_FALSE(var.Is_BCD);
    EXPECT_EQ(var.VIF, 0x13);
    // Equal to VIF because this is a primary code; behind FD and FB the value comes from the byte
    // after the VIF.
    EXPECT_EQ(var.vifvalue, 0x13);
    EXPECT_EQ(var.casovif, 0);
    EXPECT_EQ(var.totdati, "78563412");
    EXPECT_EQ(var.dato_A, 305419896);
    EXPECT_EQ(var.dato_B, 0);
    EXPECT_EQ(var.function_fild, 0);
    EXPECT_EQ(var.FunctionFieldStr, "Istantaneous value");
    EXPECT_EQ(var.storage_number, 0);
    EXPECT_EQ(var.tarif, 0);
    EXPECT_EQ(var.device, 0);
    EXPECT_EQ(var.numdife, 0);
    EXPECT_EQ(var.numvife, 0);
    EXPECT_EQ(var.PrinVIFE, 0);
    EXPECT_EQ(var.DIFE, "");
    EXPECT_EQ(var.VIFE, "");
    EXPECT_EQ(var.VIF_ASCII, "");
    // The block carries no date. This text and the time below are the decoder's own stamp, so they
    // can be pinned only while the test set-up gives a constant date and time.
    EXPECT_EQ(var.datagiorno, "03/14/26");
    EXPECT_EQ(var.tempo, "09:26:53");
    EXPECT_TRUE(var.Real_Wireless_Var);
    EXPECT_TRUE(var.Enable);
    EXPECT_FALSE(var.errata);
    EXPECT_EQ(var.sterror, "");
    // Fields no part of the decoder fills keep their creation values.
    EXPECT_EQ(var.scale, 0);
    EXPECT_EQ(var.numdato, 0);
    EXPECT_EQ(var.Description, "");
    EXPECT_EQ(var.icon, "");
    EXPECT_EQ(var.Node, nullptr);
    // The value decoder ran on the record.
    EXPECT_EQ(var.Desc_Type_Data, "Volume m3");
    EXPECT_EQ(var.ValueStr, "305419.896");
    EXPECT_EQ(var.type_data, 2);
}

TEST(VariableRecord, CreationValues) {
    const TVariable_MBus var;
    // 0 is a real code, as a block with FB 00 shows, so -1 stands for a record without one.
    EXPECT_EQ(var.vifvalue, -1);
    EXPECT_TRUE(var.Enable);
    EXPECT_FALSE(var.errata);
    // A decoded record has this flag set. An idle-filler entry keeps the creation value, which is
    // how the two are told apart.
    EXPECT_FALSE(var.Real_Wireless_Var);
    EXPECT_FALSE(var.Is_BCD);
    EXPECT_EQ(var.type_data, 0);
    EXPECT_EQ(var.casovif, 0);
    EXPECT_EQ(var.nbyte, 0);
    EXPECT_EQ(var.storage_number, 0);
    EXPECT_TRUE(var.DIF.empty() && var.DIFE.empty() && var.VIFE.empty() && var.totdati.empty() && var.sterror.empty());
    EXPECT_EQ(var.Node, nullptr);
    const TSlave_MBus slave;
    EXPECT_EQ(slave.Primary_Addresss, 0);
    EXPECT_TRUE(slave.Secondary_Addresss.empty() && slave.descManufacture.empty() && slave.descmedium.empty());
    EXPECT_TRUE(slave.List_Var.empty());
    EXPECT_EQ(slave.Node, nullptr);
}

// ---- data field codings (both wordings, byte count, BCD flag) --------------------------

struct DataFieldCase {
    const char *rule;
    const char *block;
    // DataFieldStr and descdim describe the same coding in different words and must not be
    // swapped: three bytes of variable-length BCD are "6 digits" in the first and "3 *2 digits" in
    // the second.
    const char *first_wording;
    const char *second_wording;
    // Data bytes only. The LVAR byte is not counted, so 0D 13 05 with five characters gives 5.
    int32_t nbyte;
    // True for the BCD codings of fixed length; the variable-length BCD rows expect false.
    bool bcd;
    const char *totdati;
};
// GoogleTest finds PrintTo by argument-dependent lookup. Without it a failure would show the row
// as raw bytes.
void PrintTo(const DataFieldCase &c, std::ostream *os) { *os << c.rule; }

// For a variable-length field the LVAR byte gives both the kind and the length. 05 is five
// characters, C3 is C3 - C0 = 3 bytes or 6 digits, and FA is FA - F0 = 10 bytes. FB lies just past
// the floating-point range and takes no bytes.
const DataFieldCase Data_Field_Cases[] = {
    {"df0_no_data", "00 13", "", "No data", 0, false, ""},
    {"df1_8_bit", "01 13 7F", "8 Bit Integer", "8 Bit Integer", 1, false, "7F"},
    {"df2_16_bit", "02 13 01 02", "16 Bit Integer", "16 Bit Integer", 2, false, "0102"},
    {"df3_24_bit", "03 13 01 02 03", "24 Bit Integer", "24 Bit Integer", 3, false, "010203"},
    {"df4_32_bit", "04 13 01 02 03 04", "32 Bit Integer", "32 Bit Integer", 4, false, "01020304"},
    {"df5_real", "05 13 00 00 80 3F", "32 Bit Real", "32 Bit real", 4, false, "0000803F"},
    {"df6_48_bit", "06 13 01 02 03 04 05 06", "48 Bit Integer", "48 Bit Integer", 6, false, "010203040506"},
    {"df7_64_bit", "07 13 01 02 03 04 05 06 07 08", "64 Bit Integer", "64 Bit Integer", 8, false, "0102030405060708"},
    {"df9_2_digit_bcd", "09 13 12", "2 Digit BCD", "2 digit BCD", 1, true, "12"},
    {"df10_4_digit_bcd", "0A 13 34 12", "4 Digit BCD", "4 digit BCD", 2, true, "3412"},
    {"df11_6_digit_bcd", "0B 13 56 34 12", "6 Digit BCD", "6 digit BCD", 3, true, "563412"},
    {"df12_8_digit_bcd", "0C 13 78 56 34 12", "8 Digit BCD", "8 digit BCD", 4, true, "78563412"},
    {"df14_12_digit_bcd", "0E 13 01 02 03 04 05 06", "12 Digit BCD", "12 digit BCD", 6, true, "010203040506"},
    {"lvar_ascii_has_no_blank_before_characters", "0D 13 05 41 42 43 44 45",
     "Variable Length - ASCII String with 5characters", "Variable length: ASCII string with 5 characters", 5, false,
     "4142434445"},
    {"lvar_ascii_empty", "0D 13 00", "Variable Length - ASCII String with 0characters",
     "Variable length: ASCII string with 0 characters", 0, false, ""},
    {"lvar_positive_bcd_counts_digits_and_pairs", "0D 13 C3 01 02 03",
     "Variable Length - Positive BCD Number with 6 digits", "Variable length: Positive BCD number with 3 *2 digits", 3,
     false, "010203"},
    {"lvar_negative_bcd", "0D 13 D2 01 02", "Variable Length - Negative BCD Number with 4 digits",
     "Variable length: Negative BCD number with 2 *2 digits", 2, false, "0102"},
    {"lvar_binary", "0D 13 E4 01 02 03 04", "Variable Length - Binary Number with 4 Bytes",
     "Variable length: Binary number with 4 bytes", 4, false, "01020304"},
    {"lvar_floating_point", "0D 13 F2 01 02", "Variable Length - Floating Point Number with 2 Bytes",
     "Variable length: Floating Point number with 2 bytes", 2, false, "0102"},
    {"lvar_floating_point_longest", "0D 13 FA 01 02 03 04 05 06 07 08 09 0A",
     "Variable Length - Floating Point Number with 10 Bytes", "Variable length: Floating Point number with 10 bytes",
     10, false, "0102030405060708090A"},
    {"lvar_reserved_reads_no_bytes", "0D 13 FB", "Variable Length - Reserved", "Variable length: Reserved", 0, false,
     ""},
};

class DataFieldCoding : public ::testing::TestWithParam<DataFieldCase> {};

TEST_P(DataFieldCoding, WordingsLengthAndBcdFlag) {
    const DataFieldCase &c = GetParam();
    const auto result = Decode_Block(Hex(c.block));
    ASSERT_EQ(result.list.size(), 1u);
    const TVariable_MBus &var = *result.list[0];
    EXPECT_EQ(var.DataFieldStr, c.first_wording);
    EXPECT_EQ(var.descdim, c.second_wording);
    EXPECT_EQ(var.nbyte, c.nbyte);
    EXPECT_EQ(var.Is_BCD, c.bcd);
    EXPECT_EQ(var.totdati, c.totdati);
    // Takes the expected code from the block itself: the low four bits of the DIF, so 0D gives 13.
    EXPECT_EQ(var.dimension, Hex(c.block)[0] & 0x0F);
}

INSTANTIATE_TEST_SUITE_P(Rules, DataFieldCoding, ::testing::ValuesIn(Data_Field_Cases), Rule_Name<DataFieldCase>);

// LVAR FF tells no length, so the record ends right after it and 01 is read as the next DIF. The
// marked record stays in the list, so the one after it is at index 1 and not 0.
TEST(DataBlockParser, ReservedLvarMarksTheRecordAndDecodingGoesOn) {
    const auto result = Decode_Block(Hex("0D 13 FF 01 13 05"));
    ASSERT_EQ(result.list.size(), 2u);
    EXPECT_TRUE(result.list[0]->errata);
    EXPECT_EQ(result.list[0]->sterror, "Non analizabile");
    EXPECT_EQ(result.list[0]->totdati, "");
    EXPECT_FALSE(result.list[1]->errata);
    EXPECT_EQ(result.list[1]->totdati, "05");
}

// ---- storage number, tariff and subunit from DIF and DIFEs ------------------------------

struct StorageCase {
    const char *rule;
    const char *block;
    // 64 bits wide, because ten DIFEs supply 40 bits above the one in the DIF.
    int64_t storage;
    uint16_t tariff;
    uint16_t subunit;
    // Counts bytes, not set bits: a DIFE of 00 changes no number but still gives 1.
    int32_t numdife;
    const char *dife_text;
};
void PrintTo(const StorageCase &c, std::ostream *os) { *os << c.rule; }

// Nine bytes with bit 7 set and a tenth without it, so the chain ends exactly at the longest
// length accepted.
const std::string Ten_Full_Difes = Repeat("FF", 9) + "7F";

// The DIF gives the lowest storage bit. Each DIFE then adds four storage bits, two tariff bits and
// one subunit bit above those before it. C4 01 gives storage 1 + 1 * 2 = 3, and B0 20 gives tariff
// 3 + 2 * 4 = 11. C0 40 gives subunit 1 + 2 = 3, while 80 40 gives 2, since the zero bit of the
// first DIFE keeps its place.
const StorageCase Storage_Cases[] = {
    {"no_dife_no_storage_bit", "04 13 00 00 00 00", 0, 0, 0, 0, ""},
    {"no_dife_storage_is_dif_bit_6", "44 13 00 00 00 00", 1, 0, 0, 0, ""},
    {"dife_tariff_bits_4_and_5", "84 10 13 00 00 00 00", 0, 1, 0, 1, "$10 "},
    {"dife_storage_nibble_above_dif_bit", "C4 01 13 00 00 00 00", 3, 0, 0, 1, "$01 "},
    {"dife_subunit_bit_6", "84 40 13 00 00 00 00", 0, 0, 1, 1, "$40 "},
    {"second_dife_is_more_significant_storage", "84 8F 0F 6D 00 00 00 00", 510, 0, 0, 2, "$8F $0F "},
    {"second_dife_is_more_significant_tariff", "84 B0 20 13 00 00 00 00", 0, 11, 0, 2, "$B0 $20 "},
    {"second_dife_is_more_significant_subunit", "84 C0 40 13 00 00 00 00", 0, 0, 3, 2, "$C0 $40 "},
    {"second_dife_alone_carries_the_subunit", "84 80 40 13 00 00 00 00", 0, 0, 2, 2, "$80 $40 "},
    {"dife_zero_is_counted", "84 00 13 00 00 00 00", 0, 0, 0, 1, "$00 "},
};

class StorageTariffSubunit : public ::testing::TestWithParam<StorageCase> {};

TEST_P(StorageTariffSubunit, AssembledFromTheDifeChain) {
    const StorageCase &c = GetParam();
    const auto result = Decode_Block(Hex(c.block));
    ASSERT_EQ(result.list.size(), 1u);
    const TVariable_MBus &var = *result.list[0];
    EXPECT_EQ(var.storage_number, c.storage);
    EXPECT_EQ(var.tarif, c.tariff);
    EXPECT_EQ(var.device, c.subunit);
    EXPECT_EQ(var.numdife, c.numdife);
    EXPECT_EQ(var.DIFE, c.dife_text);
}

INSTANTIATE_TEST_SUITE_P(Rules, StorageTariffSubunit, ::testing::ValuesIn(Storage_Cases), Rule_Name<StorageCase>);

TEST(DataBlockParser, TenDifesAssembleAt64BitsAndKeepTheLow16BitsOfTariff) {
    // The nibble of the tenth DIFE lands at bit 1 + 9 * 4 = 37, beyond a 32-bit number, so storage
    // has to be assembled in 64 bits.
    const auto result = Decode_Block(Hex("C4 " + Ten_Full_Difes + " 13 01 00 00 00"));
    ASSERT_EQ(result.list.size(), 1u);
    const TVariable_MBus &var = *result.list[0];
    EXPECT_EQ(var.storage_number, (int64_t{1} << 41) - 1);  // 40 nibble bits and the DIF bit
    EXPECT_EQ(var.tarif, 0xFFFF);                           // 20 tariff bits, the low 16 stored
    // One bit from each of the ten DIFEs, so ten ones.
    EXPECT_EQ(var.device, 0x3FF);
    EXPECT_EQ(var.numdife, 10);
    EXPECT_EQ(var.DIFE, Repeat("$FF", 9) + "$7F ");
    EXPECT_EQ(var.totdati, "01000000");
}

// ---- function field --------------------------------------------------------------------

TEST(DataBlockParser, FunctionFieldAndItsText) {
    // Bits 4 and 5 of the DIF select the function: 04, 14, 24 and 34 differ only there and give 0
    // to 3.
    const std::pair<const char *, const char *> cases[] = {
        {"04 13 00 00 00 00", "Istantaneous value"},
        {"14 13 00 00 00 00", "Maximum value"},
        {"24 13 00 00 00 00", "Minimum value"},
        {"34 13 00 00 00 00", "Value during error state"},
    };
    // Counts along with the rows, so their order is part of the expectation and a row put in
    // between would shift the numbers.
    uint16_t expected = 0;
    for (const auto &[block, text] : cases) {
        const auto result = Decode_Block(Hex(block));
        ASSERT_EQ(result.list.size(), 1u) << block;
        EXPECT_EQ(result.list[0]->function_fild, expected) << block;
        EXPECT_EQ(result.list[0]->FunctionFieldStr, text) << block;
        ++expected;
    }
}

// ---- VIF classes, VIFE chain, plain-text unit ------------------------------------------

struct VifCase {
    const char *rule;
    std::string block;
    uint8_t vif;
    // 0 is a primary code, 1 the table behind FD, 2 the table behind FB, 100 manufacturer specific
    // and 101 a unit sent as text. 7B and 7D have no extension byte to look up and stay in class 0
    // without a value code.
    uint8_t casovif;
    // -1 where the VIF yields no table code. Otherwise bit 7 is kept: FD 8E 3B gives 0x8E, not
    // 0x0E.
    int32_t vifvalue;
    // 0 means either no VIFE or a first VIFE of 00; numvife tells the two apart.
    int32_t first_vife;
    // The byte after FD or FB counts as a VIFE, so FD 0E has one and FD 8E 3B has two.
    int32_t numvife;
    std::string vife_text;
    std::string unit;
    const char *totdati;
};
void PrintTo(const VifCase &c, std::ostream *os) { *os << c.rule; }

// In a plain-text record the length and the unit stand between the VIF and its VIFEs. 02 FC 03 48
// 52 25 74 22 15 reads as a 16-bit field, three characters H R % turned into "%RH", VIFE 74 and
// data 2215. If the VIFEs were taken first, the length 03 would be read as one and the data would
// start in the wrong place.
const VifCase Vif_Cases[] = {
    {"primary_vif", "04 13 01 02 03 04", 0x13, 0, 0x13, 0, 0, "", "", "01020304"},
    {"primary_vif_with_extension_bit", "04 93 3B 01 02 03 04", 0x93, 0, 0x93, 0x3B, 1, "$3B ", "", "01020304"},
    {"vif_FD_first_extension_table", "0C FD 0E 01 02 03 04", 0xFD, 1, 0x0E, 0x0E, 1, "$0E ", "", "01020304"},
    {"vif_FD_value_code_keeps_bit_7", "0C FD 8E 3B 01 02 03 04", 0xFD, 1, 0x8E, 0x8E, 2, "$8E $3B ", "", "01020304"},
    {"vif_FB_second_extension_table", "04 FB 00 01 02 03 04", 0xFB, 2, 0x00, 0x00, 1, "$00 ", "", "01020304"},
    {"vif_7F_manufacturer_specific", "01 7F 05", 0x7F, 100, -1, 0, 0, "", "", "05"},
    {"vif_FF_manufacturer_specific_with_vifes", "01 FF 93 00 05", 0xFF, 100, -1, 0x93, 2, "$93 $00 ", "", "05"},
    {"vif_7B_without_extension_byte", "01 7B 05", 0x7B, 0, -1, 0, 0, "", "", "05"},
    {"vif_7D_without_extension_byte", "01 7D 05", 0x7D, 0, -1, 0, 0, "", "", "05"},
    {"vif_7A_is_still_primary", "01 7A 05", 0x7A, 0, 0x7A, 0, 0, "", "", "05"},
    {"vif_FA_is_still_primary", "01 FA 00 05", 0xFA, 0, 0xFA, 0x00, 1, "$00 ", "", "05"},
    {"plain_text_7C_unit_read_reversed", "04 7C 03 68 57 6B 01 02 03 04", 0x7C, 101, -1, 0, 0, "", "kWh", "01020304"},
    {"plain_text_FC_unit_then_vifes", "02 FC 03 48 52 25 74 22 15", 0xFC, 101, -1, 0x74, 1, "$74 ", "%RH", "2215"},
    {"plain_text_empty_unit", "01 7C 00 05", 0x7C, 101, -1, 0, 0, "", "", "05"},
    {"plain_text_bytes_are_latin1_characters", "01 7C 02 B0 43 05", 0x7C, 101, -1, 0, 0, "", "C\xB0", "05"},
    {"ten_vifes", "01 93 " + Repeat("FF", 9) + "7F 05", 0x93, 0, 0x93, 0xFF, 10, Repeat("$FF", 9) + "$7F ", "", "05"},
};

class VifClass : public ::testing::TestWithParam<VifCase> {};

TEST_P(VifClass, ClassValueCodeAndVifeTexts) {
    const VifCase &c = GetParam();
    const auto result = Decode_Block(Hex(c.block));
    ASSERT_EQ(result.list.size(), 1u);
    const TVariable_MBus &var = *result.list[0];
    EXPECT_EQ(var.VIF, c.vif);
    EXPECT_EQ(var.casovif, c.casovif);
    EXPECT_EQ(var.vifvalue, c.vifvalue);
    EXPECT_EQ(var.PrinVIFE, c.first_vife);
    EXPECT_EQ(var.numvife, c.numvife);
    EXPECT_EQ(var.VIFE, c.vife_text);
    EXPECT_EQ(var.VIF_ASCII, c.unit);
    EXPECT_EQ(var.totdati, c.totdati);
}

INSTANTIATE_TEST_SUITE_P(Rules, VifClass, ::testing::ValuesIn(Vif_Cases), Rule_Name<VifCase>);

// ---- data bytes as numbers -------------------------------------------------------------

struct DatoCase {
    const char *rule;
    const char *block;
    // The first four data bytes, low byte first, as a signed number: 00 00 00 80 gives INT32_MIN.
    int32_t dato_a;
    // Bytes five to eight in the same way, or 0 when there are none. 05 06 07 FF gives 0xFF070605,
    // which is negative as int32_t.
    int32_t dato_b;
};
void PrintTo(const DatoCase &c, std::ostream *os) { *os << c.rule; }

const DatoCase Dato_Cases[] = {
    {"fewer_than_four_bytes", "02 13 34 12", 0x1234, 0},
    {"four_bytes_little_endian", "04 13 78 56 34 12", 0x12345678, 0},
    {"top_byte_bit_7_wraps_to_negative", "04 13 00 00 00 80", INT32_MIN, 0},
    {"six_bytes_split_after_the_fourth", "06 13 01 02 03 04 05 06", 0x04030201, 0x0605},
    {"eight_bytes", "07 13 01 02 03 04 05 06 07 FF", 0x04030201, static_cast<int32_t>(0xFF070605u)},
    {"bytes_after_the_eighth_do_not_count", "0D 13 0A 01 02 03 04 05 06 07 08 09 0A", 0x04030201, 0x08070605},
};

class DataBytes : public ::testing::TestWithParam<DatoCase> {};

TEST_P(DataBytes, DatoAAndDatoB) {
    const DatoCase &c = GetParam();
    const auto result = Decode_Block(Hex(c.block));
    ASSERT_EQ(result.list.size(), 1u);
    EXPECT_EQ(result.list[0]->dato_A, c.dato_a);
    EXPECT_EQ(result.list[0]->dato_B, c.dato_b);
}

INSTANTIATE_TEST_SUITE_P(Rules, DataBytes, ::testing::ValuesIn(Dato_Cases), Rule_Name<DatoCase>);

// ---- end conditions and skipped records ------------------------------------------------

struct EndCase {
    const char *rule;
    const char *block;
    TMBusType type;
    // False only in the rows where a DIF of 1F ends the block. An end by 0F, by VIF 7E or by
    // running out of bytes gives true.
    bool complete;
    size_t variables;
};
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.rule; }

// When the low four bits of the DIF are F, bit 7 matters: 0F, 1F, 3F and 7F end the block, while
// 8F and FF are skipped with their DIFEs, VIF and VIFEs. In FF 7F 93 00 all four bytes go and the
// 04 after them starts a record. Only 2F, the filler, is passed over alone. Data field 8 ends the
// block as well, even with a DIFE as in 88 10. Where a good record follows the ending byte,
// reading on would raise the count.
const EndCase End_Cases[] = {
    {"empty_block_gives_nothing", "", mtWired, true, 0},
    {"dif_0F_ends_and_keeps_earlier_records", "04 13 01 00 00 00 0F 04 13 01 00 00 00", mtWired, true, 1},
    {"dif_0F_as_last_byte", "04 13 01 00 00 00 0F", mtWired, true, 1},
    {"dif_1F_announces_more_records", "04 13 01 00 00 00 1F 04 13 01 00 00 00", mtWired, false, 1},
    {"dif_1F_alone", "1F", mtWired, false, 0},
    {"dif_3F_ends", "04 13 01 00 00 00 3F 13 04 13 01 00 00 00", mtWired, true, 1},
    {"dif_7F_ends", "7F 13 04 13 01 00 00 00", mtWired, true, 0},
    {"dif_8F_is_skipped_with_its_dife_and_vif", "8F 00 13 04 13 01 00 00 00", mtWired, true, 1},
    {"dif_FF_is_skipped_with_its_vifes", "FF 7F 93 00 04 13 01 00 00 00", mtWired, true, 1},
    {"data_field_8_first_record_ends", "08 13 04 13 01 00 00 00", mtWired, true, 0},
    {"data_field_8_later_record_ends", "04 13 01 00 00 00 88 10 13 04 13 01 00 00 00", mtWired, true, 1},
    {"vif_7E_ends", "04 13 01 00 00 00 04 7E 01 00 00 00 04 13 01 00 00 00", mtWired, true, 1},
    {"vif_FE_ends", "04 FE 00 01 00 00 00 04 13 01 00 00 00", mtWired, true, 0},
    {"idle_filler_gives_nothing_wired", "2F 2F 04 13 01 00 00 00", mtWired, true, 1},
    {"idle_filler_between_records_wired", "04 13 01 00 00 00 2F 04 13 01 00 00 00", mtWired, true, 2},
    {"idle_filler_entries_wireless", "2F 2F 04 13 01 00 00 00", mtWireless, true, 3},
    {"dif_1F_ends_a_wireless_block_too", "2F 1F 04 13 01 00 00 00", mtWireless, false, 1},
    {"reserved_lvar_is_kept", "0D 13 FB 04 13 01 00 00 00", mtWired, true, 2},
};

class EndConditions : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndConditions, ResultAndVariableCount) {
    const EndCase &c = GetParam();
    const auto result = Decode_Block(Hex(c.block), c.type);
    EXPECT_EQ(result.complete, c.complete);
    EXPECT_EQ(result.list.size(), c.variables);
}

INSTANTIATE_TEST_SUITE_P(Rules, EndConditions, ::testing::ValuesIn(End_Cases), Rule_Name<EndCase>);

// The index names the last byte, so -1 is an empty block, while 0 would be a block of one byte.
// Nothing may be read for a negative index, which is why the second call can pass a null pointer.
TEST(DataBlockParser, NegativeLastIndexReadsNothing) {
    TDecoder decoder;
    parser_testing::Configure(decoder);
    TVariableList list;
    const uint8_t byte = 0x04;
    EXPECT_TRUE(decoder.Decode_Data_Block(list, -1, &byte));
    EXPECT_TRUE(decoder.Decode_Data_Block(list, -5, nullptr));
    EXPECT_TRUE(list.empty());
}

// A filler gets its DIF, its data field text and the decode stamp. The value fields checked here
// keep their creation values, so they say nothing about a reading.
TEST(DataBlockParser, WirelessIdleFillerEntryIsAPlaceHolder) {
    const auto result = Decode_Block(Hex("2F 04 13 01 00 00 00"), mtWireless);
    ASSERT_EQ(result.list.size(), 2u);
    const TVariable_MBus &filler = *result.list[0];
    EXPECT_FALSE(filler.Real_Wireless_Var);
    EXPECT_FALSE(filler.errata);
    EXPECT_EQ(filler.DIF, "$2F");
    EXPECT_EQ(filler.DataFieldStr, "Special Function");
    EXPECT_EQ(filler.datagiorno, "03/14/26");
    EXPECT_EQ(filler.tempo, "09:26:53");
    // The value decoder does not run for it.
    EXPECT_EQ(filler.Desc_Type_Data, "");
    EXPECT_EQ(filler.ValueStr, "");
    EXPECT_EQ(filler.type_data, 0);
    EXPECT_EQ(filler.vifvalue, -1);
    EXPECT_TRUE(result.list[1]->Real_Wireless_Var);
    EXPECT_EQ(result.list[1]->DIF, "$04");
}

// A reading can span several frames: the first block ends in 1F and returns false, and the second
// goes on in the same list. A decode call must therefore not empty the list when it starts.
TEST(DataBlockParser, SeveralCallsAppendToOneList) {
    TDecoder decoder;
    parser_testing::Configure(decoder);
    TVariableList list;
    const Bytes first = Hex("04 13 01 00 00 00 1F");
    const Bytes second = Hex("02 5B 15 00");
    EXPECT_FALSE(decoder.Decode_Data_Block(list, static_cast<int32_t>(first.size()) - 1, first.data()));
    EXPECT_TRUE(decoder.Decode_Data_Block(list, static_cast<int32_t>(second.size()) - 1, second.data()));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->totdati, "01000000");
    EXPECT_EQ(list[1]->totdati, "1500");
}

// Every field of a variable as one text, to compare whole records.
std::string Fields_Of(const TVariable_MBus &v) {
    // A field added to TVariable_MBus has to be added here too, or a leftover from an earlier
    // decode in that field would go unseen by the refill test.
    std::string out;
    // The casts give the braced list one element type. The comma after each number keeps 1 and 23
    // apart from 12 and 3.
    for (const long long n : {static_cast<long long>(v.storage_number),
                              static_cast<long long>(v.dato_A),
                              static_cast<long long>(v.dato_B),
                              static_cast<long long>(v.nbyte),
                              static_cast<long long>(v.numdife),
                              static_cast<long long>(v.numvife),
                              static_cast<long long>(v.vifvalue),
                              static_cast<long long>(v.PrinVIFE),
                              static_cast<long long>(v.numdato),
                              static_cast<long long>(v.Type_Data_Vife),
                              static_cast<long long>(v.function_fild),
                              static_cast<long long>(v.tarif),
                              static_cast<long long>(v.device),
                              static_cast<long long>(v.type_data),
                              static_cast<long long>(v.scale),
                              static_cast<long long>(v.dimension),
                              static_cast<long long>(v.casovif),
                              static_cast<long long>(v.VIF),
                              static_cast<long long>(v.errata),
                              static_cast<long long>(v.Enable),
                              static_cast<long long>(v.Real_Wireless_Var),
                              static_cast<long long>(v.Is_BCD)})
        out += std::to_string(n) + ",";
    // Pointers are listed because an initializer_list of the texts themselves would copy them. The
    // brackets keep the border between neighbours, so "ab" and "" differ from "a" and "b".
    for (const TRecordText *t : std::initializer_list<const TRecordText *>{
             &v.sterror, &v.descdim, &v.VIFE, &v.DIF, &v.DIFE, &v.totdati, &v.VIF_ASCII, &v.Description, &v.datagiorno,
             &v.tempo, &v.icon, &v.Desc_Type_Data, &v.ValueStr, &v.FunctionFieldStr, &v.DataFieldStr})
        out += "[" + t->str() + "]";
    return out + (v.Node == nullptr ? "" : "node");
}

// A radio meter heard again: its list is refilled in place. The result must be the list a
// fresh decode gives, and the variables that were there must be the same objects.
struct RefillCase {
    const char *rule;
    // earlier fills the list and later refills it, so whatever survives from earlier shows up as a
    // difference.
    const char *earlier;
    const char *later;
    TMBusType type;
};

// In the filler row places change roles: filler, filler, record becomes filler, record, filler,
// and a fourth entry is added. The error row needs the mark and its text cleared. In the row with
// other records, the second place loses its two DIFEs and with them tariff 0 + 1 * 4 = 4, and
// gains a plain-text unit.
const RefillCase kRefillCases[] = {
    {"same_records_new_values", "04 13 01 00 00 00 02 5B 15 00", "04 13 02 00 00 00 02 5B 16 00", mtWireless},
    {"more_records", "04 13 01 00 00 00", "04 13 02 00 00 00 02 5B 16 00 0C 78 23 15 01 09", mtWireless},
    {"fewer_records", "04 13 01 00 00 00 02 5B 15 00 0C 78 23 15 01 09", "02 5B 16 00", mtWireless},
    {"other_records_in_the_places", "07 03 40 E2 01 00 00 00 00 00 84 80 10 13 21 43 00 00",
     "01 FD 17 00 0D 7C 03 41 42 43 01 41", mtWireless},
    {"long_texts_again", "07 03 40 E2 01 00 00 00 00 00 04 93 FF 3B 01 00 00 00",
     "07 03 41 E2 01 00 00 00 00 00 04 93 FF 3B 02 00 00 00", mtWireless},
    {"idle_fillers", "2F 2F 04 13 01 00 00 00", "2F 04 13 02 00 00 00 2F 2F", mtWireless},
    {"error_record_then_good_one", "0D 13 FF", "04 13 01 00 00 00", mtWireless},
    {"wired_block", "04 13 01 00 00 00 1F", "02 5B 16 00", mtWired},
};

class DataBlockRefill : public ::testing::TestWithParam<RefillCase> {};

TEST_P(DataBlockRefill, GivesTheFreshListInTheSameVariables) {
    const RefillCase &c = GetParam();
    TDecoder decoder;
    parser_testing::Configure(decoder, c.type);
    const Bytes earlier = Hex(c.earlier), later = Hex(c.later);
    TVariableList list;
    decoder.Decode_Data_Block(list, static_cast<int32_t>(earlier.size()) - 1, earlier.data());
    // Only the addresses are kept. When the list shrinks, variables behind the later ones may be
    // gone, so the pointers are compared and not read through.
    std::vector<const TVariable_MBus *> before;
    for (const auto &v : list) before.push_back(v.get());

    TVariableList fresh;
    // The same decoder makes the reference list from the same bytes, so a difference between the
    // lists comes from what the refill left behind or failed to set.
    const bool fresh_complete = decoder.Decode_Data_Block(fresh, static_cast<int32_t>(later.size()) - 1, later.data());
    const bool complete = decoder.Refill_Data_Block(list, static_cast<int32_t>(later.size()) - 1, later.data());
    EXPECT_EQ(complete, fresh_complete);
    // Fatal, because the loop reads fresh[i] for each place of list.
    ASSERT_EQ(list.size(), fresh.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(Fields_Of(*list[i]), Fields_Of(*fresh[i])) << "variable " << i;
        // Places past the old length hold new variables and have no earlier object to match.
        if (i < before.size()) {
            EXPECT_EQ(list[i].get(), before[i]) << "variable " << i << " was remade";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DataBlockRefill, ::testing::ValuesIn(kRefillCases), Rule_Name<RefillCase>);

// A refill replaces the contents, so a block without bytes leaves no variables. A plain decode
// call only appends and would not remove the old one.
TEST(DataBlockRefill, AnEmptyBlockEmptiesTheList) {
    TDecoder decoder;
    parser_testing::Configure(decoder, mtWireless);
    TVariableList list;
    const Bytes block = Hex("04 13 01 00 00 00");
    decoder.Decode_Data_Block(list, static_cast<int32_t>(block.size()) - 1, block.data());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(decoder.Refill_Data_Block(list, -1, block.data()));
    EXPECT_TRUE(list.empty());
}

// A record whose texts outgrow the record keeps its heap block through a refill when the
// new texts fit it.
TEST(DataBlockRefill, LongTextsKeepTheirBuffers) {
    TDecoder decoder;
    parser_testing::Configure(decoder, mtWireless);
    TVariableList list;
    // A plain-text unit of 20 characters and an ASCII value of 30: more than a record holds.
    const std::string unit(20, 'u'), earlier_value(30, 'a'), later_value(30, 'b');
    // The record is DIF 0D, VIF 7C, the unit's length and characters, then the LVAR byte and the
    // value. An LVAR of 30 lies below C0 and so means ASCII. The unit is one letter repeated and
    // reads the same when reversed, which lets the test compare it directly.
    auto block = [&](const std::string &value) {
        Bytes b = {0x0D, 0x7C, static_cast<uint8_t>(unit.size())};
        b.insert(b.end(), unit.begin(), unit.end());
        b.push_back(static_cast<uint8_t>(value.size()));
        b.insert(b.end(), value.begin(), value.end());
        return b;
    };
    const Bytes earlier = block(earlier_value), later = block(later_value);
    decoder.Decode_Data_Block(list, static_cast<int32_t>(earlier.size()) - 1, earlier.data());
    ASSERT_EQ(list.size(), 1u);
    // Without this the address check at the end would prove little, since texts held inside the
    // record would stay where they are anyway.
    ASSERT_TRUE(list[0]->Text_Store().On_Heap());
    // Taken before the refill. The later texts have the same lengths as the earlier ones, so they
    // fit the block and it must not be replaced.
    const void *contents = list[0]->Text_Store().Contents();
    decoder.Refill_Data_Block(list, static_cast<int32_t>(later.size()) - 1, later.data());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->VIF_ASCII, unit);
    EXPECT_EQ(list[0]->ValueStr, later_value);
    EXPECT_EQ(list[0]->Text_Store().Contents(), contents);
}

// The record bytes a parser call hands to the value decoder: the two records of the block
// "07 93 FF 3B 01..08" and "02 93 3B AA BB" loaded one after the other over stale bytes.
TEST(DataBlockParser, RecordBuffersHoldTheLastRecordAndZeroAfterIt) {
    TDecoder decoder;
    parser_testing::Configure(decoder);
    TRecordBytes record;
    // Neither record contains EE, so a place that Load leaves untouched is seen as EE and cannot
    // pass for a cleared one.
    std::fill(std::begin(record.Data), std::end(record.Data), 0xEE);
    std::fill(std::begin(record.Vife), std::end(record.Vife), 0xEE);
    TVariableList list;
    const Bytes block = Hex("07 93 FF 3B 01 02 03 04 05 06 07 08 02 93 3B AA BB");
    EXPECT_TRUE(decoder.Decode_Data_Block(list, static_cast<int32_t>(block.size()) - 1, block.data()));
    ASSERT_EQ(list.size(), 2u);
    // The first record has its VIFEs at 2 and 3 and its data at 4 to 11. The second starts at 12,
    // with its VIFE at 14 and its data at 15 and 16.
    record.Load(block.data() + 4, 8, block.data() + 2, 2);
    record.Load(block.data() + 15, 2, block.data() + 14, 1);
    EXPECT_EQ(record.Data[0], 0xAA);
    EXPECT_EQ(record.Data[1], 0xBB);
    // Places 2 to 7 held 03 to 08 of the first record, so the second load has to clear beyond its
    // own two bytes.
    for (size_t i = 2; i < sizeof record.Data; ++i) ASSERT_EQ(record.Data[i], 0) << i;
    EXPECT_EQ(record.Vife[0], 0x3B);
    for (size_t i = 1; i < sizeof record.Vife; ++i) ASSERT_EQ(record.Vife[i], 0) << i;
}

TEST(DataBlockParser, ValueDecoderSeesTheRecordsOwnBytes) {
    // Forward-flow volume, then a temperature: the second value must not carry bytes of the first.
    const auto result = Decode_Block(Hex("04 93 3B E8 03 00 00 01 5B FF"));
    ASSERT_EQ(result.list.size(), 2u);
    EXPECT_EQ(result.list[0]->Desc_Type_Data,
              "Volume m3 - Accumulation Only if Positive Contributions (Forward Flow Contribution)");
    // E8 03 00 00 is 1000 in steps of 0.001 m3.
    EXPECT_EQ(result.list[0]->ValueStr, "1");
    EXPECT_EQ(result.list[0]->Type_Data_Vife, 95);
    EXPECT_EQ(result.list[1]->Desc_Type_Data,
              "Flow Temperature \xB0"
              "C");
    // The single byte FF is read as signed. With 03 00 00 left over from the volume it would
    // become 0x03FF = 1023.
    EXPECT_EQ(result.list[1]->ValueStr, "-1");
    // The second record has no VIFE, so the result of the first one's 3B must not carry over.
    EXPECT_EQ(result.list[1]->Type_Data_Vife, 0);
}

// ---- malformed records: never past the last byte, decoding stops at the record ----------

struct CutCase {
    const char *rule;
    std::string buffer;  // bytes the parser may NOT see past last_index
    // Inclusive. In the cut rows the bytes after it complete the record, so a parser that reads
    // too far meets plausible data instead of an obvious error.
    int32_t last_index;
    size_t variables;
};
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.rule; }

// Has to stand above the tables that use it, because such objects are initialised from top to
// bottom within a source.
const std::string One = "04 13 01 00 00 00 ";  // a complete record of six bytes

// One fills places 0 to 5, so a record after it starts at 6. In the plain-text rows the length is
// at 8 and the unit at 9 to 11: last index 7 cuts off the length, 10 cuts the unit's final byte,
// and 11 leaves the unit whole but no data. In the first row the second record ends exactly at 11,
// which is still inside.
const CutCase Cut_Cases[] = {
    {"record_ending_on_the_last_byte_is_kept", One + One, 11, 2},
    {"dife_past_the_end", One + "84 10 13 01 00 00 00", 6, 1},
    {"dife_chain_past_the_end", One + "84 90 10 13 01 00 00 00", 7, 1},
    {"vif_past_the_end_after_dife", One + "84 10 13 01 00 00 00", 7, 1},
    {"vif_past_the_end", One + "04 13 01 00 00 00", 6, 1},
    {"vife_past_the_end", "04 93 3B 01 00 00 00", 1, 0},
    {"vife_chain_past_the_end", "04 93 BB 3B 01 00 00 00", 2, 0},
    {"plain_text_length_past_the_end", One + "04 7C 03 68 57 6B 01 02 03 04", 7, 1},
    {"plain_text_unit_past_the_end", One + "04 7C 03 68 57 6B 01 02 03 04", 10, 1},
    {"plain_text_unit_fits_but_data_does_not", One + "04 7C 03 68 57 6B 01 02 03 04", 11, 1},
    {"vife_after_plain_text_past_the_end", "02 FC 03 48 52 25 74 22 15", 5, 0},
    {"lvar_past_the_end", One + "0D 13 05 41 42 43 44 45", 7, 1},
    {"lvar_data_past_the_end", One + "0D 13 05 41 42 43 44 45", 12, 1},
    {"data_past_the_end", One + "04 13 01 00 00 00", 10, 1},
    {"skipped_record_past_the_end", "8F 80 00 13", 1, 0},
};

class MalformedRecord : public ::testing::TestWithParam<CutCase> {};

TEST_P(MalformedRecord, EndsDecodingWithoutAVariableForIt) {
    const CutCase &c = GetParam();
    const Bytes buffer = Hex(c.buffer);
    // Guards the table itself: a larger index would promise the parser bytes that the buffer does
    // not have. The cast avoids comparing signed with unsigned.
    ASSERT_LT(c.last_index, static_cast<int32_t>(buffer.size()));
    TDecoder decoder;
    parser_testing::Configure(decoder);
    TVariableList list;
    // A cut record ends decoding but announces no further frame, so the result stays true and only
    // the count shows the loss.
    EXPECT_TRUE(decoder.Decode_Data_Block(list, c.last_index, buffer.data()));
    EXPECT_EQ(list.size(), c.variables);
}

INSTANTIATE_TEST_SUITE_P(Rules, MalformedRecord, ::testing::ValuesIn(Cut_Cases), Rule_Name<CutCase>);

struct ChainCase {
    const char *rule;
    std::string block;
    size_t variables;
};
void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.rule; }

// Each row puts One before and after the chain. Three variables mean that the chain was taken and
// the parser found the record behind it; one means that decoding ended at the chain and the last
// One was not read. Ten repeated bytes and the closing 00 make eleven. After FD the value code
// byte counts towards the ten, while the length and unit of a plain-text VIF do not.
const ChainCase Chain_Cases[] = {
    {"ten_difes_are_decoded", One + "84 " + Repeat("80", 9) + "00 13 01 00 00 00 " + One, 3},
    {"eleven_difes_end_decoding", One + "84 " + Repeat("80", 10) + "00 13 01 00 00 00 " + One, 1},
    {"ten_vifes_are_decoded", One + "04 93 " + Repeat("FF", 9) + "7F 01 00 00 00 " + One, 3},
    {"eleven_vifes_end_decoding", One + "04 93 " + Repeat("FF", 10) + "7F 01 00 00 00 " + One, 1},
    {"eleven_vifes_after_FD_end_decoding", One + "01 FD " + Repeat("80", 10) + "00 05 " + One, 1},
    {"eleven_vifes_after_plain_text_end_decoding", One + "01 FC 01 41 " + Repeat("80", 10) + "00 05 " + One, 1},
    {"eleven_difes_of_a_skipped_record_end_decoding", One + "8F " + Repeat("80", 10) + "00 13 " + One, 1},
};

class ExtensionChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ExtensionChain, AtMostTenExtensionBytes) {
    const ChainCase &c = GetParam();
    const auto result = Decode_Block(Hex(c.block));
    // An overlong chain is not an announcement of more records, so it gives true like the cut
    // records do.
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.list.size(), c.variables);
}

INSTANTIATE_TEST_SUITE_P(Rules, ExtensionChain, ::testing::ValuesIn(Chain_Cases), Rule_Name<ChainCase>);

TEST(DataBlockParser, LongestAsciiRecordFitsTheDataBuffer) {
    // LVAR 0xBF: 191 characters, the longest data field there is.
    std::string block = "0D FD 11 BF ";
    // BF is 191 itself and the highest LVAR that counts characters, so the block has to carry
    // exactly that many.
    for (int i = 0; i < 191; ++i) block += "41 ";
    // The short record behind the text is found only if the parser moves on by exactly 191 bytes.
    const auto result = Decode_Block(Hex(block + "01 13 05"));
    ASSERT_EQ(result.list.size(), 2u);
    EXPECT_EQ(result.list[0]->nbyte, 191);
    // Two hex digits per byte, so the expected text has 382 characters.
    std::string expected;
    for (int i = 0; i < 191; ++i) expected += "41";
    EXPECT_EQ(result.list[0]->totdati, expected);
    EXPECT_EQ(result.list[1]->totdati, "05");
}

}  // namespace
}  // namespace korvex

namespace korvex {

// Every record of a block shows the decode date and time of one stamp.
TEST(RecordTexts, RecordsOfABlockShareTheDecodeStamp) {
    TDecoder decoder;
    parser_testing::Configure(decoder, mtWireless);
    TVariableList list;
    // Two records and a filler. In wireless mode the filler is an entry too and has to carry the
    // stamp, which makes three.
    const Bytes block = Hex("04 13 01 00 00 00 02 5B 15 00 2F");
    decoder.Decode_Data_Block(list, static_cast<int32_t>(block.size()) - 1, block.data());
    ASSERT_EQ(list.size(), 3u);
    // If the stamps were null, the pointer comparison in the loop would pass as well and prove
    // nothing.
    ASSERT_NE(list[0]->Text_Store().Stamp(), nullptr);
    for (const auto &v : list) {
        // Compares addresses, so the entries must point to one stamp object and not to equal
        // copies.
        EXPECT_EQ(v->Text_Store().Stamp(), list[0]->Text_Store().Stamp());
        // The texts read through a record must agree with what the decoder reports after the call,
        // so the stamp has to match the decoder's current date and time.
        EXPECT_EQ(v->datagiorno, decoder.Current_Date_Text());
        EXPECT_EQ(v->tempo, decoder.Current_Time_Text());
    }
}

}  // namespace korvex
