// Value information of a record: description, type codes, scaling and value text from
// the VIF, the extension tables, the combinable VIFEs, the phase extension and the
// limit dates.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "value_test_support.h"

// The rows keep the columns of the standard's tables: no automatic layout here.
// clang-format off

namespace korvex::testing {
namespace {

constexpr uint16_t kUnset = 65535;

struct InfoCase {
    const char *name;
    uint8_t vif;
    Bytes vifes;
    uint8_t data_field;
    Bytes data;
    std::string description;
    uint16_t type_data;
    int32_t type_data_vife;
    std::string value;
    uint8_t lvar = 0;
    int32_t nbyte = -1;  // -1: the number of data bytes
};

class ValueInfo : public ::testing::Test {
protected:
    void SetUp() override { Configure(decoder); }

    void Decode(const InfoCase &c) {
        Load_Record(record, c.data, c.vifes);
        const int32_t nbyte = c.nbyte >= 0 ? c.nbyte : static_cast<int32_t>(c.data.size());
        decoder.Decode_Value_Info(record, c.vif, c.vifes.empty() ? 0 : c.vifes[0], c.data_field, c.lvar, nbyte, var);
    }

    void Check(const InfoCase *cases, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            const InfoCase &c = cases[k];
            var = TVariable_MBus{};
            Decode(c);
            EXPECT_EQ(var.Desc_Type_Data, c.description) << c.name;
            EXPECT_EQ(var.type_data, c.type_data) << c.name;
            EXPECT_EQ(var.Type_Data_Vife, c.type_data_vife) << c.name;
            EXPECT_EQ(var.ValueStr, c.value) << c.name;
        }
    }

    TDecoder decoder;

    TRecordBytes record;
    TVariable_MBus var;
};

const std::string kForward = " - Accumulation Only if Positive Contributions (Forward Flow Contribution)";

TEST_F(ValueInfo, PrimaryVifTextTypeAndScaling) {
    const InfoCase cases[] = {
        {"volume_litres_scales_by_ten_to_minus_three", 0x13, {}, 4, {0xE8, 0x03, 0x00, 0x00}, "Volume m3", 2, 0, "1"},
        {"energy_bcd_scales_by_ten_to_three", 0x06, {}, 12, {0x34, 0x12, 0x00, 0x00}, "Energy Wh", 0, 0, "1234000"},
        {"energy_wh_smallest_exponent", 0x00, {}, 2, {0xD2, 0x04}, "Energy Wh", 0, 0, "1.234"},
        {"energy_j_positive_exponent", 0x0F, {}, 1, {0x02}, "Energy J", 1, 0, "20000000"},
        {"mass_kg", 0x1B, {}, 1, {0x07}, "Mass kg", 3, 0, "7"},
        {"flow_temperature_degree_byte_signed", 0x5B, {}, 1, {0xFF}, "Flow Temperature \xB0" "C", 12, 0, "-1"},
        {"return_temperature_tenths", 0x5E, {}, 2, {0x2D, 0x01}, "Return Temperature \xB0" "C", 13, 0, "30.1"},
        {"external_temperature", 0x67, {}, 1, {0x0A}, "External Temperature \xB0" "C", 15, 0, "10"},
        {"temperature_difference_kelvin", 0x61, {}, 2, {0x39, 0x30}, "Temperature Difference K", 14, 0, "123.45"},
        {"volume_flow_ext_per_minute", 0x40, {}, 2, {0x01, 0x00}, "Volume Flow ext. m3/min", 9, 0, "1E-7"},
        {"volume_flow_ext_per_second", 0x48, {}, 1, {0x05}, "Volume Flow ext. m3/s", 10, 0, "5E-9"},
        {"on_time_days_unscaled", 0x23, {}, 2, {0x10, 0x00}, "On Time Days", 4, 0, "16"},
        {"operating_time_hours_unscaled", 0x26, {}, 2, {0x10, 0x00}, "Operating Time Hours", 5, 0, "16"},
        {"averaging_duration_minutes", 0x71, {}, 1, {0x03}, "Averaging Duration Minutes", 17, 0, "3"},
        {"actuality_duration_seconds", 0x74, {}, 1, {0x03}, "Actuality Duration Seconds", 18, 0, "3"},
        {"units_for_hca", 0x6E, {}, 2, {0x64, 0x00}, "Units for H.C.A.", 22, 0, "100"},
        {"fabrication_number_bcd", 0x78, {}, 12, {0x78, 0x56, 0x34, 0x12}, "Fabrication No", 23, 0, "12345678"},
        {"identification", 0x79, {}, 12, {0x01, 0x00, 0x00, 0x00}, "Identification", 24, 0, "1"},
        {"bus_address", 0x7A, {}, 1, {0x05}, "Bus Address", 25, 0, "5"},
        {"vif_6f_has_no_description_nor_type", 0x6F, {}, 1, {0x05}, "", kUnset, 0, "5"},
        {"any_vif", 0x7E, {}, 1, {0x05}, "Any VIF", kUnset, 0, "5"},
        {"manufacturer_specific_shows_number", 0x7F, {}, 4, {0x01, 0x00, 0x00, 0x00}, "Manufacturer Specific", kUnset, 0, "1"},
        {"manufacturer_specific_ff_runs_no_vife_chain", 0xFF, {0xBB, 0x3B}, 1, {0x01}, "Manufacturer Specific", kUnset, 0, "1"},
        {"extension_code_without_extension_bit_has_no_table", 0x7D, {0x0E}, 1, {0x01}, "", 19, 0, "1"},
        {"vif_7b_without_extension_bit", 0x7B, {0x00}, 1, {0x01}, "", 19, 0, "1"},
        {"ascii_data_of_a_numeric_vif_is_zero", 0x78, {}, 13, {0x31, 0x32, 0x33, 0x34}, "Fabrication No", 23, 0, "0", 0x04},
        {"real_value_scaled", 0x13, {}, 5, {0x00, 0x00, 0xC0, 0x3F}, "Volume m3", 2, 0, "0.0015"},
        {"zero_with_any_scaling", 0x10, {}, 4, {0, 0, 0, 0}, "Volume m3", 2, 0, "0"},
        {"negative_bcd_lvar", 0x13, {}, 13, {0x00, 0x10}, "Volume m3", 2, 0, "-1", 0xD2},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, DateTimeVifTextByDataField) {
    const InfoCase cases[] = {
        {"type_f_on_four_bytes", 0x6D, {}, 4, {0x1E, 0x0C, 0x41, 0x21}, "Time Point Date and Time (Type F)", 20, 0, "01/01/18 12:30"},
        {"type_g_on_two_bytes", 0x6D, {}, 2, {0xFF, 0x1C}, "Time Point Date (Type G)", 20, 0, "31/12/15"},
        {"type_g_from_vif_6c", 0x6C, {}, 2, {0x1F, 0x0C}, "Time Point Date (Type G)", 20, 0, "31/12/00"},
        {"type_j_on_three_bytes", 0x6D, {}, 3, {0x05, 0x1E, 0x0C}, "Time Point Extended Time Point (Type J)", 20, 0, "12:30:05"},
        {"type_i_on_six_bytes", 0x6D, {}, 6, {0x05, 0x1E, 0x6C, 0x41, 0x21, 0x00},
         "Time Point Extended Date and Time Point (Type I)", 20, 0, "Wednesday 01/01/18 12:30:05"},
        {"other_data_field_has_no_description_and_shows_number", 0x6D, {}, 12, {0x78, 0x56, 0x34, 0x12}, "", 20, 0, "12345678"},
        {"date_text_survives_a_later_remark", 0xED, {0x3B}, 4, {0x1E, 0x0C, 0x41, 0x21},
         "Time Point Date and Time (Type F)" + kForward, 20, 95, "01/01/18 12:30"},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, PlainTextVifTakesDataBytesInOrderReceived) {
    const InfoCase cases[] = {
        {"two_characters", 0x7C, {}, 13, {0x41, 0x42}, "Vif in following String", 21, 0, "AB", 0x02},
        {"latin1_bytes_keep_their_code", 0x7C, {}, 13, {0xB0, 0x43}, "Vif in following String", 21, 0, "\xB0" "C", 0x02},
        {"only_nbyte_bytes", 0x7C, {}, 13, {0x41, 0x42, 0x43}, "Vif in following String", 21, 0, "A", 0x03, 1},
        {"no_bytes_shows_the_number", 0x7C, {}, 0, {}, "Vif in following String", 21, 0, "0"},
        {"extension_bit_runs_the_vife_chain", 0xFC, {0x3B}, 13, {0x41}, "Vif in following String" + kForward, 21, 95, "A", 0x01},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, FirstExtensionTableFD) {
    const InfoCase cases[] = {
        {"firmware_version", 0xFD, {0x0E}, 1, {0x05}, "Metrology (Firmware) Version Number", 19, 9, "5"},
        {"customer_location_odd_capital", 0xFD, {0x10}, 1, {0x05}, "Customer LOcation", 19, 11, "5"},
        {"response_delay_odd_spelling", 0xFD, {0x1D}, 1, {0x0B}, "Responce Delay Time [Bit-Times]", 19, 23, "11"},
        {"security_key", 0xFD, {0x19}, 1, {0x00}, "Security Key", 19, 126, "0"},
        {"credit_scaled", 0xFD, {0x02}, 2, {0xE8, 0x03}, "Credit of (currency units)", 19, 1, "100"},
        {"debit_scaled", 0xFD, {0x04}, 2, {0xE8, 0x03}, "Debit of (currency units)", 19, 2, "1"},
        {"volts_nano", 0xFD, {0x40}, 2, {0xE8, 0x03}, "Electric Units Volts", 19, 38, "1E-6"},
        {"volts_unscaled", 0xFD, {0x49}, 2, {0xE6, 0x00}, "Electric Units Volts", 19, 38, "230"},
        {"amperes_milli", 0xFD, {0x59}, 2, {0xD2, 0x04}, "Electric Units A", 19, 39, "1.234"},
        {"storage_interval_days", 0xFD, {0x27}, 1, {0x01}, "Storage Interval Day(s)", 19, 28, "1"},
        {"duration_of_tariff_minutes", 0xFD, {0x31}, 1, {0x01}, "Duration of Tariff Minute(s)", 19, 33, "1"},
        {"period_of_nominal_transmissions_hours", 0xFD, {0x3E}, 1, {0x01}, "Period of Nominal Data Transmissions Hour(s)", 19, 131, "1"},
        {"battery_years", 0xFD, {0x6F}, 1, {0x01}, "Operating Time Battery Year(s)", 19, 49, "1"},
        {"meter_stopped", 0xFD, {0x75}, 1, {0x01}, "Number Times the Meter Was Stopped", 19, 136, "1"},
        {"reserved_23_leaves_code_unset", 0xFD, {0x23}, 1, {0x01}, "Reserved", 19, 0, "1"},
        {"reserved_top_leaves_code_unset", 0xFD, {0x7F}, 1, {0x01}, "Reserved", 19, 0, "1"},
        {"remark_keeps_the_table_code", 0xFD, {0x8E, 0x3B}, 1, {0x05}, "Metrology (Firmware) Version Number" + kForward, 19, 9, "5"},
        {"no_chain_without_extension_bit", 0xFD, {0x0E, 0x3B}, 1, {0x05}, "Metrology (Firmware) Version Number", 19, 9, "5"},
        {"remark_sets_code_after_reserved", 0xFD, {0xF6, 0x3B}, 1, {0x05}, "Reserved" + kForward, 19, 95, "5"},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, SecondExtensionTableFB) {
    const InfoCase cases[] = {
        {"energy_mwh_tenths", 0xFB, {0x00}, 2, {0xD2, 0x04}, "Energy MWh", 19, 51, "123.4"},
        {"reactive_energy", 0xFB, {0x03}, 1, {0x02}, "Reactive Energy kVARh", 19, 137, "20"},
        {"energy_gj", 0xFB, {0x09}, 1, {0x02}, "Energy GJ", 19, 52, "2"},
        {"energy_mcal", 0xFB, {0x0C}, 1, {0x02}, "Energy MCal", 19, 139, "0.2"},
        {"volume_hundreds_of_m3", 0xFB, {0x10}, 1, {0x02}, "Volume m3", 19, 53, "200"},
        {"volume_tonnes", 0xFB, {0x19}, 1, {0x02}, "Volume t", 19, 54, "2000"},
        {"relative_humidity", 0xFB, {0x1A}, 2, {0x1F, 0x02}, "Relative Humidity %", 19, 141, "54.3"},
        {"american_gallon_flow", 0xFB, {0x24}, 1, {0x02}, "Volume Flow 0,001 American Gallon/min", 19, 58, "2"},
        {"phase_u_i", 0xFB, {0x2B}, 1, {0x02}, "Phase U-I (Volt. to Current)", 19, 144, "2"},
        {"frequency_millihertz", 0xFB, {0x2C}, 3, {0x50, 0xC3, 0x00}, "Frequency Hz", 19, 145, "50"},
        {"flow_temperature_fahrenheit", 0xFB, {0x5B}, 1, {0x02}, "Flow Temperature \xB0" "F", 19, 63, "2"},
        {"limit_celsius", 0xFB, {0x77}, 1, {0x02}, "Cold / Warm Temperature Limit \xB0" "C", 19, 68, "2"},
        {"cum_max_power_shares_code_68", 0xFB, {0x7B}, 1, {0x02}, "Cum. Max. of Active Power W", 19, 68, "2"},
        {"reserved_rows", 0xFB, {0x40}, 1, {0x02}, "Reserved", 19, 0, "2"},
        {"reserved_27", 0xFB, {0x27}, 1, {0x02}, "Reserved", 19, 0, "2"},
        {"reserved_then_remark_sets_code", 0xFB, {0xC0, 0x3B}, 1, {0x02}, "Reserved" + kForward, 19, 95, "2"},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, CombinableVifeRemarksCodesAndScaling) {
    const InfoCase cases[] = {
        {"forward_flow_remark", 0x93, {0x3B}, 4, {0x10, 0x27, 0, 0}, "Volume m3" + kForward, 2, 95, "10"},
        {"correction_factor_then_reserved", 0x96, {0xF2, 0x10}, 4, {0x39, 0x30, 0, 0},
         "Volume m3 - Moltiplicative Correction Factor: 10^(-4) - Reserved", 2, 103, "1.2345"},
        {"correction_factor_ten", 0x96, {0x77}, 1, {0x03}, "Volume m3 - Moltiplicative Correction Factor: 10^(1)", 2, 103, "30"},
        {"cerrection_factor_thousand", 0x93, {0x7D}, 1, {0x05}, "Volume m3 - Multiplicative Cerrection Factor: 10^(3)", 2, 105, "5"},
        {"additive_constant_scales", 0x96, {0x79}, 1, {0x05}, "Volume m3 - Additive Correction Constant: 10^(-2) * Unit of VIF", 2, 104, "0.05"},
        {"first_code_wins", 0x93, {0xBB, 0x20}, 1, {0x01}, "Volume m3" + kForward + " - Per Second", 2, 95, "0.001"},
        {"reserved_sets_no_code", 0x93, {0x88, 0x3B}, 1, {0x01}, "Volume m3 - Reserved" + kForward, 2, 95, "0.001"},
        {"none_remark", 0x86, {0x00}, 1, {0x01}, "Energy Wh - None", 0, 108, "1000"},
        {"error_remark", 0x86, {0x18}, 1, {0x01}, "Energy Wh - Data Error", 0, 124, "1000"},
        {"per_liter", 0xAB, {0x2C}, 1, {0x01}, "Power W - Per Liter", 6, 80, "1"},
        {"increment_channel_1_shares_code", 0x93, {0x29}, 1, {0x01},
         "Volume m3 - Increment per Input Pulse on Input Channel 1", 2, 78, "0.001"},
        {"uncorrect_unit_spelling", 0x93, {0x3A}, 1, {0x01},
         "Volume m3 - VIF Contains Uncorrect Unit or Value at Metering Conditions Instead of Converted Unit", 2, 94, "0.001"},
        {"duration_remark", 0xA3, {0x5E}, 1, {0x01}, "On Time Days - Duration 02 of Last Upper Limit Exceed", 4, 100, "1"},
        {"future_value", 0x93, {0x7E}, 1, {0x01}, "Volume m3 - Future Value", 2, 106, "0.001"},
        {"manufacturer_specific_vifes", 0x93, {0x7F}, 1, {0x01},
         "Volume m3 - Next VIFEs and Data of This Block Are Manufacturer Specific", 2, 107, "0.001"},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, PhaseExtensionNamesThePhaseFromTheNextVife) {
    const std::string at_l2 = " - At Phase L2";
    const InfoCase cases[] = {
        {"phase_l2_ends_chain_without_bit_7", 0xAB, {0xFC, 0x02, 0x3B}, 2, {0x64, 0x00}, "Power W" + at_l2, 6, 0, "100"},
        {"chain_continues_by_bit_7_of_the_phase_code", 0xAB, {0xFC, 0x82, 0x3B}, 2, {0x64, 0x00}, "Power W" + at_l2 + kForward, 6, 95, "100"},
        {"neutral", 0xAB, {0xFC, 0x04}, 1, {0x01}, "Power W - At Neutral (N)", 6, 0, "1"},
        {"between_l3_and_l1", 0xAB, {0xFC, 0x07}, 1, {0x01}, "Power W - Between Phase L3 and L1", 6, 0, "1"},
        {"absolute_count", 0x83, {0xFC, 0x10}, 1, {0x01},
         "Energy Wh - Accumulation of abs. Value for Both Positive and Negative Contribution (Absolute Count)", 0, 0, "1"},
        {"unnamed_code_appends_nothing", 0xAB, {0xFC, 0x08}, 1, {0x01}, "Power W", 6, 0, "1"},
        {"phase_code_is_not_a_remark", 0xAB, {0xFC, 0x3B}, 1, {0x01}, "Power W", 6, 0, "1"},
        {"phase_after_fd_table", 0xFD, {0xC9, 0xFC, 0x01}, 2, {0xE6, 0x00}, "Electric Units Volts - At Phase L1", 19, 38, "230"},
        {"phase_at_index_8_takes_index_9", 0x83, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFC, 0x83}, 1, {0x01},
         "Energy Wh - None - None - None - None - None - None - None - None - At Phase L3", 0, 108, "1"},
        {"phase_at_index_9_does_nothing", 0x83, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFC}, 1, {0x01},
         "Energy Wh - None - None - None - None - None - None - None - None - None", 0, 108, "1"},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, LimitDatesShowDateTypesForDataFields2And4) {
    const std::string begin_first_lower = " - Date(/Time) of Begin of First Lower Limit Exceed";
    const InfoCase cases[] = {
        {"type_g_for_data_field_2", 0x93, {0x42}, 2, {0xFF, 0x1C}, "Volume m3" + begin_first_lower, 2, 99, "31/12/15"},
        {"type_f_for_data_field_4", 0x93, {0x42}, 4, {0x1E, 0x0C, 0x41, 0x21}, "Volume m3" + begin_first_lower, 2, 99, "01/01/18 12:30"},
        {"number_for_other_data_fields", 0x93, {0x42}, 12, {0x00, 0x10, 0x00, 0x00}, "Volume m3" + begin_first_lower, 2, 99, "1"},
        {"end_of_last_upper", 0x93, {0x4F}, 2, {0xFF, 0x1C}, "Volume m3 - Date(/Time) of End of Last Upper Limit Exceed", 2, 99, "31/12/15"},
        {"begin_of_first_duration", 0x93, {0x6A}, 2, {0xFF, 0x1C}, "Volume m3 - Date(/Time) of Begin of First", 2, 102, "31/12/15"},
        {"clears_the_plain_text", 0xFC, {0x42}, 13, {0x41, 0x42}, "Vif in following String" + begin_first_lower, 21, 99, "0", 0x02},
        {"clears_the_type_i_text", 0xED, {0x6F}, 6, {0x05, 0x1E, 0x6C, 0x41, 0x21, 0x00},
         "Time Point Extended Date and Time Point (Type I) - Date(/Time) of End of Last", 20, 102, "142831525381"},
    };
    Check(cases, std::size(cases));
}

TEST_F(ValueInfo, ChainInterpretsAtMostTenVifes) {
    InfoCase c{"ten_vifes_all_extended", 0x83, Bytes(10, 0xA0), 1, {0x01}, "", 0, 70, "1"};
    c.description = "Energy Wh";
    for (int k = 0; k < 10; ++k) c.description += " - Per Second";
    Check(&c, 1);
}

TEST_F(ValueInfo, WritesOnlyItsFourFields) {
    var.dato_A = 11;
    var.nbyte = 4;
    var.vifvalue = 0x13;
    var.VIF = 0x13;
    var.DIF = "$04";
    var.totdati = "E8030000";
    var.DataFieldStr = "32 Bit Integer";
    var.Desc_Type_Data = "stale description";
    var.ValueStr = "stale value";
    TVariable_MBus expected = var;
    Decode({"", 0x13, {}, 4, {0xE8, 0x03, 0x00, 0x00}, "", 0, 0, ""});
    expected.type_data = 2;
    expected.Type_Data_Vife = 0;
    expected.Desc_Type_Data = "Volume m3";
    expected.ValueStr = "1";
    EXPECT_EQ(var.dato_A, expected.dato_A);
    EXPECT_EQ(var.nbyte, expected.nbyte);
    EXPECT_EQ(var.vifvalue, expected.vifvalue);
    EXPECT_EQ(var.DIF, expected.DIF);
    EXPECT_EQ(var.totdati, expected.totdati);
    EXPECT_EQ(var.DataFieldStr, expected.DataFieldStr);
    EXPECT_EQ(var.type_data, expected.type_data);
    EXPECT_EQ(var.Desc_Type_Data, expected.Desc_Type_Data);
    EXPECT_EQ(var.ValueStr, expected.ValueStr);
}

TEST_F(ValueInfo, DecimalSeparatorFollowsTheHost) {
    Configure(decoder, ',');
    const InfoCase cases[] = {
        {"comma_in_scaled_value", 0x13, {}, 2, {0xD2, 0x04}, "Volume m3", 2, 0, "1,234"},
        {"dates_keep_their_slashes", 0x6D, {}, 2, {0xFF, 0x1C}, "Time Point Date (Type G)", 20, 0, "31/12/15"},
    };
    Check(cases, std::size(cases));
}

// Hostile input: every VIF with every data field, an endless VIFE chain and absurd byte
// counts must stay inside the record buffers (the sanitizer build checks the reads).
TEST_F(ValueInfo, AnyInputStaysInsideTheRecordBuffers) {
    const int32_t nbytes[] = {INT32_MIN, -1, 0, 1, 255, 256, 257, INT32_MAX};
    const uint8_t chains[] = {0x00, 0x7C, 0xFC, 0xFF, 0xC2};
    for (uint8_t chain : chains) {
        for (int vif = 0; vif <= 0xFF; ++vif) {
            for (uint8_t data_field = 0; data_field <= 16; ++data_field) {
                for (int32_t nbyte : nbytes) {
                    std::memset(record.Data, 0xFF, sizeof record.Data);
                    std::memset(record.Vife, chain, sizeof record.Vife);
                    var = TVariable_MBus{};
                    decoder.Decode_Value_Info(record, static_cast<uint8_t>(vif), chain, data_field, 0xC9, nbyte, var);
                    ASSERT_FALSE(var.ValueStr.empty());
                    ASSERT_LE(var.ValueStr.size(), sizeof record.Data);
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvex::testing
// clang-format on
