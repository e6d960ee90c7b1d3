// The one JSON schema of mbus-scan: decode --json, wired --json and wireless --json write
// their slaves, meters and variables through these functions, so that one name has one
// meaning and one type everywhere (see the README for the schema and an example).
//
// Every variable keeps the library's value text ("value_text") as the reference; beside
// it "value" is the number the text shows, where it shows one, and "date_time" the ISO 8601
// form of a date, a date and time, or a time of day. Both are null otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bus_link.h"
#include "summary.h"

namespace mbus_scan {

using Json = nlohmann::ordered_json;

// The number a library value text shows ("269", "-1.5", "8E-6"), or null. Integers stay
// exact; both decimal separators are read, since the library writes the host's.
Json Number_Of_Value(std::string_view text);

// The ISO 8601 text of a library date or time text, or null: "31/12/14" -> "2014-12-31",
// "05/01/11 15:26" -> "2011-01-05T15:26", "Friday 22/07/16 08:00:00" ->
// "2016-07-22T08:00:00", "12:04:59" -> "12:04:59". The meters send two-digit years:
// 81..99 are taken as 1981..1999 and 00..80 as 2000..2080. Impossible dates give null.
Json Date_Time_Of_Value(std::string_view text);

// "2024-05-01 12:00:05" (Date_Time_Text) as "2024-05-01T12:00:05"; "" stays "".
std::string Iso_Local_Time(const std::string &date_time);

Json Variable_Json(const Variable_Row &variable);
// The variables a listing shows (all, or all but the fillers).
Json Variables_Json(const std::vector<Variable_Row> &variables, bool all);

Json Wired_Slave_Json(const Wired_Slave_Row &slave, bool all);
Json Wired_Slaves_Json(const std::vector<Wired_Slave_Row> &slaves, bool all = false);
Json Wireless_Meter_Json(const Wireless_Meter_Row &meter, bool all);
Json Wireless_Meters_Json(const std::vector<Wireless_Meter_Row> &meters, bool all = false);

// The keys of a wired summary that say how the bus was reached: "transport" ("gateway",
// "serial" or "tcp"), then "gateway" (its host as given); or "device", "parity" and
// "echo_cancel"; or "host", "tcp_port", "connect_timeout" (seconds) and "echo_cancel".
Json Bus_Json(const Bus_Link &link, const std::string &address);

// The text of a JSON value for standard output: `indent` -1 for one line, texts that are
// not UTF-8 replaced, and no control character left raw for a terminal.
std::string Json_Text(const Json &json, int indent);

}  // namespace mbus_scan
