// What a scan found, as the final table and as JSON. The exports name the slaves only by
// their addresses; their variables' descriptions and values come from the scan result file
// that the library wrote at the end of the scan, read back here.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mbus_scan {

// One "Variable" element of a scan result file (texts already UTF-8).
struct Variable_Row {
    std::string description;  // the quantity text, "Type"
    std::string value;        // "Value"
    std::string ust;          // "(U0S1T0)": subunit, storage number, tariff
    std::string storage, tariff, subunit;
    std::string data_field, function_field;
    std::string dif, vif, dife, vife, data;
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
    bool in_file = false;      // the scan result file listed it
    std::vector<Variable_Row> variables;
};

struct Wireless_Meter_Row {
    int index = 0;
    std::string identification;  // application layer, eight digits
    std::string manufacturer;
    int manufacturer_code = 0;
    int version = 0;
    int device_type = 0;
    std::string link_identification;  // link layer, when it differs
    std::string link_manufacturer;
    int rssi = 0;
    uint64_t telegrams = 0;
    bool encrypted = false;  // the last telegram's data were not decoded
    std::string undecoded_cause;  // why not, when the host knows it (the demo knows its telegrams)
    std::string last_heard;  // local date and time of the last telegram
    bool key_given = false;
    int key_insertions = 0;
    std::string key_masked;
    std::vector<Variable_Row> variables;
};

// EN 13757-3 medium / device type names, for the tables; "" for codes without one.
std::string Medium_Name(int code);
// "heat (outlet), 4" style label: the name and the code.
std::string Medium_Label(int code);
// Days since 30 December 1899 (the fraction the time of day) as "2024-05-01 12:00:05".
std::string Date_Time_Text(double days);

void Print_Wired_Table(std::ostream &out, const std::vector<Wired_Slave_Row> &slaves);
void Print_Wireless_Table(std::ostream &out, const std::vector<Wireless_Meter_Row> &meters, bool with_variables);
// The short live table of the reception (header first).
std::vector<std::string> Wireless_Live_Rows(const std::vector<Wireless_Meter_Row> &meters);

nlohmann::ordered_json Variables_Json(const std::vector<Variable_Row> &variables);
nlohmann::ordered_json Wired_Slaves_Json(const std::vector<Wired_Slave_Row> &slaves);
nlohmann::ordered_json Wireless_Meters_Json(const std::vector<Wireless_Meter_Row> &meters);

}  // namespace mbus_scan
