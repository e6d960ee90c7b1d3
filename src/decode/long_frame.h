// The test that an answer is a complete RSP_UD long frame: 68 L L 68 ... CS 16, longer than
// the shortest frame that carries a fixed data header and one data byte. The scan engine and
// the command-line decoder share it, so both accept exactly the same frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvex {

// Shortest valid frame is 22 bytes: 4 start bytes, C, A, CI, 12 header bytes, one data
// byte, checksum and stop byte.
constexpr size_t Min_Long_Frame_Length = 22;

// True when frame[0..length-1] is a valid long frame. The length field is checked only for
// agreement of its two copies, not against length. On false, *reason (when given) says why
// in a few words.
bool Check_Long_Frame(const uint8_t *frame, size_t length, std::string *reason = nullptr);

// The variable data block of a long frame: the bytes after the fixed data header (byte 19
// on) up to the checksum. Every caller that decodes a frame's records goes through here.
constexpr size_t Data_Block_Start = 19;
constexpr size_t Frame_Trailer = 2;  // checksum and stop byte

class TDecoder;
struct TVariable_MBus;
// Decodes the records of frame[0..length-1] (at least Min_Long_Frame_Length bytes) into
// list; false when DIF 0x1F announced a further telegram.
bool Decode_Long_Frame_Records(TDecoder &decoder, const uint8_t *frame, size_t length,
                               std::vector<std::unique_ptr<TVariable_MBus>> &list);

}  // namespace korvex
