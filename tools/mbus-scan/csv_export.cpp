#include "csv_export.h"

#include "console_text.h"
#include "json_schema.h"

namespace mbus_scan {

const char *const kCsvColumns[14] = {"scan",    "identification", "manufacturer", "medium",  "primary_address",
                                     "state",   "description",    "value_text",   "value",   "date_time",
                                     "subunit", "storage",        "tariff",       "function"};

namespace {

// A text from a meter or a file for a cell (the scan result file's control pictures turned
// back into the bytes the meter sent): tabs and line breaks stay (the quoting keeps them
// in their cell); other control characters and bytes that are not UTF-8 become the escapes
// the terminal shows ("\x1B"). A text that a spreadsheet would take for a formula ("=...",
// "+...", "@..." or a "-" that does not start a number) gets an apostrophe in front, which
// makes a spreadsheet show it as text.
std::string Csv_Text(const std::string &text) {
    const std::string utf8 = Control_Bytes_Back(text);
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= utf8.size(); ++i) {
        if (i < utf8.size() && utf8[i] != '\t' && utf8[i] != '\n' && utf8[i] != '\r') continue;
        out += Terminal_Safe(std::string_view(utf8).substr(start, i - start));
        if (i < utf8.size()) out += utf8[i];
        start = i + 1;
    }
    if (out.size() > 1 && std::string("=+-@\t\r").find(out[0]) != std::string::npos && Number_Of_Value(out).is_null())
        out.insert(0, 1, '\'');
    return out;
}

std::string Value_Number(const std::string &text) {
    const Json number = Number_Of_Value(text);
    return number.is_null() ? std::string() : number.dump();
}

std::string Value_Date_Time(const std::string &text) {
    const Json date_time = Date_Time_Of_Value(text);
    return date_time.is_string() ? date_time.get<std::string>() : std::string();
}

void Line(std::string &out, const std::vector<std::string> &fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += Csv_Field(fields[i]);
    }
    out += "\r\n";
}

// The row of one value; without one, the device's row with the value columns empty.
void Value_Line(std::string &out, std::vector<std::string> device, const Variable_Row *v) {
    if (v == nullptr) {
        device.resize(14);
    } else {
        for (std::string field : {Csv_Text(v->description), Csv_Text(v->value), Value_Number(v->value),
                                  Value_Date_Time(v->value), std::to_string(v->subunit), std::to_string(v->storage),
                                  std::to_string(v->tariff), Csv_Text(v->function_field)})
            device.push_back(std::move(field));
    }
    Line(out, device);
}

void Device_Lines(std::string &out, const std::vector<std::string> &device, const std::vector<Variable_Row> &values) {
    bool any = false;
    for (const Variable_Row &v : values) {
        if (v.Filler()) continue;
        Value_Line(out, device, &v);
        any = true;
    }
    if (!any) Value_Line(out, device, nullptr);
}

}  // namespace

std::string Csv_Field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string Report_Csv(const std::vector<Report_Scan> &scans) {
    std::string out = "\xEF\xBB\xBF";
    Line(out, std::vector<std::string>(std::begin(kCsvColumns), std::end(kCsvColumns)));
    for (const Report_Scan &s : scans) {
        for (const Wired_Slave_Row &r : s.slaves)
            Device_Lines(out,
                         {Csv_Text(s.source), Csv_Text(r.secondary), Csv_Text(r.manufacturer), Medium_Label(r.medium),
                          std::to_string(r.primary), Slave_State_Text(r)},
                         r.variables);
        for (const Wireless_Meter_Row &m : s.meters)
            Device_Lines(out,
                         {Csv_Text(s.source), Csv_Text(m.identification), Csv_Text(m.manufacturer),
                          Medium_Label(m.device_type), "", Meter_State_Text(m)},
                         m.encrypted ? std::vector<Variable_Row>{} : m.variables);
    }
    return out;
}

}  // namespace mbus_scan
