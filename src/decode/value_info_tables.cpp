// The value information tables, row for row as EN 13757-3 lays them out, with the texts
// this library writes into its files. "°" is the Latin-1 byte 0xB0; the literal is split
// after it so that the following letter is not taken as part of the hex escape.
//
// Kept on purpose: several wordings of the decoder are spelt the way the system has always
// written them into its files, and hosts compare them as they are. Do not correct them:
//   "Istantaneous value"                    function field 0 (data_block_parser.cpp)
//   "Non analizabile"                       error text of a reserved LVAR (data_block_parser.cpp)
//   "Multiplicative Cerrection Factor"      combinable VIFE 0x7D (below)
//   "Customer LOcation"                     extension 0xFD, code 0x10 (below)
//   "...with Ncharacters" (no blank)        LVAR first wording (data_field_coding.cpp)
//   "32 Bit real", "2 digit BCD" ...        the second data field wordings differ in case
//   "Heat Cost Allocator." / "Heat (inlet) " medium texts with their dot and blank (names.cpp)
#include "decode/value_info_tables.h"

#include <array>
#include <cstddef>

// The rows keep the columns of the standard's tables: no automatic layout here.
// clang-format off

namespace korvex::value_info {
namespace {

using E = Effect;

// ---- primary VIF (VIF & 0x7F) ----
constexpr Value_Info_Row kPrimary[] = {
    {0x00, 0x07, "Energy Wh", 0, [](int c) { return (c & 7) - 3; }},
    {0x08, 0x0F, "Energy J", 1, [](int c) { return c & 7; }},
    {0x10, 0x17, "Volume m3", 2, [](int c) { return (c & 7) - 6; }},
    {0x18, 0x1F, "Mass kg", 3, [](int c) { return (c & 7) - 3; }},
    {0x20, 0x20, "On Time Seconds", 4, nullptr},
    {0x21, 0x21, "On Time Minutes", 4, nullptr},
    {0x22, 0x22, "On Time Hours", 4, nullptr},
    {0x23, 0x23, "On Time Days", 4, nullptr},
    {0x24, 0x24, "Operating Time Seconds", 5, nullptr},
    {0x25, 0x25, "Operating Time Minutes", 5, nullptr},
    {0x26, 0x26, "Operating Time Hours", 5, nullptr},
    {0x27, 0x27, "Operating Time Days", 5, nullptr},
    {0x28, 0x2F, "Power W", 6, [](int c) { return (c & 7) - 3; }},
    {0x30, 0x37, "Power J/h", 7, [](int c) { return c & 7; }},
    {0x38, 0x3F, "Volume Flow m3/h", 8, [](int c) { return (c & 7) - 6; }},
    {0x40, 0x47, "Volume Flow ext. m3/min", 9, [](int c) { return (c & 7) - 7; }},
    {0x48, 0x4F, "Volume Flow ext. m3/s", 10, [](int c) { return (c & 7) - 9; }},
    {0x50, 0x57, "Mass Flow kg/h", 11, [](int c) { return (c & 7) - 3; }},
    {0x58, 0x5B, "Flow Temperature \xB0" "C", 12, [](int c) { return (c & 3) - 3; }},
    {0x5C, 0x5F, "Return Temperature \xB0" "C", 13, [](int c) { return (c & 3) - 3; }},
    {0x60, 0x63, "Temperature Difference K", 14, [](int c) { return (c & 3) - 3; }},
    {0x64, 0x67, "External Temperature \xB0" "C", 15, [](int c) { return (c & 3) - 3; }},
    {0x68, 0x6B, "Pressure bar", 16, [](int c) { return (c & 3) - 3; }},
    {0x6C, 0x6D, "", 20, nullptr, E::Date_Time},
    {0x6E, 0x6E, "Units for H.C.A.", 22, nullptr},
    {0x6F, 0x6F, "", -1, nullptr},
    {0x70, 0x70, "Averaging Duration Seconds", 17, nullptr},
    {0x71, 0x71, "Averaging Duration Minutes", 17, nullptr},
    {0x72, 0x72, "Averaging Duration Hours", 17, nullptr},
    {0x73, 0x73, "Averaging Duration Days", 17, nullptr},
    {0x74, 0x74, "Actuality Duration Seconds", 18, nullptr},
    {0x75, 0x75, "Actuality Duration Minutes", 18, nullptr},
    {0x76, 0x76, "Actuality Duration Hours", 18, nullptr},
    {0x77, 0x77, "Actuality Duration Days", 18, nullptr},
    {0x78, 0x78, "Fabrication No", 23, nullptr},
    {0x79, 0x79, "Identification", 24, nullptr},
    {0x7A, 0x7A, "Bus Address", 25, nullptr},
    {0x7B, 0x7B, "", 19, nullptr},  // extension table 0xFB follows
    {0x7C, 0x7C, "Vif in following String", 21, nullptr, E::Plain_Text},
    {0x7D, 0x7D, "", 19, nullptr},  // extension table 0xFD follows
    {0x7E, 0x7E, "Any VIF", -1, nullptr},
    {0x7F, 0x7F, "Manufacturer Specific", -1, nullptr},
};

// ---- first extension table (VIF 0xFD, first VIFE & 0x7F) ----
constexpr Value_Info_Row kExtensionFD[] = {
    {0x00, 0x03, "Credit of (currency units)", 1, [](int v) { return (v & 3) - 3; }},
    {0x04, 0x07, "Debit of (currency units)", 2, [](int v) { return (v & 3) - 3; }},
    {0x08, 0x08, "Unique message Identification", 3, nullptr},
    {0x09, 0x09, "Device Type", 4, nullptr},
    {0x0A, 0x0A, "Manufacturer", 5, nullptr},
    {0x0B, 0x0B, "Parameter Set Identification", 6, nullptr},
    {0x0C, 0x0C, "Model Version", 7, nullptr},
    {0x0D, 0x0D, "Hardware Version Number", 8, nullptr},
    {0x0E, 0x0E, "Metrology (Firmware) Version Number", 9, nullptr},
    {0x0F, 0x0F, "Other Software Version Number", 10, nullptr},
    {0x10, 0x10, "Customer LOcation", 11, nullptr},
    {0x11, 0x11, "Customer", 12, nullptr},
    {0x12, 0x12, "Access Code User", 13, nullptr},
    {0x13, 0x13, "Access Code Operator", 14, nullptr},
    {0x14, 0x14, "Access Code System Operator", 15, nullptr},
    {0x15, 0x15, "Access Code Developer", 16, nullptr},
    {0x16, 0x16, "Password", 17, nullptr},
    {0x17, 0x17, "Error Flag (Binary)", 18, nullptr},
    {0x18, 0x18, "Error Mask", 19, nullptr},
    {0x19, 0x19, "Security Key", 126, nullptr},
    {0x1A, 0x1A, "Digital Output (Binary)", 20, nullptr},
    {0x1B, 0x1B, "Digital Input (Binary)", 21, nullptr},
    {0x1C, 0x1C, "Baudrate [Baud]", 22, nullptr},
    {0x1D, 0x1D, "Responce Delay Time [Bit-Times]", 23, nullptr},
    {0x1E, 0x1E, "Retry", 24, nullptr},
    {0x1F, 0x1F, "Remote Control (Device Specific e.g. Gas Value)", 127, nullptr},
    {0x20, 0x20, "First Storage Number for Cyclic Storage", 25, nullptr},
    {0x21, 0x21, "Last Storage Number for Cyclic Storage", 26, nullptr},
    {0x22, 0x22, "Size of Storage Block", 27, nullptr},
    {0x23, 0x23, "Reserved", -1, nullptr},
    {0x24, 0x24, "Storage Interval Second(s)", 28, nullptr},
    {0x25, 0x25, "Storage Interval Minute(s)", 28, nullptr},
    {0x26, 0x26, "Storage Interval Hour(s)", 28, nullptr},
    {0x27, 0x27, "Storage Interval Day(s)", 28, nullptr},
    {0x28, 0x28, "Storage Interval Month(s)", 29, nullptr},
    {0x29, 0x29, "Storage Interval Year(s)", 30, nullptr},
    {0x2A, 0x2A, "Operator Specific Data", 128, nullptr},
    {0x2B, 0x2B, "Time Point Second (0 to 59)", 129, nullptr},
    {0x2C, 0x2C, "Duration Since Last Readout Second(s)", 31, nullptr},
    {0x2D, 0x2D, "Duration Since Last Readout Minute(s)", 31, nullptr},
    {0x2E, 0x2E, "Duration Since Last Readout Hour(s)", 31, nullptr},
    {0x2F, 0x2F, "Duration Since Last Readout Day(s)", 31, nullptr},
    {0x30, 0x30, "Start (Date/Time) of Tariff", 32, nullptr},
    {0x31, 0x31, "Duration of Tariff Minute(s)", 33, nullptr},
    {0x32, 0x32, "Duration of Tariff Hour(s)", 33, nullptr},
    {0x33, 0x33, "Duration of Tariff Day(s)", 33, nullptr},
    {0x34, 0x34, "Period of Tariff Second(s)", 34, nullptr},
    {0x35, 0x35, "Period of Tariff Minute(s)", 34, nullptr},
    {0x36, 0x36, "Period of Tariff Hour(s)", 34, nullptr},
    {0x37, 0x37, "Period of Tariff Day(s)", 34, nullptr},
    {0x38, 0x38, "Period of Tariff Month(s)", 35, nullptr},
    {0x39, 0x39, "Period of Tariff Year(s)", 36, nullptr},
    {0x3A, 0x3A, "Dimensionless / No VIF", 37, nullptr},
    {0x3B, 0x3B, "Data Container for Wireless M-Bus Protocol", 130, nullptr},
    {0x3C, 0x3C, "Period of Nominal Data Transmissions Second(s)", 131, nullptr},
    {0x3D, 0x3D, "Period of Nominal Data Transmissions Minute(s)", 131, nullptr},
    {0x3E, 0x3E, "Period of Nominal Data Transmissions Hour(s)", 131, nullptr},
    {0x3F, 0x3F, "Period of Nominal Data Transmissions Day(s)", 131, nullptr},
    {0x40, 0x4F, "Electric Units Volts", 38, [](int v) { return (v & 0x0F) - 9; }},
    {0x50, 0x5F, "Electric Units A", 39, [](int v) { return (v & 0x0F) - 12; }},
    {0x60, 0x60, "Reset Counter", 40, nullptr},
    {0x61, 0x61, "Cumulation Counter", 41, nullptr},
    {0x62, 0x62, "Control Signal", 42, nullptr},
    {0x63, 0x63, "Day of Week", 43, nullptr},
    {0x64, 0x64, "Week Number", 44, nullptr},
    {0x65, 0x65, "Time Point of Day Change", 45, nullptr},
    {0x66, 0x66, "State of Parameter Activation", 46, nullptr},
    {0x67, 0x67, "Special Supplier Information", 47, nullptr},
    {0x68, 0x68, "Duration Since Last Cumulation Hour(s)", 48, nullptr},
    {0x69, 0x69, "Duration Since Last Cumulation Day(s)", 48, nullptr},
    {0x6A, 0x6A, "Duration Since Last Cumulation Month(s)", 48, nullptr},
    {0x6B, 0x6B, "Duration Since Last Cumulation Year(s)", 48, nullptr},
    {0x6C, 0x6C, "Operating Time Battery Hour(s)", 49, nullptr},
    {0x6D, 0x6D, "Operating Time Battery Day(s)", 49, nullptr},
    {0x6E, 0x6E, "Operating Time Battery Month(s)", 49, nullptr},
    {0x6F, 0x6F, "Operating Time Battery Year(s)", 49, nullptr},
    {0x70, 0x70, "Date and Time of Battery Change", 50, nullptr},
    {0x71, 0x71, "RF Level Units: dBm", 132, nullptr},
    {0x72, 0x72, "Daylight Savings (Beginning, Ending, Deviation) Data Type K", 133, nullptr},
    {0x73, 0x73, "Listening Window Management Data Type L", 134, nullptr},
    {0x74, 0x74, "Remaining Battery Life Time (Days)", 135, nullptr},
    {0x75, 0x75, "Number Times the Meter Was Stopped", 136, nullptr},
    {0x76, 0x7F, "Reserved", -1, nullptr},
};

// ---- second extension table (VIF 0xFB, first VIFE & 0x7F) ----
constexpr Value_Info_Row kExtensionFB[] = {
    {0x00, 0x01, "Energy MWh", 51, [](int v) { return (v & 1) - 1; }},
    {0x02, 0x03, "Reactive Energy kVARh", 137, [](int v) { return v & 1; }},
    {0x04, 0x05, "Apparent Energy kVAh", 138, [](int v) { return v & 1; }},
    {0x06, 0x07, "Reserved", -1, nullptr},
    {0x08, 0x09, "Energy GJ", 52, [](int v) { return (v & 1) - 1; }},
    {0x0A, 0x0B, "Reserved", -1, nullptr},
    {0x0C, 0x0F, "Energy MCal", 139, [](int v) { return (v & 3) - 1; }},
    {0x10, 0x11, "Volume m3", 53, [](int v) { return (v & 1) + 2; }},
    {0x12, 0x13, "Reserved", -1, nullptr},
    {0x14, 0x17, "Reactive Power kVAR", 140, [](int v) { return (v & 3) - 3; }},
    {0x18, 0x19, "Volume t", 54, [](int v) { return (v & 1) + 2; }},
    {0x1A, 0x1B, "Relative Humidity %", 141, [](int v) { return (v & 1) - 1; }},
    {0x1C, 0x1F, "Reserved", -1, nullptr},
    {0x20, 0x20, "Volume Feet 3", 142, nullptr},
    {0x21, 0x21, "Volume 0,1 Feet 3", 55, nullptr},
    {0x22, 0x22, "Volume 0,1 American Gallon", 56, nullptr},
    {0x23, 0x23, "Volume 1 American Gallon", 57, nullptr},
    {0x24, 0x24, "Volume Flow 0,001 American Gallon/min", 58, nullptr},
    {0x25, 0x25, "Volume Flow 1 American Gallon/min", 59, nullptr},
    {0x26, 0x26, "Volume Flow 1 American Gallon/h", 60, nullptr},
    {0x27, 0x27, "Reserved", -1, nullptr},
    {0x28, 0x29, "Power MW", 61, [](int v) { return (v & 1) - 1; }},
    {0x2A, 0x2A, "Phase U-U (Volt. to Volt.)", 143, nullptr},
    {0x2B, 0x2B, "Phase U-I (Volt. to Current)", 144, nullptr},
    {0x2C, 0x2F, "Frequency Hz", 145, [](int v) { return (v & 3) - 3; }},
    {0x30, 0x31, "Power GJ/h", 62, [](int v) { return (v & 1) - 1; }},
    {0x32, 0x33, "Reserved", -1, nullptr},
    {0x34, 0x37, "Apparent Power kVA", 146, [](int v) { return (v & 3) - 3; }},
    {0x38, 0x57, "Reserved", -1, nullptr},
    {0x58, 0x5B, "Flow Temperature \xB0" "F", 63, [](int v) { return (v & 3) - 3; }},
    {0x5C, 0x5F, "Return Temperature \xB0" "F", 64, [](int v) { return (v & 3) - 3; }},
    {0x60, 0x63, "Temperature Difference \xB0" "F", 65, [](int v) { return (v & 3) - 3; }},
    {0x64, 0x67, "External Temperature \xB0" "F", 66, [](int v) { return (v & 3) - 3; }},
    {0x68, 0x6F, "Reserved", -1, nullptr},
    {0x70, 0x73, "Cold / Warm Temperature Limit \xB0" "F", 67, [](int v) { return (v & 3) - 3; }},
    {0x74, 0x77, "Cold / Warm Temperature Limit \xB0" "C", 68, [](int v) { return (v & 3) - 3; }},
    // Same code as the row above: the configuration files carry 68 for this quantity too.
    {0x78, 0x7F, "Cum. Max. of Active Power W", 68, [](int v) { return (v & 7) - 3; }},
};

// ---- combinable VIFEs (VIFE & 0x7F), appended to the description ----
constexpr Value_Info_Row kCombinableVife[] = {
    {0x00, 0x00, " - None", 108, nullptr},
    {0x01, 0x01, " - Too Many DIFEs", 109, nullptr},
    {0x02, 0x02, " - Storage Number not Implemented", 110, nullptr},
    {0x03, 0x03, " - Unit Number not Implemented", 111, nullptr},
    {0x04, 0x04, " - Tariff Number not Implemented", 112, nullptr},
    {0x05, 0x05, " - Function not Implemented", 113, nullptr},
    {0x06, 0x06, " - Data Class not Implemented", 114, nullptr},
    {0x07, 0x07, " - Data Size not Implemented", 115, nullptr},
    {0x08, 0x0A, " - Reserved", -1, nullptr},
    {0x0B, 0x0B, " - Too Many VIFEs", 116, nullptr},
    {0x0C, 0x0C, " - Illegal VIF-Group", 117, nullptr},
    {0x0D, 0x0D, " - Illegal VIF-Exponent", 118, nullptr},
    {0x0E, 0x0E, " - VIF / DIF Mismatch", 119, nullptr},
    {0x0F, 0x0F, " - Unimplemented Action", 120, nullptr},
    {0x10, 0x14, " - Reserved", -1, nullptr},
    {0x15, 0x15, " - No Data Available (Undefined Value)", 121, nullptr},
    {0x16, 0x16, " - Data Overflow", 122, nullptr},
    {0x17, 0x17, " - Data Underflow", 123, nullptr},
    {0x18, 0x18, " - Data Error", 124, nullptr},
    {0x19, 0x1B, " - Reserved", -1, nullptr},
    {0x1C, 0x1C, " - Premature End of Record", 125, nullptr},
    {0x1D, 0x1F, " - Reserved", -1, nullptr},
    {0x20, 0x20, " - Per Second", 70, nullptr},
    {0x21, 0x21, " - Per Minute", 71, nullptr},
    {0x22, 0x22, " - Per Hour", 72, nullptr},
    {0x23, 0x23, " - Per Day", 73, nullptr},
    {0x24, 0x24, " - Per Week", 74, nullptr},
    {0x25, 0x25, " - Per Month", 75, nullptr},
    {0x26, 0x26, " - Per Year", 76, nullptr},
    {0x27, 0x27, " - Per Revolution / Measurement", 77, nullptr},
    {0x28, 0x28, " - Increment per Input Pulse on Input Channel 0", 78, nullptr},
    {0x29, 0x29, " - Increment per Input Pulse on Input Channel 1", 78, nullptr},
    {0x2A, 0x2A, " - Increment per Output Pulse on Output Channel 0", 79, nullptr},
    {0x2B, 0x2B, " - Increment per Output Pulse on Output Channel 1", 79, nullptr},
    {0x2C, 0x2C, " - Per Liter", 80, nullptr},
    {0x2D, 0x2D, " - Per m3", 81, nullptr},
    {0x2E, 0x2E, " - Per kg", 82, nullptr},
    {0x2F, 0x2F, " - Per K (Kelvin)", 83, nullptr},
    {0x30, 0x30, " - Per kWh", 84, nullptr},
    {0x31, 0x31, " - Per GJ", 85, nullptr},
    {0x32, 0x32, " - Per kW", 86, nullptr},
    {0x33, 0x33, " - Per (K*l)(Kelvin * Litre)", 87, nullptr},
    {0x34, 0x34, " - Per V (Volt)", 88, nullptr},
    {0x35, 0x35, " - Per (A) (Ampere)", 89, nullptr},
    {0x36, 0x36, " - Multiplied by s", 90, nullptr},
    {0x37, 0x37, " - Multiplied by s / V", 91, nullptr},
    {0x38, 0x38, " - Multiplied by s / A", 92, nullptr},
    {0x39, 0x39, " - Start Date (/Time) of", 93, nullptr},
    {0x3A, 0x3A, " - VIF Contains Uncorrect Unit or Value at Metering Conditions Instead of Converted Unit", 94, nullptr},
    {0x3B, 0x3B, " - Accumulation Only if Positive Contributions (Forward Flow Contribution)", 95, nullptr},
    {0x3C, 0x3C, " - Accumulation of abs Value Only if Negative Contributions (Backward Flow)", 96, nullptr},
    {0x3D, 0x3D, " - Reserved for Alternate non-metric Unit System (according to Annex C)", 147, nullptr},
    {0x3E, 0x3E, " - Value at Base Conditions", 148, nullptr},
    {0x3F, 0x3F, " - Reserved", -1, nullptr},
    {0x40, 0x40, " - Lower Limit Value", 97, nullptr},
    {0x41, 0x41, " - # of Exceeds of Lower Limit", 98, nullptr},
    {0x42, 0x42, " - Date(/Time) of Begin of First Lower Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x43, 0x43, " - Date(/Time) of End of First Lower Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x44, 0x45, " - Reserved", -1, nullptr},
    {0x46, 0x46, " - Date(/Time) of Begin of Last Lower Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x47, 0x47, " - Date(/Time) of End of Last Lower Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x48, 0x48, " - Upper Limit Value", 97, nullptr},
    {0x49, 0x49, " - # of Exceeds of Upper Limit", 98, nullptr},
    {0x4A, 0x4A, " - Date(/Time) of Begin of First Upper Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x4B, 0x4B, " - Date(/Time) of End of First Upper Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x4C, 0x4D, " - Reserved", -1, nullptr},
    {0x4E, 0x4E, " - Date(/Time) of Begin of Last Upper Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x4F, 0x4F, " - Date(/Time) of End of Last Upper Limit Exceed", 99, nullptr, E::Limit_Date},
    {0x50, 0x50, " - Duration 00 of First Lower Limit Exceed", 100, nullptr},
    {0x51, 0x51, " - Duration 01 of First Lower Limit Exceed", 100, nullptr},
    {0x52, 0x52, " - Duration 02 of First Lower Limit Exceed", 100, nullptr},
    {0x53, 0x53, " - Duration 03 of First Lower Limit Exceed", 100, nullptr},
    {0x54, 0x54, " - Duration 00 of Last Lower Limit Exceed", 100, nullptr},
    {0x55, 0x55, " - Duration 01 of Last Lower Limit Exceed", 100, nullptr},
    {0x56, 0x56, " - Duration 02 of Last Lower Limit Exceed", 100, nullptr},
    {0x57, 0x57, " - Duration 03 of Last Lower Limit Exceed", 100, nullptr},
    {0x58, 0x58, " - Duration 00 of First Upper Limit Exceed", 100, nullptr},
    {0x59, 0x59, " - Duration 01 of First Upper Limit Exceed", 100, nullptr},
    {0x5A, 0x5A, " - Duration 02 of First Upper Limit Exceed", 100, nullptr},
    {0x5B, 0x5B, " - Duration 03 of First Upper Limit Exceed", 100, nullptr},
    {0x5C, 0x5C, " - Duration 00 of Last Upper Limit Exceed", 100, nullptr},
    {0x5D, 0x5D, " - Duration 01 of Last Upper Limit Exceed", 100, nullptr},
    {0x5E, 0x5E, " - Duration 02 of Last Upper Limit Exceed", 100, nullptr},
    {0x5F, 0x5F, " - Duration 03 of Last Upper Limit Exceed", 100, nullptr},
    {0x60, 0x60, " - Duration 00 of First", 101, nullptr},
    {0x61, 0x61, " - Duration 01 of First", 101, nullptr},
    {0x62, 0x62, " - Duration 02 of First", 101, nullptr},
    {0x63, 0x63, " - Duration 03 of First", 101, nullptr},
    {0x64, 0x64, " - Duration 00 of Last", 101, nullptr},
    {0x65, 0x65, " - Duration 01 of Last", 101, nullptr},
    {0x66, 0x66, " - Duration 02 of Last", 101, nullptr},
    {0x67, 0x67, " - Duration 03 of Last", 101, nullptr},
    {0x68, 0x68, " - Value During Lower Limit Exceed", 149, nullptr},
    {0x69, 0x69, " - Leakage Values", 150, nullptr},
    {0x6A, 0x6A, " - Date(/Time) of Begin of First", 102, nullptr, E::Limit_Date},
    {0x6B, 0x6B, " - Date(/Time) of End of First", 102, nullptr, E::Limit_Date},
    {0x6C, 0x6C, " - Value During Upper Limit Exceed", 149, nullptr},
    {0x6D, 0x6D, " - Overflow Values", 151, nullptr},
    {0x6E, 0x6E, " - Date(/Time) of Begin of Last", 102, nullptr, E::Limit_Date},
    {0x6F, 0x6F, " - Date(/Time) of End of Last", 102, nullptr, E::Limit_Date},
    {0x70, 0x70, " - Moltiplicative Correction Factor: 10^(-6)", 103, [](int v) { return (v & 7) - 6; }},
    {0x71, 0x71, " - Moltiplicative Correction Factor: 10^(-5)", 103, [](int v) { return (v & 7) - 6; }},
    {0x72, 0x72, " - Moltiplicative Correction Factor: 10^(-4)", 103, [](int v) { return (v & 7) - 6; }},
    {0x73, 0x73, " - Moltiplicative Correction Factor: 10^(-3)", 103, [](int v) { return (v & 7) - 6; }},
    {0x74, 0x74, " - Moltiplicative Correction Factor: 10^(-2)", 103, [](int v) { return (v & 7) - 6; }},
    {0x75, 0x75, " - Moltiplicative Correction Factor: 10^(-1)", 103, [](int v) { return (v & 7) - 6; }},
    {0x76, 0x76, " - Moltiplicative Correction Factor: 10^(0)", 103, [](int v) { return (v & 7) - 6; }},
    {0x77, 0x77, " - Moltiplicative Correction Factor: 10^(1)", 103, [](int v) { return (v & 7) - 6; }},
    {0x78, 0x78, " - Additive Correction Constant: 10^(-3) * Unit of VIF", 104, [](int v) { return (v & 3) - 3; }},
    {0x79, 0x79, " - Additive Correction Constant: 10^(-2) * Unit of VIF", 104, [](int v) { return (v & 3) - 3; }},
    {0x7A, 0x7A, " - Additive Correction Constant: 10^(-1) * Unit of VIF", 104, [](int v) { return (v & 3) - 3; }},
    {0x7B, 0x7B, " - Additive Correction Constant: 10^(0) * Unit of VIF", 104, [](int v) { return (v & 3) - 3; }},
    {0x7C, 0x7C, "", -1, nullptr, E::Phase},  // the remark comes from the VIFE after it
    {0x7D, 0x7D, " - Multiplicative Cerrection Factor: 10^(3)", 105, [](int) { return 3; }},
    {0x7E, 0x7E, " - Future Value", 106, nullptr},
    {0x7F, 0x7F, " - Next VIFEs and Data of This Block Are Manufacturer Specific", 107, nullptr},
};

// ---- index: row number for every 7-bit code ----

// Fails to compile (the throw is reached during constant evaluation) when two rows
// overlap or a code has no row.
template <std::size_t N>
constexpr std::array<uint8_t, 128> Build_Index(const Value_Info_Row (&rows)[N]) {
    // An entry of the index is one byte, so the row numbers must stay in its range. At the bound
    // of 255 rows the highest number is 254, which the cast below keeps unchanged. A table that
    // passes the range and overlap checks has at most 128 rows anyway, since its rows share 128
    // codes and must take at least one each.
    static_assert(N <= 255, "row numbers must fit one byte");
    // Zero is a real row number, that of the first row, so a zero left here cannot tell an
    // unassigned code from one that belongs to row 0. That is why the function keeps a second
    // array for coverage.
    std::array<uint8_t, 128> index{};
    // Coverage is tracked apart from the row numbers: a flag turns true once a row claims its
    // code. It serves both checks, the one for overlaps while filling and the one for gaps at the
    // end, and is dropped when the function returns.
    std::array<bool, 128> seen{};
    // The position of a row in its table becomes the number stored for its codes. Rows may
    // therefore be inserted or moved freely, because the numbers are worked out again at the next
    // build.
    for (std::size_t r = 0; r < N; ++r) {
        // This test has to come before the inner loop. A last code above 0x7F would run past the
        // 128 entries of both arrays, and a reversed range such as 0x10 to 0x08 would make the
        // loop body run zero times, so the row would be skipped without a word. The thrown text is
        // never caught: a throw is not allowed in a constant expression, so reaching it stops the
        // build at the table concerned.
        if (rows[r].first > rows[r].last || rows[r].last > 0x7F) throw "bad code range";
        // Both ends belong to the range, so a row for a single code, with first equal to last,
        // runs once. The primary row 0x10 to 0x17 runs eight times and puts the same row number
        // under eight codes; the exponent rule of the row later tells those codes apart.
        for (int c = rows[r].first; c <= rows[r].last; ++c) {
            // Without this check the later row would silently win. Adding a separate row for 0x6D
            // to the primary table, for example, would clash here with the existing row 0x6C to
            // 0x6D; to split a range, shorten the old row in the same change.
            if (seen[c]) throw "two rows for one code";
            seen[c] = true;
            // For primary code 0x13 this stores 2, because the volume row is the third one of the
            // table and counting starts at zero.
            index[c] = static_cast<uint8_t>(r);
        }
    }
    // Gaps can only be judged after the last row has been entered. A reserved code therefore still
    // needs a row, such as the "Reserved" ranges of the extension tables or the primary row 0x6F
    // with its empty text; leaving one out would otherwise send that code to row 0 and give it the
    // text and scaling of an unrelated quantity.
    for (bool s : seen)
        if (!s) throw "code without a row";
    // The numbers mean something only for the table they were built from. An index must be used
    // with its own table, since a number from a longer table could lie past the end of a shorter
    // one.
    return index;
}

// Being constexpr is what makes the checks in Build_Index take effect during the build, and it
// leaves no work for program start. The row count is deduced from the array, so a new row needs no
// change here. In this table the 42 rows cover the 128 codes, with 0x7F stored as row 41.
constexpr auto kPrimaryIndex = Build_Index(kPrimary);
// Most rows here stand for one code, while the voltage and current rows span sixteen codes each.
// Code 0x48 falls in the range 0x40 to 0x4F and is stored as row 58.
constexpr auto kExtensionFDIndex = Build_Index(kExtensionFD);
// Reserved stretches are held as ranges here, so a single row answers for 0x38 to 0x57. To give a
// meaning to a code inside such a stretch, the range must be split around it, or the build stops
// on the overlap.
constexpr auto kExtensionFBIndex = Build_Index(kExtensionFB);
// The duration and correction factor codes have a row each although they share a type code and a
// rule, because their texts differ: 0x50 to 0x5F carry type code 100 with sixteen different
// remarks. Merging such rows would pass the checks but lose the texts.
constexpr auto kCombinableVifeIndex = Build_Index(kCombinableVife);

}  // namespace

// The mask drops bit 7, which in a VIF only says that a VIFE follows, and keeps the index in
// bounds for whatever byte is passed. A VIF of 0x93 becomes 0x13 and gives the "Volume m3" row,
// whose rule yields (0x13 & 7) - 6 = -3, so the value counts litres. The bytes 0xFB and 0xFD
// become 0x7B and 0x7D, whose rows have no text; the description then comes from the extension
// tables. The reference points into a constant table and stays valid for the whole run.
const Value_Info_Row &Primary_Row(uint8_t code) { return kPrimary[kPrimaryIndex[code & 0x7F]]; }
// The argument is the VIFE after 0xFD, not the VIF itself: 0xFD would be masked to 0x7D and land
// in a "Reserved" row. A VIFE of 0xC8 becomes 0x48 and gives "Electric Units Volts" with exponent
// 8 - 9 = -1, that is, tenths of a volt.
const Value_Info_Row &Extension_FD_Row(uint8_t code) { return kExtensionFD[kExtensionFDIndex[code & 0x7F]]; }
// As with the other extension table, the first VIFE is expected here. The same code means
// something else in the two tables, so the VIF decides which function to call: 0x11 is "Customer"
// after 0xFD, but "Volume m3" after 0xFB, with exponent 1 + 2 = 3 for thousands of cubic metres.
const Value_Info_Row &Extension_FB_Row(uint8_t code) { return kExtensionFB[kExtensionFBIndex[code & 0x7F]]; }
// The texts begin with " - " so that they can be put straight behind a description that already
// exists. Some rows do more than add a remark: a multiplicative factor brings its own exponent, as
// 0x74 does with 4 - 6 = -2, and the effect field marks the rows that turn the value into a date
// or need the next VIFE.
const Value_Info_Row &Combinable_Vife_Row(uint8_t code) {
    // Code 0x7C has an empty text and the Phase effect. Its remark must be fetched with
    // Phase_Remark from the VIFE that follows, and that VIFE must not be looked up in this table
    // as well, where its code has another meaning.
    return kCombinableVife[kCombinableVifeIndex[code & 0x7F]];
}

// The views returned refer to string literals, so they stay valid without a copy. Unlike the row
// lookups, this function does not mask its argument: 0x81 does not match case 1, so the 7-bit code
// has to be passed to get a remark.
std::string_view Phase_Remark(uint8_t code) {
    switch (code) {
        // In this position 1 names a phase. Read from the combinable table the same code would
        // give " - Too Many DIFEs", which is why the two lookups must be kept apart.
        case 1: return " - At Phase L1";
        case 2: return " - At Phase L2";
        case 3: return " - At Phase L3";
        case 4: return " - At Neutral (N)";
        // Codes 5 to 7 name pairs of phases, going round from L1 to L2, L2 to L3 and L3 back to
        // L1, whereas 1 to 4 name a single conductor.
        case 5: return " - Between Phase L1 and L2";
        case 6: return " - Between Phase L2 and L3";
        case 7: return " - Between Phase L3 and L1";
        // Written in decimal, this is VIFE code 0x10, a reserved code in the combinable table. It
        // is about how contributions are counted and not about a phase, but it is reached through
        // 0x7C like the others.
        case 16: return " - Accumulation of abs. Value for Both Positive and Negative Contribution (Absolute Count)";
        // An empty view adds nothing when appended, so an unlisted code leaves the description as
        // it was. Its data pointer is null, so it should be used together with its size and not as
        // a C string.
        default: return {};
    }
}

// One VIF stands for several date and time layouts, and the data field, which also sets the
// length, picks between them. The four cases must stay in step with those of Write_Date_Time_Text
// in values.cpp; a case added on one side only would give a description without a value text, or
// the reverse.
std::string_view Date_Time_Description(uint8_t data_field) {
    switch (data_field) {
        // Two bytes, day first, with the year split over the upper bits of both. The bytes 0x0F
        // 0x36 give day 15, month 6 and year 0 + 24, written as "15/06/24".
        case 2: return "Time Point Date (Type G)";
        // Despite its length of three bytes this layout holds no date, only seconds, minutes and
        // hours in that order. The bytes 0x1E 0x2D 0x0C are written as "12:45:30".
        case 3: return "Time Point Extended Time Point (Type J)";
        // Four bytes, with minute and hour ahead of the two date bytes, while the text puts the
        // date first: 0x2D 0x0C 0x0F 0x36 becomes "15/06/24 12:45".
        case 4: return "Time Point Date and Time (Type F)";
        // Data field 6 is six bytes long, of which the text uses the first five. The hour byte
        // also carries the weekday in its top three bits: 0xCC gives weekday 6 and hour 12, so
        // 0x1E 0x2D 0xCC 0x0F 0x36 becomes "Saturday 15/06/24 12:45:30". Weekday 0 leaves the name
        // out.
        case 6: return "Time Point Extended Date and Time Point (Type I)";
        // Other data fields, such as 1, the real number of field 5 or the BCD fields, have no date
        // layout here. Write_Date_Time_Text writes no characters for them either, so description
        // and value text are empty together.
        default: return {};
    }
}

}  // namespace korvex::value_info
// clang-format on
