#include "stream_framer.h"

namespace gwsim {

namespace {

constexpr uint8_t kShortStart = 0x10;
constexpr uint8_t kLongStart = 0x68;
constexpr size_t kShortLength = 5;
constexpr uint8_t kMinimumL = 3;  // a control frame: C, A, CI

// A long frame's header so far: both start bytes, two equal L fields of at least 3.
bool Header_So_Far_Fits(const Bytes &b) {
    if (b.size() >= 2 && b[1] < kMinimumL) return false;
    if (b.size() >= 3 && b[2] != b[1]) return false;
    if (b.size() >= 4 && b[3] != kLongStart) return false;
    return true;
}

}  // namespace

void RequestFramer::Push(uint8_t byte, Clock::time_point now, std::vector<Piece> &out) {
    Expire(now, out);
    last_ = now;
    buffer_.push_back(byte);
    Settle(out);
}

void RequestFramer::Expire(Clock::time_point now, std::vector<Piece> &out) {
    if (!buffer_.empty() && now - last_ > gap_) {
        out.push_back(Piece{std::move(buffer_), false});
        buffer_.clear();
    }
}

// Takes whatever the buffer now completes or rules out. A long frame whose header goes wrong
// is given up and its bytes after the first are looked at again, so that a real start hidden
// in them is not lost.
void RequestFramer::Settle(std::vector<Piece> &out) {
    while (!buffer_.empty()) {
        const uint8_t first = buffer_[0];
        if (first != kShortStart && first != kLongStart) {
            ++skipped_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (first == kShortStart) {
            if (buffer_.size() < kShortLength) return;
            out.push_back(Piece{Bytes(buffer_.begin(), buffer_.begin() + kShortLength), true});
            buffer_.erase(buffer_.begin(), buffer_.begin() + kShortLength);
            continue;
        }
        if (!Header_So_Far_Fits(buffer_)) {
            out.push_back(Piece{buffer_, false});
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (buffer_.size() < 4) return;
        const size_t length = size_t(buffer_[1]) + 6;
        if (buffer_.size() < length) return;
        out.push_back(Piece{Bytes(buffer_.begin(), buffer_.begin() + ptrdiff_t(length)), true});
        buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(length));
    }
}

}  // namespace gwsim
