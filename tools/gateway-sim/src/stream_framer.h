// Cuts the host's byte stream into request frames, the way a slave's receiver on the bus
// finds them: a short frame 10 C A CS 16 (5 bytes), a long or control frame 68 L L 68, then
// L bytes, CS 16 (L + 6 bytes). Checksums are left to the bus; only the length is judged here.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "gateway_sim/scenario.h"

namespace gwsim {

class RequestFramer {
public:
    using Clock = std::chrono::steady_clock;

    struct Piece {
        Bytes bytes;
        bool complete;  // false: a frame start given up (bad header or a gap of silence)
    };

    explicit RequestFramer(Clock::duration gap) : gap_(gap) {}

    // One byte read at `now`: appends what it completes or gives up to `out`, in order.
    void Push(uint8_t byte, Clock::time_point now, std::vector<Piece> &out);
    // Gives up the frame in progress when the line has been silent longer than the gap.
    void Expire(Clock::time_point now, std::vector<Piece> &out);
    // The line was busy until `now` (our own answer): silence counts from here.
    void Touch(Clock::time_point now) { last_ = now; }
    // When the frame in progress expires; Clock::time_point::max() with none.
    Clock::time_point Deadline() const { return buffer_.empty() ? Clock::time_point::max() : last_ + gap_; }
    void Reset() { buffer_.clear(); }
    // Bytes skipped since the last call (not the start of any frame).
    size_t Take_Skipped() {
        const size_t n = skipped_;
        skipped_ = 0;
        return n;
    }

private:
    void Settle(std::vector<Piece> &out);

    Clock::duration gap_;
    Clock::time_point last_{};
    Bytes buffer_;
    size_t skipped_ = 0;
};

}  // namespace gwsim
