// Texts of the library are Latin-1 (one char per code 0..255); the console and JSON want
// UTF-8. Whatever reaches the terminal from a meter, a file or the command line goes
// through one of the guards below, so that no control character or escape sequence is
// written to it raw.
#pragma once

#include <string>
#include <string_view>

namespace mbus_scan {

std::string Latin1_To_Utf8(std::string_view latin1);

// For messages: control characters (C0, DEL, C1) and bytes that are not UTF-8 become
// visible escapes ("\x1B"); a backslash stays as it is.
std::string Terminal_Safe(std::string_view utf8);

// For table cells: control characters become dots, bytes that are not UTF-8 become "?",
// so that a cell keeps its width.
std::string Printable_Utf8(std::string_view utf8);

// A JSON text as nlohmann writes it escapes C0 controls only; DEL and the C1 controls are
// escaped here as well (they can stand only inside strings, where \u escapes mean the same).
std::string Terminal_Safe_Json(std::string_view json);

}  // namespace mbus_scan
