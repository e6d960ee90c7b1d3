// One rendering of each fact mbus-scan shows: whatever view shows an address, a medium, a
// meter's text, a value or a radio mode (decode, the scan tables, the live table, the JSON
// and the installation report) takes its text from here, so that one fact never reads two
// ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mbus_scan {

// ---- addresses and names ------------------------------------------------------------------

// A secondary address or a radio identification number (BCD digits in a 32-bit number):
// always eight digits, "06855817".
std::string Address_Text(uint32_t bcd);

// The medium (device type) as the library's decoder names it: "Heat (outlet)", "Water";
// a code outside the library's table is "Other", as the library says.
std::string Medium_Name(int code);
// "Heat (outlet) (0x04)": the library's name and the code, in the tables and messages.
std::string Medium_Label(int code);

// "KAM (11309)": a manufacturer's three letters and the code they are packed into.
std::string Manufacturer_Label(const std::string &letters, int code);

// ---- texts from meters and files --------------------------------------------------------------

// A text of a meter or a file in a table cell or a heading: control characters as dots,
// bytes that are not UTF-8 as "?", so that a cell keeps its width. The one escaping of the
// tables (messages escape with Terminal_Safe, JSON with its own \u escapes).
std::string Cell_Text(std::string_view utf8);

// The scan result file writes a control byte b that XML cannot carry as the control picture
// U+2400 + b; this turns those pictures back into the bytes the meter sent, so that a text
// read from the file is the same text decode gets from the frame.
std::string From_File_Text(std::string_view utf8);

// ---- values ---------------------------------------------------------------------------------

// Whether a library value text has the shape of a date or a time ("31/12/14",
// "05/01/11 15:26", "Friday 22/07/16 08:00:00", "12:04:59"), valid or not.
bool Looks_Like_Date_Time(std::string_view text);
// The value of a record in a table cell: the library's text as it is, and, where that text
// has the shape of a date or a time that cannot be one (day 31 of month 15, year 127),
// " (not a valid date)" or " (not a valid time)" after it. The JSON keeps the text and
// gives date_time null.
std::string Value_Cell(std::string_view value_text);

// ---- radio modes ----------------------------------------------------------------------------

// The radio mode selectors the library takes (TScanWirelessDataIn.wMBus_Mode) with the
// names of the module settings they give: 0 S1, 1 T1, 2 N1, 3 N2, 4 T1+C1 (the Radiocrafts
// module's MBUS_MODE byte 0x03, 0x01, 0x11, 0x10 and 0x0A).
struct Radio_Mode {
    int selector;
    const char *name;  // "T1"
    int code;          // the radio mode code the library sends (a Telit module's register 400)
    int module_byte;   // the Radiocrafts module's MBUS_MODE setting
};
// The five, by selector.
const Radio_Mode *Radio_Modes(size_t &count);
// The name of a selector ("T1"); "" for a value the library does not take.
std::string Radio_Mode_Name(int selector);
// "T1 (selector 1)".
std::string Radio_Mode_Label(int selector);
// The selector of "0".."4" or a name (case-insensitive, "T1+C" for T1+C1 too); nullopt
// otherwise, with `why` saying what would be right.
std::optional<int> Parse_Radio_Mode(std::string_view text, std::string &why);

}  // namespace mbus_scan
