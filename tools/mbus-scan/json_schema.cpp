/*
 * Builds the JSON objects for wired slaves, wireless meters, their variables and the bus
 * connection, and turns the result into text. The list functions call the single-object ones, and
 * these reach Variable_Json through Variables_Json; there each value text is parsed twice, once as
 * a number and once as a date or time. The parsers move an index through the text and accept it
 * only when the whole of it fits, otherwise the key holds null. Json is an ordered type, so the
 * order of the assignments is the order of the keys in the output.
 */
#include "json_schema.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "console_text.h"

namespace mbus_scan {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at text[i]; false when they are not there.
bool Read_Digits(std::string_view text, size_t &i, size_t count, int &value) {
    // The length is checked first, so that text[i + k] stays inside the view. On failure i stays
    // where it was, though value may already hold part of the number.
    if (i + count > text.size()) return false;
    value = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!Digit(text[i + k])) return false;
        value = value * 10 + (text[i + k] - '0');
    }
    i += count;
    return true;
}

bool Read_Char(std::string_view text, size_t &i, char c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
}

bool Leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked; callers test it first.
int Days_In_Month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

// "hh:mm" or "hh:mm:ss" at text[i], to the end of the text.
bool Read_Time(std::string_view text, size_t &i, std::string &iso) {
    // A second of -1 means that the text has none, so "15:26" comes out without ":00" added.
    int hour = 0, minute = 0, second = -1;
    if (!Read_Digits(text, i, 2, hour) || !Read_Char(text, i, ':') || !Read_Digits(text, i, 2, minute)) return false;
    // Text after the minutes must be ":ss": "12:04:" fails here for want of digits, and "12:04:59
    // x" fails below because i is not at the end.
    if (i < text.size() && (!Read_Char(text, i, ':') || !Read_Digits(text, i, 2, second))) return false;
    if (i != text.size() || hour > 23 || minute > 59 || second > 59) return false;
    char out[32];  // room for any int, as the compiler reckons
    if (second < 0)
        std::snprintf(out, sizeof out, "%02d:%02d", hour, minute);
    else
        std::snprintf(out, sizeof out, "%02d:%02d:%02d", hour, minute, second);
    // Appended, not assigned: the caller may already have put the date and "T" there.
    iso += out;
    return true;
}

// What wired slaves and radio meters share: who made them, their version and medium.
void Put_Identity(Json &j, const std::string &manufacturer, int code, int version, int medium) {
    j["manufacturer"] = manufacturer;
    j["manufacturer_code"] = code;
    j["version"] = version;
    j["medium"] = medium;
    j["medium_name"] = Medium_Name(medium);
}

// {"code": ..., "text": ...}: the library's judgement of a slave or a meter; null when it
// is not known.
Json Diagnosis_Json(const std::string &code, const std::string &text) {
    // The code alone decides; a text without a code is dropped.
    if (code.empty()) return nullptr;
    Json j;
    j["code"] = code;
    j["text"] = text;
    return j;
}

}  // namespace

Json Number_Of_Value(std::string_view text) {
    size_t i = 0;
    std::string number;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
    const size_t first_digit = i;
    while (i < text.size() && Digit(text[i])) number += text[i++];
    // A digit must stand before any separator, so ".5", "-" and an empty text give null.
    if (i == first_digit) return nullptr;
    bool integer = true;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        // A comma becomes a point in the copy, so "1,5" is converted as "1.5".
        number += '.';
        const size_t fraction = i;
        while (i < text.size() && Digit(text[i])) number += text[i++];
        if (i == fraction) return nullptr;
        integer = false;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        number += text[i++];
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
        const size_t exponent = i;
        while (i < text.size() && Digit(text[i])) number += text[i++];
        if (i == exponent) return nullptr;
        integer = false;
    }
    // Anything left over makes the text no number: "31/12/14" stops at its first slash and gives
    // null.
    if (i != text.size()) return nullptr;
    // Any 18 digits fit into int64_t, whose largest value has 19. Longer integers become a double
    // and may lose their last digits.
    if (integer && i - first_digit <= 18) return static_cast<int64_t>(std::strtoll(number.c_str(), nullptr, 10));
    return std::strtod(number.c_str(), nullptr);
}

Json Date_Time_Of_Value(std::string_view text) {
    // A weekday name first (type I): letters and a blank.
    size_t i = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    // A weekday must be followed by exactly one blank; for "Friday 22/07/16" the index moves from
    // 6 to 7, the first digit of the day.
    if (i > 0 && !Read_Char(text, i, ' ')) return nullptr;
    std::string iso;
    // Without a slash the text can only be a time of day, and a weekday before a bare time is
    // refused.
    if (text.find('/') == std::string_view::npos) {
        if (i > 0 || !Read_Time(text, i, iso)) return nullptr;
        return iso;
    }
    int day = 0, month = 0, year = 0;
    if (!Read_Digits(text, i, 2, day) || !Read_Char(text, i, '/') || !Read_Digits(text, i, 2, month) ||
        !Read_Char(text, i, '/') || !Read_Digits(text, i, 2, year))
        return nullptr;
    // The full year is needed before the day check, because February depends on it: 29/02/16
    // passes, 29/02/15 gives null.
    year += year <= 80 ? 2000 : 1900;
    // The month is tested before Days_In_Month is called, which would read outside its table for
    // month 0 or 13.
    if (month < 1 || month > 12 || day < 1 || day > Days_In_Month(year, month)) return nullptr;
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    iso = date;
    if (i == text.size()) return iso;
    iso += 'T';
    if (!Read_Char(text, i, ' ') || !Read_Time(text, i, iso)) return nullptr;
    return iso;
}

std::string Iso_Local_Time(const std::string &date_time) {
    std::string iso = date_time;
    // Index 10 is the place just after "2024-05-01"; a shorter text, or one with another character
    // there, is returned unchanged.
    if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';
    return iso;
}

Json Variable_Json(const Variable_Row &v) {
    Json j;
    j["number"] = v.number;
    j["description"] = v.description;
    j["value_text"] = v.value;
    // At most one of the next two keys is not null, since a number holds no slash or colon and a
    // date or time needs one.
    j["value"] = Number_Of_Value(v.value);
    j["date_time"] = Date_Time_Of_Value(v.value);
    j["subunit"] = v.subunit;
    j["storage_number"] = v.storage;
    j["tariff"] = v.tariff;
    j["function_field"] = v.function_field;
    j["data_field"] = v.data_field;
    j["dif"] = v.dif;
    j["dife"] = v.dife;
    j["vif"] = v.vif;
    j["vife"] = v.vife;
    j["data"] = v.data;
    // These keys are left out altogether, not set to null, when the variable was not decoded here.
    if (v.decoded_here) {
        j["vif_text"] = v.vif_text;
        j["type_code"] = v.type_code;
        j["vife_code"] = v.vife_code;
        j["error"] = v.error;
    }
    // Three states: negative leaves the key out, 1 gives true, any other value false.
    if (v.real >= 0) j["real"] = v.real == 1;
    return j;
}

Json Variables_Json(const std::vector<Variable_Row> &variables, bool all) {
    // Starts as an array, so that an empty list is written as [] and not as null.
    Json list = Json::array();
    for (const Variable_Row &v : variables)
        if (all || !v.Filler()) list.push_back(Variable_Json(v));
    return list;
}

Json Wired_Slave_Json(const Wired_Slave_Row &s, bool all) {
    Json j;
    j["primary_address"] = s.primary;
    j["secondary_address"] = s.secondary;
    Put_Identity(j, s.manufacturer, s.manufacturer_code, s.version, s.medium);
    if (s.status >= 0) j["status"] = s.status;
    if (s.complete >= 0) j["complete"] = s.complete == 1;
    // For a scanned slave the key is there even when the diagnosis is unknown, then as null;
    // otherwise it is missing.
    if (s.scanned) j["diagnosis"] = Diagnosis_Json(s.diagnosis_code, s.diagnosis_text);
    j["variables"] = Variables_Json(s.variables, all);
    return j;
}

Json Wired_Slaves_Json(const std::vector<Wired_Slave_Row> &slaves, bool all) {
    Json list = Json::array();
    for (const Wired_Slave_Row &s : slaves) list.push_back(Wired_Slave_Json(s, all));
    return list;
}

Json Wireless_Meter_Json(const Wireless_Meter_Row &m, bool all) {
    // An index of 0 or more marks a meter from a scan; only such a meter gets the index, telegram
    // count, times and key object.
    const bool scanned = m.index >= 0;
    Json j;
    if (scanned) j["index"] = m.index;
    j["identification"] = m.identification;
    Put_Identity(j, m.manufacturer, m.manufacturer_code, m.version, m.device_type);
    j["message_type"] = m.message_type;
    // An empty link identification makes both the identification and the manufacturer text fall
    // back to the meter's own, so the two come from the same source.
    j["link_identification"] = m.link_identification.empty() ? m.identification : m.link_identification;
    j["link_manufacturer"] = m.link_identification.empty() ? m.manufacturer : m.link_manufacturer;
    j["link_manufacturer_code"] = m.link_manufacturer_code;
    j["link_version"] = m.link_version;
    j["link_medium"] = m.link_device_type;
    // Null tells a missing signal strength from a measured one. Both branches are wrapped in Json
    // because the conditional operator needs a common type.
    j["rssi_dbm"] = m.has_rssi ? Json(m.rssi) : Json(nullptr);
    j["encrypted"] = m.encrypted;
    // A scan's meter always has the key (null if the library could not be asked); a decoded
    // telegram has it once the library's decoder judged it.
    if (scanned || !m.diagnosis_code.empty()) j["diagnosis"] = Diagnosis_Json(m.diagnosis_code, m.diagnosis_text);
    if (scanned) {
        j["telegrams"] = m.telegrams;
        j["first_heard"] = Iso_Local_Time(m.first_heard);
        j["last_heard"] = Iso_Local_Time(m.last_heard);
        Json key;
        key["given"] = m.key_given;
        if (m.key_given) {
            key["masked"] = m.key_masked;
            key["insertions"] = m.key_insertions;
        }
        j["key"] = std::move(key);
    }
    j["variables"] = Variables_Json(m.variables, all);
    return j;
}

Json Wireless_Meters_Json(const std::vector<Wireless_Meter_Row> &meters, bool all) {
    Json list = Json::array();
    for (const Wireless_Meter_Row &m : meters) list.push_back(Wireless_Meter_Json(m, all));
    return list;
}

Json Bus_Json(const Bus_Link &link, const std::string &address) {
    Json j;
    j["transport"] = Transport_Name(link.transport);
    switch (link.transport) {
        case Bus_Transport::gateway: j["gateway"] = address; break;
        case Bus_Transport::serial:
            j["device"] = address;
            j["parity"] = link.parity;
            j["echo_cancel"] = link.echo_cancel;
            break;
        case Bus_Transport::tcp:
            j["host"] = address;
            j["tcp_port"] = link.tcp_port;
            // Milliseconds become seconds; the divisor is a double, so 1500 gives 1.5 and not 1.
            j["connect_timeout"] = Connect_Timeout_Ms(link.connect_timeout) / 1000.0;
            j["echo_cancel"] = link.echo_cancel;
            break;
    }
    return j;
}

std::string Json_Text(const Json &json, int indent) {
    // With the replace handler, dump puts U+FFFD for invalid UTF-8 where the default handler would
    // throw.
    return Terminal_Safe_Json(json.dump(indent, ' ', false, Json::error_handler_t::replace));
}

}  // namespace mbus_scan
