// Reads frames from the hex forms in which meter answers and radio telegrams are captured:
// bytes separated by blanks ("68 1B 1B 68 ..."), written without blanks ("681B1B68...", as
// radio logs and tab-separated corpora write them), with 0x prefixes ("0x68 0x1B"), or
// separated by colons or commas ("68:1B:1B", "0x68,0x1B"); line breaks anywhere, and lines
// starting with # are comments. A file may hold several frames, one per line or back to
// back: they are told apart by their own length fields, not by the line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mbus_scan {

using Byte_List = std::vector<uint8_t>;

// Parses the whole text into bytes. A token of one or two hex digits is one byte; a longer
// one is read two digits a byte and must have an even number of digits. On failure returns
// false and says why (with the line number) in error, the offending text made safe for a
// terminal.
bool Parse_Hex_Bytes(std::string_view text, Byte_List &bytes, std::string &error);

// Reads a file ("-" is standard input) and parses it as above.
bool Read_Hex_Bytes(const std::string &path, Byte_List &bytes, std::string &error);

// Wired long frames back to back: 68 L L 68 starts a frame of L + 6 bytes. Where the bytes
// do not start a frame, or announce more than there are, the rest is one last piece, left
// for the frame check to refuse with its reason.
std::vector<Byte_List> Split_Long_Frames(const Byte_List &bytes);

// Radio telegrams back to back, each L + 1 bytes from its L-field on; a last piece shorter
// than its L-field asks for is kept as it is, for the caller to refuse.
std::vector<Byte_List> Split_Radio_Telegrams(const Byte_List &bytes);

}  // namespace mbus_scan
