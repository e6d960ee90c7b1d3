// The report as a spreadsheet: one row per value of every slave and meter in the scans, for
// the billing or maintenance sheets an installer hands on. The file is CSV as spreadsheet
// programs read it: UTF-8 with a byte order mark, a header line, CRLF line ends, and a field
// quoted (its quotes doubled) where it holds a comma, a quote or a line break.
#pragma once

#include <string>
#include <vector>

#include "installation_report.h"

namespace mbus_scan {

// The columns, in order, as the header line names them.
extern const char *const kCsvColumns[14];

// The whole file. A slave or meter without values still has a row, its value columns empty,
// so that the sheet lists every device the scans found.
std::string Report_Csv(const std::vector<Report_Scan> &scans);

// One field as RFC 4180 wants it: as it is, or in quotes with its quotes doubled.
std::string Csv_Field(const std::string &text);

}  // namespace mbus_scan
