// Every row of the four value information tables: its code range, its text (one per code
// where a row names each code), its type code and its scaling exponent, each checked through
// Decode_Value_Info on a record whose raw value is 1, so that the value text shows 10^e.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "value_test_support.h"

// The rows keep the columns of the standard's tables: no automatic layout here.
// clang-format off

namespace korvex::testing {
namespace {

// Exponent of a row as (code & mask) + offset; rows without scaling leave the value alone.
struct Exponent {
    int mask;
    int offset;
    bool scales = true;
};
constexpr Exponent kNone{0, 0, false};

struct Row {
    uint8_t first, last;
    std::vector<const char *> texts;  // one for the whole range, or one per code in order
    int code;                         // -1: the row sets no code
    Exponent exponent;
};

// 10^e as the number text writes it.
std::string Power_Text(int e) {
    if (e >= 0) return "1" + std::string(static_cast<size_t>(e), '0');
    if (e >= -4) return "0." + std::string(static_cast<size_t>(-e - 1), '0') + "1";
    return "1E" + std::to_string(e);
}

std::string Text_Of(const Row &row, int code) {
    if (row.texts.empty()) return "";
    return row.texts.size() == 1 ? row.texts[0] : row.texts.at(static_cast<size_t>(code - row.first));
}

std::string Value_Of(const Row &row, int code) {
    return row.exponent.scales ? Power_Text((code & row.exponent.mask) + row.exponent.offset) : "1";
}

// Primary VIF; 0x6C/0x6D take their description from the data field (date/time tests).
const std::vector<Row> kPrimaryRows = {
    {0x00, 0x07, {"Energy Wh"}, 0, {7, -3}},
    {0x08, 0x0F, {"Energy J"}, 1, {7, 0}},
    {0x10, 0x17, {"Volume m3"}, 2, {7, -6}},
    {0x18, 0x1F, {"Mass kg"}, 3, {7, -3}},
    {0x20, 0x23, {"On Time Seconds", "On Time Minutes", "On Time Hours", "On Time Days"}, 4, kNone},
    {0x24, 0x27,
         {"Operating Time Seconds", "Operating Time Minutes", "Operating Time Hours", "Operating Time Days"},
         5, kNone},
    {0x28, 0x2F, {"Power W"}, 6, {7, -3}},
    {0x30, 0x37, {"Power J/h"}, 7, {7, 0}},
    {0x38, 0x3F, {"Volume Flow m3/h"}, 8, {7, -6}},
    {0x40, 0x47, {"Volume Flow ext. m3/min"}, 9, {7, -7}},
    {0x48, 0x4F, {"Volume Flow ext. m3/s"}, 10, {7, -9}},
    {0x50, 0x57, {"Mass Flow kg/h"}, 11, {7, -3}},
    {0x58, 0x5B, {"Flow Temperature \xB0" "C"}, 12, {3, -3}},
    {0x5C, 0x5F, {"Return Temperature \xB0" "C"}, 13, {3, -3}},
    {0x60, 0x63, {"Temperature Difference K"}, 14, {3, -3}},
    {0x64, 0x67, {"External Temperature \xB0" "C"}, 15, {3, -3}},
    {0x68, 0x6B, {"Pressure bar"}, 16, {3, -3}},
    {0x6E, 0x6E, {"Units for H.C.A."}, 22, kNone},
    {0x6F, 0x6F, {}, -1, kNone},
    {0x70, 0x73,
         {"Averaging Duration Seconds", "Averaging Duration Minutes", "Averaging Duration Hours",
          "Averaging Duration Days"},
         17, kNone},
    {0x74, 0x77,
         {"Actuality Duration Seconds", "Actuality Duration Minutes", "Actuality Duration Hours",
          "Actuality Duration Days"},
         18, kNone},
    {0x78, 0x78, {"Fabrication No"}, 23, kNone},
    {0x79, 0x79, {"Identification"}, 24, kNone},
    {0x7A, 0x7A, {"Bus Address"}, 25, kNone},
    {0x7B, 0x7B, {}, 19, kNone},
    {0x7C, 0x7C, {"Vif in following String"}, 21, kNone},
    {0x7D, 0x7D, {}, 19, kNone},
    {0x7E, 0x7E, {"Any VIF"}, -1, kNone},
    {0x7F, 0x7F, {"Manufacturer Specific"}, -1, kNone},
};

// First extension table, VIF 0xFD.
const std::vector<Row> kExtensionFDRows = {
    {0x00, 0x03, {"Credit of (currency units)"}, 1, {3, -3}},
    {0x04, 0x07, {"Debit of (currency units)"}, 2, {3, -3}},
    {0x08, 0x08, {"Unique message Identification"}, 3, kNone},
    {0x09, 0x09, {"Device Type"}, 4, kNone},
    {0x0A, 0x0A, {"Manufacturer"}, 5, kNone},
    {0x0B, 0x0B, {"Parameter Set Identification"}, 6, kNone},
    {0x0C, 0x0C, {"Model Version"}, 7, kNone},
    {0x0D, 0x0D, {"Hardware Version Number"}, 8, kNone},
    {0x0E, 0x0E, {"Metrology (Firmware) Version Number"}, 9, kNone},
    {0x0F, 0x0F, {"Other Software Version Number"}, 10, kNone},
    {0x10, 0x10, {"Customer LOcation"}, 11, kNone},
    {0x11, 0x11, {"Customer"}, 12, kNone},
    {0x12, 0x12, {"Access Code User"}, 13, kNone},
    {0x13, 0x13, {"Access Code Operator"}, 14, kNone},
    {0x14, 0x14, {"Access Code System Operator"}, 15, kNone},
    {0x15, 0x15, {"Access Code Developer"}, 16, kNone},
    {0x16, 0x16, {"Password"}, 17, kNone},
    {0x17, 0x17, {"Error Flag (Binary)"}, 18, kNone},
    {0x18, 0x18, {"Error Mask"}, 19, kNone},
    {0x19, 0x19, {"Security Key"}, 126, kNone},
    {0x1A, 0x1A, {"Digital Output (Binary)"}, 20, kNone},
    {0x1B, 0x1B, {"Digital Input (Binary)"}, 21, kNone},
    {0x1C, 0x1C, {"Baudrate [Baud]"}, 22, kNone},
    {0x1D, 0x1D, {"Responce Delay Time [Bit-Times]"}, 23, kNone},
    {0x1E, 0x1E, {"Retry"}, 24, kNone},
    {0x1F, 0x1F, {"Remote Control (Device Specific e.g. Gas Value)"}, 127, kNone},
    {0x20, 0x20, {"First Storage Number for Cyclic Storage"}, 25, kNone},
    {0x21, 0x21, {"Last Storage Number for Cyclic Storage"}, 26, kNone},
    {0x22, 0x22, {"Size of Storage Block"}, 27, kNone},
    {0x24, 0x27,
         {"Storage Interval Second(s)", "Storage Interval Minute(s)", "Storage Interval Hour(s)",
          "Storage Interval Day(s)"},
         28, kNone},
    {0x28, 0x28, {"Storage Interval Month(s)"}, 29, kNone},
    {0x29, 0x29, {"Storage Interval Year(s)"}, 30, kNone},
    {0x2A, 0x2A, {"Operator Specific Data"}, 128, kNone},
    {0x2B, 0x2B, {"Time Point Second (0 to 59)"}, 129, kNone},
    {0x2C, 0x2F,
         {"Duration Since Last Readout Second(s)", "Duration Since Last Readout Minute(s)",
          "Duration Since Last Readout Hour(s)", "Duration Since Last Readout Day(s)"},
         31, kNone},
    {0x30, 0x30, {"Start (Date/Time) of Tariff"}, 32, kNone},
    {0x31, 0x33,
         {"Duration of Tariff Minute(s)", "Duration of Tariff Hour(s)", "Duration of Tariff Day(s)"},
         33, kNone},
    {0x34, 0x37,
         {"Period of Tariff Second(s)", "Period of Tariff Minute(s)", "Period of Tariff Hour(s)",
          "Period of Tariff Day(s)"},
         34, kNone},
    {0x38, 0x38, {"Period of Tariff Month(s)"}, 35, kNone},
    {0x39, 0x39, {"Period of Tariff Year(s)"}, 36, kNone},
    {0x3A, 0x3A, {"Dimensionless / No VIF"}, 37, kNone},
    {0x3B, 0x3B, {"Data Container for Wireless M-Bus Protocol"}, 130, kNone},
    {0x3C, 0x3F,
         {"Period of Nominal Data Transmissions Second(s)", "Period of Nominal Data Transmissions Minute(s)",
          "Period of Nominal Data Transmissions Hour(s)", "Period of Nominal Data Transmissions Day(s)"},
         131, kNone},
    {0x40, 0x4F, {"Electric Units Volts"}, 38, {15, -9}},
    {0x50, 0x5F, {"Electric Units A"}, 39, {15, -12}},
    {0x60, 0x60, {"Reset Counter"}, 40, kNone},
    {0x61, 0x61, {"Cumulation Counter"}, 41, kNone},
    {0x62, 0x62, {"Control Signal"}, 42, kNone},
    {0x63, 0x63, {"Day of Week"}, 43, kNone},
    {0x64, 0x64, {"Week Number"}, 44, kNone},
    {0x65, 0x65, {"Time Point of Day Change"}, 45, kNone},
    {0x66, 0x66, {"State of Parameter Activation"}, 46, kNone},
    {0x67, 0x67, {"Special Supplier Information"}, 47, kNone},
    {0x68, 0x6B,
         {"Duration Since Last Cumulation Hour(s)", "Duration Since Last Cumulation Day(s)",
          "Duration Since Last Cumulation Month(s)", "Duration Since Last Cumulation Year(s)"},
         48, kNone},
    {0x6C, 0x6F,
         {"Operating Time Battery Hour(s)", "Operating Time Battery Day(s)", "Operating Time Battery Month(s)",
          "Operating Time Battery Year(s)"},
         49, kNone},
    {0x70, 0x70, {"Date and Time of Battery Change"}, 50, kNone},
    {0x71, 0x71, {"RF Level Units: dBm"}, 132, kNone},
    {0x72, 0x72, {"Daylight Savings (Beginning, Ending, Deviation) Data Type K"}, 133, kNone},
    {0x73, 0x73, {"Listening Window Management Data Type L"}, 134, kNone},
    {0x74, 0x74, {"Remaining Battery Life Time (Days)"}, 135, kNone},
    {0x75, 0x75, {"Number Times the Meter Was Stopped"}, 136, kNone},
    {0x23, 0x23, {"Reserved"}, -1, kNone},
    {0x76, 0x7F, {"Reserved"}, -1, kNone},
};

// Second extension table, VIF 0xFB.
const std::vector<Row> kExtensionFBRows = {
    {0x00, 0x01, {"Energy MWh"}, 51, {1, -1}},
    {0x02, 0x03, {"Reactive Energy kVARh"}, 137, {1, 0}},
    {0x04, 0x05, {"Apparent Energy kVAh"}, 138, {1, 0}},
    {0x08, 0x09, {"Energy GJ"}, 52, {1, -1}},
    {0x0C, 0x0F, {"Energy MCal"}, 139, {3, -1}},
    {0x10, 0x11, {"Volume m3"}, 53, {1, 2}},
    {0x14, 0x17, {"Reactive Power kVAR"}, 140, {3, -3}},
    {0x18, 0x19, {"Volume t"}, 54, {1, 2}},
    {0x1A, 0x1B, {"Relative Humidity %"}, 141, {1, -1}},
    {0x20, 0x20, {"Volume Feet 3"}, 142, kNone},
    {0x21, 0x21, {"Volume 0,1 Feet 3"}, 55, kNone},
    {0x22, 0x22, {"Volume 0,1 American Gallon"}, 56, kNone},
    {0x23, 0x23, {"Volume 1 American Gallon"}, 57, kNone},
    {0x24, 0x24, {"Volume Flow 0,001 American Gallon/min"}, 58, kNone},
    {0x25, 0x25, {"Volume Flow 1 American Gallon/min"}, 59, kNone},
    {0x26, 0x26, {"Volume Flow 1 American Gallon/h"}, 60, kNone},
    {0x28, 0x29, {"Power MW"}, 61, {1, -1}},
    {0x2A, 0x2A, {"Phase U-U (Volt. to Volt.)"}, 143, kNone},
    {0x2B, 0x2B, {"Phase U-I (Volt. to Current)"}, 144, kNone},
    {0x2C, 0x2F, {"Frequency Hz"}, 145, {3, -3}},
    {0x30, 0x31, {"Power GJ/h"}, 62, {1, -1}},
    {0x34, 0x37, {"Apparent Power kVA"}, 146, {3, -3}},
    {0x58, 0x5B, {"Flow Temperature \xB0" "F"}, 63, {3, -3}},
    {0x5C, 0x5F, {"Return Temperature \xB0" "F"}, 64, {3, -3}},
    {0x60, 0x63, {"Temperature Difference \xB0" "F"}, 65, {3, -3}},
    {0x64, 0x67, {"External Temperature \xB0" "F"}, 66, {3, -3}},
    {0x70, 0x73, {"Cold / Warm Temperature Limit \xB0" "F"}, 67, {3, -3}},
    {0x74, 0x77, {"Cold / Warm Temperature Limit \xB0" "C"}, 68, {3, -3}},
    {0x78, 0x7F, {"Cum. Max. of Active Power W"}, 68, {7, -3}},
    {0x06, 0x07, {"Reserved"}, -1, kNone},
    {0x0A, 0x0B, {"Reserved"}, -1, kNone},
    {0x12, 0x13, {"Reserved"}, -1, kNone},
    {0x1C, 0x1F, {"Reserved"}, -1, kNone},
    {0x27, 0x27, {"Reserved"}, -1, kNone},
    {0x32, 0x33, {"Reserved"}, -1, kNone},
    {0x38, 0x57, {"Reserved"}, -1, kNone},
    {0x68, 0x6F, {"Reserved"}, -1, kNone},
};

// Combinable VIFEs; 0x7C is the phase extension, whose remark comes from the next VIFE.
const std::vector<Row> kCombinableRows = {
    {0x00, 0x00, {" - None"}, 108, kNone},
    {0x01, 0x01, {" - Too Many DIFEs"}, 109, kNone},
    {0x02, 0x02, {" - Storage Number not Implemented"}, 110, kNone},
    {0x03, 0x03, {" - Unit Number not Implemented"}, 111, kNone},
    {0x04, 0x04, {" - Tariff Number not Implemented"}, 112, kNone},
    {0x05, 0x05, {" - Function not Implemented"}, 113, kNone},
    {0x06, 0x06, {" - Data Class not Implemented"}, 114, kNone},
    {0x07, 0x07, {" - Data Size not Implemented"}, 115, kNone},
    {0x0B, 0x0B, {" - Too Many VIFEs"}, 116, kNone},
    {0x0C, 0x0C, {" - Illegal VIF-Group"}, 117, kNone},
    {0x0D, 0x0D, {" - Illegal VIF-Exponent"}, 118, kNone},
    {0x0E, 0x0E, {" - VIF / DIF Mismatch"}, 119, kNone},
    {0x0F, 0x0F, {" - Unimplemented Action"}, 120, kNone},
    {0x15, 0x15, {" - No Data Available (Undefined Value)"}, 121, kNone},
    {0x16, 0x16, {" - Data Overflow"}, 122, kNone},
    {0x17, 0x17, {" - Data Underflow"}, 123, kNone},
    {0x18, 0x18, {" - Data Error"}, 124, kNone},
    {0x1C, 0x1C, {" - Premature End of Record"}, 125, kNone},
    {0x20, 0x20, {" - Per Second"}, 70, kNone},
    {0x21, 0x21, {" - Per Minute"}, 71, kNone},
    {0x22, 0x22, {" - Per Hour"}, 72, kNone},
    {0x23, 0x23, {" - Per Day"}, 73, kNone},
    {0x24, 0x24, {" - Per Week"}, 74, kNone},
    {0x25, 0x25, {" - Per Month"}, 75, kNone},
    {0x26, 0x26, {" - Per Year"}, 76, kNone},
    {0x27, 0x27, {" - Per Revolution / Measurement"}, 77, kNone},
    {0x28, 0x28, {" - Increment per Input Pulse on Input Channel 0"}, 78, kNone},
    {0x29, 0x29, {" - Increment per Input Pulse on Input Channel 1"}, 78, kNone},
    {0x2A, 0x2A, {" - Increment per Output Pulse on Output Channel 0"}, 79, kNone},
    {0x2B, 0x2B, {" - Increment per Output Pulse on Output Channel 1"}, 79, kNone},
    {0x2C, 0x2C, {" - Per Liter"}, 80, kNone},
    {0x2D, 0x2D, {" - Per m3"}, 81, kNone},
    {0x2E, 0x2E, {" - Per kg"}, 82, kNone},
    {0x2F, 0x2F, {" - Per K (Kelvin)"}, 83, kNone},
    {0x30, 0x30, {" - Per kWh"}, 84, kNone},
    {0x31, 0x31, {" - Per GJ"}, 85, kNone},
    {0x32, 0x32, {" - Per kW"}, 86, kNone},
    {0x33, 0x33, {" - Per (K*l)(Kelvin * Litre)"}, 87, kNone},
    {0x34, 0x34, {" - Per V (Volt)"}, 88, kNone},
    {0x35, 0x35, {" - Per (A) (Ampere)"}, 89, kNone},
    {0x36, 0x36, {" - Multiplied by s"}, 90, kNone},
    {0x37, 0x37, {" - Multiplied by s / V"}, 91, kNone},
    {0x38, 0x38, {" - Multiplied by s / A"}, 92, kNone},
    {0x39, 0x39, {" - Start Date (/Time) of"}, 93, kNone},
    {0x3A, 0x3A,
         {" - VIF Contains Uncorrect Unit or Value at Metering Conditions Instead of Converted Unit"},
         94, kNone},
    {0x3B, 0x3B, {" - Accumulation Only if Positive Contributions (Forward Flow Contribution)"}, 95, kNone},
    {0x3C, 0x3C, {" - Accumulation of abs Value Only if Negative Contributions (Backward Flow)"}, 96, kNone},
    {0x3D, 0x3D, {" - Reserved for Alternate non-metric Unit System (according to Annex C)"}, 147, kNone},
    {0x3E, 0x3E, {" - Value at Base Conditions"}, 148, kNone},
    {0x40, 0x40, {" - Lower Limit Value"}, 97, kNone},
    {0x41, 0x41, {" - # of Exceeds of Lower Limit"}, 98, kNone},
    {0x42, 0x42, {" - Date(/Time) of Begin of First Lower Limit Exceed"}, 99, kNone},
    {0x43, 0x43, {" - Date(/Time) of End of First Lower Limit Exceed"}, 99, kNone},
    {0x46, 0x46, {" - Date(/Time) of Begin of Last Lower Limit Exceed"}, 99, kNone},
    {0x47, 0x47, {" - Date(/Time) of End of Last Lower Limit Exceed"}, 99, kNone},
    {0x48, 0x48, {" - Upper Limit Value"}, 97, kNone},
    {0x49, 0x49, {" - # of Exceeds of Upper Limit"}, 98, kNone},
    {0x4A, 0x4A, {" - Date(/Time) of Begin of First Upper Limit Exceed"}, 99, kNone},
    {0x4B, 0x4B, {" - Date(/Time) of End of First Upper Limit Exceed"}, 99, kNone},
    {0x4E, 0x4E, {" - Date(/Time) of Begin of Last Upper Limit Exceed"}, 99, kNone},
    {0x4F, 0x4F, {" - Date(/Time) of End of Last Upper Limit Exceed"}, 99, kNone},
    {0x50, 0x53,
         {" - Duration 00 of First Lower Limit Exceed", " - Duration 01 of First Lower Limit Exceed",
          " - Duration 02 of First Lower Limit Exceed", " - Duration 03 of First Lower Limit Exceed"},
         100, kNone},
    {0x54, 0x57,
         {" - Duration 00 of Last Lower Limit Exceed", " - Duration 01 of Last Lower Limit Exceed",
          " - Duration 02 of Last Lower Limit Exceed", " - Duration 03 of Last Lower Limit Exceed"},
         100, kNone},
    {0x58, 0x5B,
         {" - Duration 00 of First Upper Limit Exceed", " - Duration 01 of First Upper Limit Exceed",
          " - Duration 02 of First Upper Limit Exceed", " - Duration 03 of First Upper Limit Exceed"},
         100, kNone},
    {0x5C, 0x5F,
         {" - Duration 00 of Last Upper Limit Exceed", " - Duration 01 of Last Upper Limit Exceed",
          " - Duration 02 of Last Upper Limit Exceed", " - Duration 03 of Last Upper Limit Exceed"},
         100, kNone},
    {0x60, 0x63,
         {" - Duration 00 of First", " - Duration 01 of First", " - Duration 02 of First", " - Duration 03 of First"},
         101, kNone},
    {0x64, 0x67,
         {" - Duration 00 of Last", " - Duration 01 of Last", " - Duration 02 of Last", " - Duration 03 of Last"},
         101, kNone},
    {0x68, 0x68, {" - Value During Lower Limit Exceed"}, 149, kNone},
    {0x69, 0x69, {" - Leakage Values"}, 150, kNone},
    {0x6A, 0x6A, {" - Date(/Time) of Begin of First"}, 102, kNone},
    {0x6B, 0x6B, {" - Date(/Time) of End of First"}, 102, kNone},
    {0x6C, 0x6C, {" - Value During Upper Limit Exceed"}, 149, kNone},
    {0x6D, 0x6D, {" - Overflow Values"}, 151, kNone},
    {0x6E, 0x6E, {" - Date(/Time) of Begin of Last"}, 102, kNone},
    {0x6F, 0x6F, {" - Date(/Time) of End of Last"}, 102, kNone},
    {0x70, 0x77,
         {" - Moltiplicative Correction Factor: 10^(-6)", " - Moltiplicative Correction Factor: 10^(-5)",
          " - Moltiplicative Correction Factor: 10^(-4)", " - Moltiplicative Correction Factor: 10^(-3)",
          " - Moltiplicative Correction Factor: 10^(-2)", " - Moltiplicative Correction Factor: 10^(-1)",
          " - Moltiplicative Correction Factor: 10^(0)", " - Moltiplicative Correction Factor: 10^(1)"},
         103, {7, -6}},
    {0x78, 0x7B,
         {" - Additive Correction Constant: 10^(-3) * Unit of VIF",
          " - Additive Correction Constant: 10^(-2) * Unit of VIF",
          " - Additive Correction Constant: 10^(-1) * Unit of VIF",
          " - Additive Correction Constant: 10^(0) * Unit of VIF"},
         104, {3, -3}},
    {0x7C, 0x7C, {}, -1, kNone},
    {0x7D, 0x7D, {" - Multiplicative Cerrection Factor: 10^(3)"}, 105, {0, 3}},
    {0x7E, 0x7E, {" - Future Value"}, 106, kNone},
    {0x7F, 0x7F, {" - Next VIFEs and Data of This Block Are Manufacturer Specific"}, 107, kNone},
    {0x08, 0x0A, {" - Reserved"}, -1, kNone},
    {0x10, 0x14, {" - Reserved"}, -1, kNone},
    {0x19, 0x1B, {" - Reserved"}, -1, kNone},
    {0x1D, 0x1F, {" - Reserved"}, -1, kNone},
    {0x3F, 0x3F, {" - Reserved"}, -1, kNone},
    {0x44, 0x45, {" - Reserved"}, -1, kNone},
    {0x4C, 0x4D, {" - Reserved"}, -1, kNone},
};

// The table rows together must name every 7-bit code exactly once.
void Expect_Every_Code_Once(const std::vector<Row> &rows, const char *table) {
    int seen[128] = {};
    for (const Row &row : rows)
        for (int c = row.first; c <= row.last; ++c) ++seen[c];
    for (int c = 0; c < 128; ++c) EXPECT_EQ(seen[c], 1) << table << " code " << c;
}

class ValueInfoRows : public ::testing::Test {
protected:
    void SetUp() override { Configure(decoder); }

    // One record: the VIF, its VIFE bytes, data field and data bytes; nbyte 0 so that the
    // plain-text VIF has no text and shows the number too.
    const TVariable_MBus &Decode(uint8_t vif, const Bytes &vifes, uint8_t data_field, const Bytes &data) {
        Load_Record(record, data, vifes);
        var = TVariable_MBus{};
        decoder.Decode_Value_Info(record, vif, vifes.empty() ? 0 : vifes[0], data_field, 0, 0, var);
        return var;
    }

    TDecoder decoder;

    TRecordBytes record;
    TVariable_MBus var;
};

TEST_F(ValueInfoRows, PrimaryVif) {
    for (const Row &row : kPrimaryRows) {
        for (int c = row.first; c <= row.last; ++c) {
            SCOPED_TRACE("VIF " + std::to_string(c));
            const TVariable_MBus &v = Decode(static_cast<uint8_t>(c), {}, 4, {0x01, 0x00, 0x00, 0x00});
            EXPECT_EQ(v.Desc_Type_Data, Text_Of(row, c));
            EXPECT_EQ(v.type_data, row.code < 0 ? 65535 : row.code);
            EXPECT_EQ(v.Type_Data_Vife, 0);
            EXPECT_EQ(v.ValueStr, Value_Of(row, c));
        }
    }
}

TEST_F(ValueInfoRows, ExtensionTables) {
    const std::pair<uint8_t, const std::vector<Row> *> tables[] = {{0xFD, &kExtensionFDRows},
                                                                   {0xFB, &kExtensionFBRows}};
    for (const auto &[vif, rows] : tables) {
        Expect_Every_Code_Once(*rows, vif == 0xFD ? "0xFD" : "0xFB");
        for (const Row &row : *rows) {
            for (int c = row.first; c <= row.last; ++c) {
                SCOPED_TRACE("VIF " + std::to_string(vif) + " VIFE " + std::to_string(c));
                const TVariable_MBus &v = Decode(vif, {static_cast<uint8_t>(c)}, 4, {0x01, 0x00, 0x00, 0x00});
                EXPECT_EQ(v.Desc_Type_Data, Text_Of(row, c));
                EXPECT_EQ(v.type_data, 19);
                EXPECT_EQ(v.Type_Data_Vife, row.code < 0 ? 0 : row.code);
                EXPECT_EQ(v.ValueStr, Value_Of(row, c));
            }
        }
    }
}

// After VIF 0xEF (code 0x6F: no description, no type code, no scaling) a single VIFE shows
// its own remark, code and scaling alone.
TEST_F(ValueInfoRows, CombinableVifes) {
    Expect_Every_Code_Once(kCombinableRows, "combinable");
    for (const Row &row : kCombinableRows) {
        for (int c = row.first; c <= row.last; ++c) {
            SCOPED_TRACE("VIFE " + std::to_string(c));
            const TVariable_MBus &v = Decode(0xEF, {static_cast<uint8_t>(c)}, 1, {0x01});
            EXPECT_EQ(v.Desc_Type_Data, Text_Of(row, c));
            EXPECT_EQ(v.type_data, 65535);
            EXPECT_EQ(v.Type_Data_Vife, row.code < 0 ? 0 : row.code);
            EXPECT_EQ(v.ValueStr, Value_Of(row, c));
        }
    }
}

// Only the limit-date VIFEs turn a data field 2 value into a type G date.
TEST_F(ValueInfoRows, LimitDateVifesAreExactlyTheDateOnes) {
    const std::vector<int> limit_dates = {0x42, 0x43, 0x46, 0x47, 0x4A, 0x4B, 0x4E, 0x4F, 0x6A, 0x6B, 0x6E, 0x6F};
    for (int c = 0; c < 128; ++c) {
        SCOPED_TRACE("VIFE " + std::to_string(c));
        const bool limit_date = std::find(limit_dates.begin(), limit_dates.end(), c) != limit_dates.end();
        const TVariable_MBus &v = Decode(0xEF, {static_cast<uint8_t>(c)}, 2, {0xFF, 0x1C});
        EXPECT_EQ(v.ValueStr == "31/12/15", limit_date) << v.ValueStr;
    }
}

TEST_F(ValueInfoRows, PhaseExtensionNamesEveryPhaseCode) {
    const std::pair<int, const char *> named[] = {
        {1, " - At Phase L1"},
        {2, " - At Phase L2"},
        {3, " - At Phase L3"},
        {4, " - At Neutral (N)"},
        {5, " - Between Phase L1 and L2"},
        {6, " - Between Phase L2 and L3"},
        {7, " - Between Phase L3 and L1"},
        {16, " - Accumulation of abs. Value for Both Positive and Negative Contribution (Absolute Count)"},
    };
    for (int c = 0; c < 128; ++c) {
        std::string expected;
        for (const auto &[code, text] : named)
            if (code == c) expected = text;
        const TVariable_MBus &v = Decode(0xEF, {0xFC, static_cast<uint8_t>(c)}, 1, {0x01});
        EXPECT_EQ(v.Desc_Type_Data, expected) << c;
        EXPECT_EQ(v.Type_Data_Vife, 0) << c;
    }
}

}  // namespace
}  // namespace korvex::testing
// clang-format on
