// Reads a frame from the hex-dump form in which meter answers are usually captured:
// hex bytes separated by whitespace, line breaks allowed ("68 1B 1B 68 08 01 72 ...").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mbus_scan {

// Parses the whole text into bytes. Each byte is one or two hex digits, either case. On
// failure returns false and says why (with the line number) in error.
bool Parse_Hex_Bytes(std::string_view text, std::vector<uint8_t> &bytes, std::string &error);

// Reads a file ("-" is standard input) and parses it as above.
bool Read_Hex_Frame(const std::string &path, std::vector<uint8_t> &bytes, std::string &error);

}  // namespace mbus_scan
