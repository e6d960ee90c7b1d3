// The four EN 13757-2 requests of the wired scan, byte for byte, and the tests of what
// comes back. Builders return the frame; the state machine sends it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/diagnosis.h"

namespace korvex::wired {

// How the frame count bit is set: alternating (the default) or fixed set/clear.
struct TFcbRule {
    bool Fix_C_Field = false;
    uint8_t Fix_C_Field_Value = 0;
};

std::vector<uint8_t> Build_SND_NKE(uint8_t address);
// Frame_Count: the telegrams of this read-out already read.
std::vector<uint8_t> Build_REQ_UD2(uint8_t address, int32_t Frame_Count, TFcbRule fcb);
std::vector<uint8_t> Build_App_Reset(uint8_t address, TFcbRule fcb);
// The identification number's eight BCD digits, most significant first; -1 is the
// wildcard nibble. Manufacturer, version and medium are always wildcards.
std::vector<uint8_t> Build_Select_Secondary(const std::array<int32_t, 8> &digits, TFcbRule fcb);

bool Is_Ack(const uint8_t *answer, size_t length);
bool Is_Valid_Long_Frame(const uint8_t *answer, size_t length);
// Why an answer is no valid long frame: only its checksum is wrong, or its framing (start,
// length or stop bytes) already is; None for a valid one.
TFrameFault Long_Frame_Fault(const uint8_t *answer, size_t length);
bool Is_No_Slave(const uint8_t *answer, size_t length);  // "NO_SLAVE", line feed, carriage return

}  // namespace korvex::wired
