// Meter keys as the user gives them, to wireless and to decode --wireless alike: --key
// METER=KEY on the command line, or a keys file of "METER KEY" (or METER=KEY) lines. A key
// is 32 hex digits; blanks, colons and dashes between them are allowed, as key sheets
// print them. An unusable key ends the run with kExitBadKey and never shows the key.
#pragma once

#include <map>
#include <string>

namespace mbus_scan {

// Identification number (eight digits) -> key (32 upper-case hex digits). The decode
// command keeps a key given without a meter under "" (for any telegram).
using Key_Map = std::map<std::string, std::string>;

// Adds one key; `where` names its origin for the message.
void Add_Key(Key_Map &keys, const std::string &meter, const std::string &hex, const std::string &where);

// "METER=KEY"; with `bare_allowed`, a lone KEY is kept under "".
void Add_Key_Option(Key_Map &keys, const std::string &option, bool bare_allowed);

// One meter a line, "METER KEY" or "METER=KEY"; blank lines and lines starting with # are
// skipped.
void Read_Keys_File(Key_Map &keys, const std::string &path);

}  // namespace mbus_scan
