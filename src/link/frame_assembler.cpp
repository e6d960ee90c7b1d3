/*
 * Drops the echo of a request and gathers the bytes after it until the line has been silent long
 * enough to call them one answer. Request_Sent starts an exchange, Feed stores the bytes with
 * their time, and Take releases them once Wait_Ms reaches 0. Wait_Ms picks its limit by
 * Frame_Shape: the stall time for an unfinished frame, the gap for everything else.
 */
#include "link/frame_assembler.h"

#include <algorithm>

namespace korvex::link {

TStreamTiming Stream_Timing(int32_t baud, uint32_t allowance_ms) {
    const uint32_t rate = baud > 0 ? static_cast<uint32_t>(baud) : 300;
    // At 2400 baud 11000 / 2400 rounds up to 5 ms; an allowance of 20 makes the gap 25 and the
    // stall time max(100, 100) = 100. At 300 baud they are 37, 57 and max(228, 612) = 612.
    const uint32_t character_ms = (11u * 1000u + rate - 1) / rate;  // 11 bits, rounded up
    TStreamTiming t;
    t.Gap_Ms = character_ms + allowance_ms;
    // A frame forwarded in pieces: several gaps' worth, at least the time of 16 characters.
    t.Stall_Ms = std::max(4 * t.Gap_Ms, 16 * character_ms + allowance_ms);
    return t;
}

TFrameShape Frame_Shape(const uint8_t *b, size_t n) {
    if (n == 0) return TFrameShape::Empty;
    switch (b[0]) {
        case 0xE5: return n == 1 ? TFrameShape::Complete : TFrameShape::Garbled;
        case 0x10:
            if (n < 5) return TFrameShape::Partial;
            return n == 5 && b[4] == 0x16 ? TFrameShape::Complete : TFrameShape::Garbled;
        case 0x68: {
            if (n >= 3 && b[1] != b[2]) return TFrameShape::Garbled;
            if (n >= 4 && b[3] != 0x68) return TFrameShape::Garbled;
            if (n < 4) return TFrameShape::Partial;
            // Four header bytes, L bytes, checksum and stop byte: L = 3 makes 9.
            const size_t whole = size_t{b[1]} + 6;
            if (n < whole) return TFrameShape::Partial;
            return n == whole && b[n - 1] == 0x16 ? TFrameShape::Complete : TFrameShape::Garbled;
        }
        default: return TFrameShape::Garbled;
    }
}

void TFrameAssembler::Request_Sent(const uint8_t *request, size_t length) {
    held_.clear();
    overflow_ = false;
    echo_.clear();
    echo_pos_ = 0;
    if (echo_cancel_ && request != nullptr) echo_.assign(request, request + length);
}

void TFrameAssembler::Feed(const uint8_t *bytes, size_t length, uint32_t now) {
    if (bytes == nullptr) return;
    size_t i = 0;
    // The echo comes before any answer byte: only then is it looked for.
    while (i < length && held_.empty() && echo_pos_ < echo_.size()) {
        if (bytes[i] != echo_[echo_pos_]) {
            echo_pos_ = echo_.size();  // not an echo: the expectation ends here
            break;
        }
        ++echo_pos_;
        ++echo_dropped_;
        ++i;
    }
    // Echo bytes alone do not restart the silence.
    if (i < length) last_byte_ = now;
    for (; i < length; ++i) {
        if (held_.size() < Max_Answer)
            held_.push_back(bytes[i]);
        else
            overflow_ = true;
    }
}

uint32_t TFrameAssembler::Wait_Ms(uint32_t now) const {
    if (held_.empty()) return Idle;
    // Unsigned subtraction stays right when the tick counter wraps: 0x10 - 0xFFFFFFF0 is 32 ms.
    const uint32_t silent = now - last_byte_;
    const bool partial = !overflow_ && Frame_Shape(held_.data(), held_.size()) == TFrameShape::Partial;
    const uint32_t limit = partial ? timing_.Stall_Ms : timing_.Gap_Ms;
    return silent >= limit ? 0 : limit - silent;
}

bool TFrameAssembler::Take(uint32_t now, std::vector<uint8_t> &out) {
    if (held_.empty() || Wait_Ms(now) != 0) return false;
    // The swap leaves the caller's old bytes in held_, hence the clear.
    out.swap(held_);
    held_.clear();
    overflow_ = false;
    // The echo, if any, is over once an answer has come.
    echo_pos_ = echo_.size();
    return true;
}

}  // namespace korvex::link
