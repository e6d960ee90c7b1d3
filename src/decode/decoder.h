// The pure M-Bus data decoder: the variable data block parser, value information texts and
// number texts, as far as they need the decoder's inputs (wired or radio, the regional
// settings, the clock); what needs none of them is free functions of its own file
// (names.h, values.h, long_frame.h). It includes no platform header: the regional settings
// and the clock are handed in. It keeps no scratch of its own either: the bytes of the
// record being decoded live in a TRecordBytes of each call, so several threads may use one
// decoder at once as long as none of them changes its inputs meanwhile. Tests construct it
// alone with fixed regional settings and a fixed clock.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "decode/host_settings.h"
#include "decode/names.h"
#include "decode/record_bytes.h"
#include "decode/records.h"
#include "decode/values.h"

namespace korvex {

// True when the parser of Decode_Data_Block stops at a record that runs past data[last_index]
// (or whose DIFE or VIFE chain is longer than ten bytes) instead of at the block's end or
// at a DIF that ends it: the telegram was cut inside a record.
bool Block_Ends_Inside_Record(const uint8_t *data, int32_t last_index);

class TDecoder {
public:
    // ---- inputs of the decoder ----
    TMBusType MBusType = mtWired;
    TRegionalSettings Regional;
    // The host's clock; without one the decode date and time stay empty.
    std::function<TLocalDateTime()> Now;

    // ---- data block parser ----
    // Decodes the records of data[0..last_index] into list. False when a DIF 0x1F was met
    // (more records follow in a further telegram). Never reads past data[last_index].
    bool Decode_Data_Block(TVariableList &list, int32_t last_index, const uint8_t *data) const;
    // The same for a list that holds the variables of an earlier block (a radio meter heard
    // again): the list ends up as if cleared and decoded anew, but its variables are filled
    // again in place, keeping their storage and their texts' buffers; more are added as the
    // block needs them and those left over are removed.
    bool Refill_Data_Block(TVariableList &list, int32_t last_index, const uint8_t *data) const;

    // ---- value information texts ----
    void Decode_Value_Info(const TRecordBytes &record, uint8_t vif, uint8_t first_vife, uint8_t data_field,
                           uint8_t lvar, int32_t nbyte, TVariable_MBus &var) const;

    // ---- number texts in the host's decimal separator ----
    Text Number_Text(long double value) const;  // 15 significant digits, host separator
    // Number_Text written at out, which has room for Number_Text_Capacity characters; returns
    // the length.
    static constexpr size_t Number_Text_Capacity = 48;
    size_t Write_Number_Text(long double value, char *out) const;
    // The number text of whole * 10^exponent, the same as Write_Number_Text writes for the
    // long double of that product, without going through the long double. Returns 0 and
    // writes nothing when |whole| >= 10^15 or |exponent| > 27.
    size_t Write_Decimal_Text(int64_t whole, int exponent, char *out) const;
    // The current date and time in the host's short date and long time formats.
    Text Current_Date_Text() const;
    Text Current_Time_Text() const;
};

}  // namespace korvex
