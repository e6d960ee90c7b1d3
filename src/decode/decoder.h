// The pure M-Bus data decoder: names, the variable data block parser, value information
// texts and values. It includes no platform header: the regional settings and the clock are
// handed in. It keeps no scratch of its own either: the bytes of the record being decoded
// live in a TRecordBytes of each call, so several threads may use one decoder at once as
// long as none of them changes its inputs meanwhile. The engine derives from it, so the
// state machines call these methods unchanged; tests construct it alone with fixed
// regional settings and a fixed clock.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "decode/records.h"
#include "decode/host_settings.h"

namespace korvex {

// True when the parser of Decode_Data_Block stops at a record that runs past data[last_index]
// (or whose DIFE or VIFE chain is longer than ten bytes) instead of at the block's end or
// at a DIF that ends it: the telegram was cut inside a record.
bool Block_Ends_Inside_Record(const uint8_t *data, int32_t last_index);

// The data bytes and VIFE bytes of the record being decoded, zero after the record's own.
struct TRecordBytes {
    uint8_t Data[256];
    uint8_t Vife[10];

    // Copies a record's bytes in and clears what the record before left behind.
    void Load(const uint8_t *data, size_t data_length, const uint8_t *vife, size_t vife_count) {
        data_length = data_length < sizeof Data ? data_length : sizeof Data;
        vife_count = vife_count < sizeof Vife ? vife_count : sizeof Vife;
        if (data_length <= Short && dirty_data_ <= Short) {
            // Nearly every record: its bytes and the zeros after them as one short store.
            uint8_t head[Short] = {};
            for (size_t k = 0; k < data_length; ++k) head[k] = data[k];
            std::memcpy(Data, head, Short);
        } else {
            if (data_length > 0) std::memcpy(Data, data, data_length);
            if (dirty_data_ > data_length) std::memset(Data + data_length, 0, dirty_data_ - data_length);
        }
        dirty_data_ = data_length;
        uint8_t extensions[sizeof Vife] = {};
        for (size_t k = 0; k < vife_count; ++k) extensions[k] = vife[k];
        std::memcpy(Vife, extensions, sizeof Vife);
    }

    // Load for a record inside a block, from which readable bytes may be read from data on
    // (at least data_length), with all ten VIFE bytes given (zero after the record's own): a
    // short record's bytes are taken as two words and what lies after them masked off.
    void Load_From_Block(const uint8_t *data, size_t data_length, size_t readable, const uint8_t (&vife)[10]) {
        static_assert(sizeof vife == sizeof Vife);
        if constexpr (std::endian::native == std::endian::little) {
            if (data_length <= Short && dirty_data_ <= Short && readable >= Short) {
                uint64_t words[2];
                std::memcpy(words, data, sizeof words);
                const uint64_t all = ~uint64_t{0};
                if (data_length < 8) {
                    words[0] = data_length == 0 ? 0 : words[0] & (all >> (64 - 8 * data_length));
                    words[1] = 0;
                } else if (data_length < 16) {
                    words[1] = data_length == 8 ? 0 : words[1] & (all >> (128 - 8 * data_length));
                }
                std::memcpy(Data, words, sizeof words);
                dirty_data_ = data_length;
                std::memcpy(Vife, vife, sizeof Vife);
                return;
            }
        }
        Load(data, data_length, vife, sizeof Vife);
    }

private:
    static constexpr size_t Short = 16;
    size_t dirty_data_ = sizeof Data;  // bytes of Data that may be non-zero
};

class TDecoder {
public:
    TDecoder();
    virtual ~TDecoder() = default;

    // ---- inputs of the decoder ----
    TMBusType MBusType = mtWired;
    TRegionalSettings Regional;
    // The host's clock; without one the decode date and time stay empty.
    std::function<TLocalDateTime()> Now;

    // ---- manufacturer and medium names ----
    Text Trova_Man(int32_t code) const;            // exactly three characters
    Text Manufacturer_Letter(int32_t code) const;  // "A".."Z" or "?"
    Text Medium_Text(int32_t medium) const;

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

    // ---- values ----
    int64_t Power_Of_Ten(int32_t n) const;
    int64_t BCD_To_Int64(const TRecordBytes &record, int32_t n) const;  // first n data bytes
    Text Two_Digit_Text(int32_t i) const;
    long double Raw_Value(const TRecordBytes &record, uint8_t data_field, uint8_t lvar) const;
    // The same for every data field but the 32-bit real (5), whose value is no whole number:
    // the whole number the data field codes.
    int64_t Raw_Whole(const TRecordBytes &record, uint8_t data_field, uint8_t lvar) const;
    Text Number_Text(long double value) const;  // 15 significant digits, host separator
    // Number_Text written at out, which has room for Number_Text_Capacity characters; returns
    // the length.
    static constexpr size_t Number_Text_Capacity = 48;
    size_t Write_Number_Text(long double value, char *out) const;
    // The number text of whole * 10^exponent, the same as Write_Number_Text writes for the
    // long double of that product, without going through the long double. Returns 0 and
    // writes nothing when |whole| >= 10^15 or |exponent| > 27.
    size_t Write_Decimal_Text(int64_t whole, int exponent, char *out) const;
    // Date/time text of the type a data field carries: 2 G, 3 J, 4 F, 6 I; empty otherwise.
    Text Date_Time_Text(const TRecordBytes &record, uint8_t data_field) const;
    // The same written at out (room for 32 characters); returns the length.
    size_t Write_Date_Time_Text(const TRecordBytes &record, uint8_t data_field, char *out) const;

    // The current date and time in the host's short date and long time formats.
    Text Current_Date_Text() const;
    Text Current_Time_Text() const;

    // ---- fixed header of a wired RSP_UD long frame (bytes 7..16 of the frame) ----
    // Fills Primary_Addresss .. descmedium of a new slave from a frame of at least 19 bytes.
    void Decode_Wired_Header(const uint8_t *frame, TSlave_MBus &slave) const;
};

}  // namespace korvex
