// The test that an answer is a complete RSP_UD long frame: 68 L L 68 ... CS 16, longer than
// the shortest frame that carries a fixed data header and one data byte. The scan engine and
// the command-line decoder share it, so both accept exactly the same frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/decoder.h"

namespace korvex {

// Shortest valid frame is 22 bytes: 4 start bytes, C, A, CI, 12 header bytes, one data
// byte, checksum and stop byte.
constexpr size_t Min_Long_Frame_Length = 22;

// True when frame[0..length-1] is a valid long frame. The length field is checked only for
// agreement of its two copies, not against length. On false, *reason (when given) says why
// in a few words.
bool Check_Long_Frame(const uint8_t *frame, size_t length, std::string *reason = nullptr);

// Where the data block of an RSP_UD long frame lies: from byte 19, after C, A, CI and the
// 12-byte fixed header, up to the byte before the checksum.
constexpr size_t Long_Frame_Block_Start = 19;

// The fixed header of a wired RSP_UD long frame (bytes 5 and 7..16) into Primary_Addresss ..
// descmedium of a new slave, from a frame of at least 19 bytes.
void Decode_Wired_Header(const uint8_t *frame, TSlave_MBus &slave);

// Decodes the data block of frame[0..length-1] into list (Decode_Data_Block's result;
// true, with nothing decoded, for a frame too short to carry a block).
bool Decode_Long_Frame_Block(const TDecoder &decoder, const uint8_t *frame, size_t length, TVariableList &list);

// The fixed header into slave, then the data block into its variables, as a wired scan
// decodes a slave's first answer. The frame passed Check_Long_Frame.
bool Decode_Long_Frame(const TDecoder &decoder, const uint8_t *frame, size_t length, TSlave_MBus &slave);

}  // namespace korvex
