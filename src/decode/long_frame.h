// The test that an answer is a complete RSP_UD long frame: 68 L L 68 ... CS 16, longer than
// the shortest frame that carries a fixed data header and one data byte. The scan engine and
// the command-line decoder share it, so both accept exactly the same frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvex {

// Shortest valid frame is 22 bytes: 4 start bytes, C, A, CI, 12 header bytes, one data
// byte, checksum and stop byte.
constexpr size_t Min_Long_Frame_Length = 22;

// True when frame[0..length-1] is a valid long frame. The length field is checked only for
// agreement of its two copies, not against length. On false, *reason (when given) says why
// in a few words.
bool Check_Long_Frame(const uint8_t *frame, size_t length, std::string *reason = nullptr);

}  // namespace korvex
