// TRecordBytes: the data bytes and VIFE bytes of the record being decoded, which every value
// function reads and stays inside.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvex {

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

}  // namespace korvex
