// Output that is not redrawn (a pipe, a file, CI) shows a scan's progress only in lines that
// stay; so that a log never looks stalled, a status line is due once nothing has been written
// for this long. Kept apart from the console so that it can be driven by any clock.
#pragma once

#include <chrono>

namespace mbus_scan {

class Quiet_Timer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kLimit{10};

    explicit Quiet_Timer(Clock::time_point start, Clock::duration limit = kLimit) : last_(start), limit_(limit) {}

    // A line was written at `now`.
    void Written(Clock::time_point now) { last_ = now; }
    // Whether a status line is due at `now`: nothing written for the limit or longer.
    bool Due(Clock::time_point now) const { return now - last_ >= limit_; }

private:
    Clock::time_point last_;
    Clock::duration limit_;
};

}  // namespace mbus_scan
