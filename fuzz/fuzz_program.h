// What the state-machine fuzz targets share: the fuzzer's input read as a program of small
// operations, and the poisoning of the answer buffer past the stored datagram, so that the
// sanitizer reports any read beyond the datagram's own bytes (the buffer itself is larger).
#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_program {

// Reads bytes off the input; past its end every read gives 0 and Done() is true.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() {
        const uint16_t lo = Byte();
        return static_cast<uint16_t>(lo | (Byte() << 8));
    }
    // Up to n bytes, fewer at the end of the input.
    std::vector<uint8_t> Bytes(size_t n) {
        const size_t k = n < size_ - at_ ? n : size_ - at_;
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + k);
        at_ += k;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The answer buffer [0, size) of which [0, used) holds the datagram: the rest is made
// unreadable until Open() is called before the next datagram is stored.
inline void Poison_Tail(const uint8_t *buffer, size_t size, int32_t used) {
    const size_t n = used <= 0 ? 0 : (static_cast<size_t>(used) < size ? static_cast<size_t>(used) : size);
    ASAN_POISON_MEMORY_REGION(buffer + n, size - n);
}
inline void Open(const uint8_t *buffer, size_t size) { ASAN_UNPOISON_MEMORY_REGION(buffer, size); }

// A long frame 68 L L 68 body cs 16 around the body (at most 255 bytes of it).
inline std::vector<uint8_t> Long_Frame(std::vector<uint8_t> body) {
    if (body.size() > 255) body.resize(255);
    std::vector<uint8_t> f = {0x68, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size()), 0x68};
    unsigned sum = 0;
    for (uint8_t b : body) {
        f.push_back(b);
        sum += b;
    }
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(0x16);
    return f;
}

}  // namespace fuzz_program
