// The decode date and time of the records decoded within one clock second, in the host's
// formats of that moment. The records of every telegram decoded in that second refer to
// one stamp instead of each holding the two texts; the last reference frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace korvex {

class TDecodeStamp {
public:
    // A new stamp with one reference, the caller's.
    static TDecodeStamp *Create(std::string date, std::string time) {
        return new TDecodeStamp(std::move(date), std::move(time));
    }

    void Acquire() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    const std::string &Date() const noexcept { return date_; }
    const std::string &Time() const noexcept { return time_; }

private:
    TDecodeStamp(std::string date, std::string time) : date_(std::move(date)), time_(std::move(time)) {}
    ~TDecodeStamp() = default;

    std::atomic<uint32_t> references_{1};
    const std::string date_, time_;
};

}  // namespace korvex
