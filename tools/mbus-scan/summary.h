// What a scan found, as the final table and as JSON. The exports name the slaves only by
// their addresses; their variables' descriptions and values come from the scan result file
// that the library wrote at the end of the scan, read back here.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "renderings.h"

namespace mbus_scan {

// One variable: a "Variable" element of a scan result file, or a record decoded by the
// decode command (texts UTF-8 either way).
struct Variable_Row {
    int number = 0;           // its place in the library's list, from 1
    std::string description;  // the quantity text, "Type"
    std::string value;        // the library's value text, "Value"
    std::string ust;          // "(U0S1T0)": subunit, storage number, tariff
    int64_t storage = 0, tariff = 0, subunit = 0;
    std::string data_field, function_field;
    std::string dif, vif, dife, vife, data;
    // Known only where the record was decoded here (mbus-scan decode).
    bool decoded_here = false;
    std::string vif_text, error;
    int type_code = 0, vife_code = 0;
    int real = -1;  // radio records: 1 a real variable, 0 not; -1 unknown

    // DIF 0x2F: an idle filler byte the library keeps a place for.
    bool Filler() const { return dif == "$2F"; }
};

// One "Node" element: its attributes by name and its variables.
struct Scan_File_Node {
    std::map<std::string, std::string> attributes;
    std::vector<Variable_Row> variables;
    std::string Attribute(const std::string &name) const;
};

// Reads a scan result file whose root element is `root_name`; false with `error` set when it
// is missing or not such a file.
bool Read_Scan_File(const std::string &path, const std::string &root_name, std::vector<Scan_File_Node> &nodes,
                    std::string &error);

struct Wired_Slave_Row {
    int primary = 0;
    std::string secondary;     // eight digits
    std::string manufacturer;  // three letters
    int manufacturer_code = 0;
    int version = 0;
    int medium = 0;
    bool in_file = false;  // the scan result file listed it
    // Known only where the frame was decoded here (mbus-scan decode); -1 otherwise.
    int status = -1;    // the status byte of the fixed header
    int complete = -1;  // 1 the slave's last telegram, 0 more records follow (DIF 0x1F)
    // Its read-out as the library judged it (Get_Slave_Diagnosis): "complete", "cut_timeout",
    // ...; known only for a slave of a scan, and empty in summaries of older versions.
    bool scanned = false;
    std::string diagnosis_code, diagnosis_text;
    std::vector<Variable_Row> variables;
};

struct Wireless_Meter_Row {
    int index = -1;              // in the library's list; -1 outside a scan
    std::string identification;  // application layer, eight digits
    std::string manufacturer;
    int manufacturer_code = 0;
    int version = 0;
    int device_type = 0;
    int message_type = 0;  // the C-field
    // The link layer: the device that sent the telegram (the meter itself, or a repeater
    // or a radio converter).
    std::string link_identification;
    std::string link_manufacturer;
    int link_manufacturer_code = 0;
    int link_version = 0;
    int link_device_type = 0;
    bool has_rssi = true;  // false when the telegram did not come over the radio
    int rssi = 0;
    uint64_t telegrams = 0;
    bool encrypted = false;  // the last telegram's data were not decoded
    // Why it is decoded or not, as the library judged it (Get_Meter_Diagnosis, or the record's
    // diagnosis in decode): "decoded", "no_key", ...; empty in summaries of older versions.
    std::string diagnosis_code, diagnosis_text;
    int security_mode = -1;   // of the last telegram; -1 when it has none
    int records = -1;         // records the library decoded from it, fillers included; -1 unknown
    bool key_taken = false;   // the library took a key for the meter
    std::string first_heard;  // local date and time of the first telegram
    std::string last_heard;   // ... and of the last one
    bool key_given = false;   // the host handed a key in
    int key_insertions = 0;
    std::string key_masked;
    std::vector<Variable_Row> variables;

    bool Link_Differs() const {
        return !link_identification.empty() &&
               (link_identification != identification || link_manufacturer != manufacturer);
    }
};

// How the final tables are shown.
struct Table_Options {
    size_t width = 0;       // characters; 0: no limit (the output is not a terminal)
    bool all = false;       // also the 0x2F filler records
    bool key_hint = false;  // a meter without its key says which option gives it
    static Table_Options For_Stdout(bool all = false);
};

// The records a table or JSON shows: all of them with `all`, else all but the fillers.
std::vector<Variable_Row> Shown_Variables(const std::vector<Variable_Row> &variables, bool all);

// One line that explains U/S/T and the number after a manufacturer's letters.
extern const char *const kTableLegend;
// The legend after a blank line, wrapped to `width` (0: one line).
void Print_Legend(std::ostream &out, size_t width);

// The medium names and labels are in renderings.h, with every other rendering the views share.
// Days since 30 December 1899 (the fraction the time of day) as "2024-05-01 12:00:05".
std::string Date_Time_Text(double days);

void Print_Wired_Table(std::ostream &out, const std::vector<Wired_Slave_Row> &slaves,
                       const Table_Options &options = Table_Options::For_Stdout());
void Print_Wireless_Table(std::ostream &out, const std::vector<Wireless_Meter_Row> &meters, bool with_variables,
                          const Table_Options &options = Table_Options::For_Stdout());
// A radio meter's state in a table column: "decoded", "no key", "key pending", "wrong key",
// "mode 7", "layout" or "incomplete", from the library's diagnosis; a row without one (a
// summary of an older version) says "decoded" or "not decoded".
std::string Meter_State_Word(const Wireless_Meter_Row &meter);
// The options that give a meter its key, for a meter the library found without one.
std::string Key_Option_Hint(const std::string &identification);

// The live table of the reception (header first), its lines within `width` characters.
std::vector<std::string> Wireless_Live_Rows(const std::vector<Wireless_Meter_Row> &meters, size_t width);

// The JSON of the rows lives in json_schema.h.

}  // namespace mbus_scan
