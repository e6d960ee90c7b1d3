// Console output of the scanning subcommands. On a terminal a block of live lines at the
// bottom (progress bar, counters, the meter table) is redrawn in place and ordinary lines
// scroll above it; anywhere else (a pipe, a file, CI) nothing is redrawn: only ordinary lines
// are written, so that logs stay readable.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "quiet_timer.h"

namespace mbus_scan {

class Console {
public:
    // Progress goes to standard output, or to standard error when standard output carries
    // JSON; it is animated only when that stream is a terminal.
    static Console For(bool json_on_stdout);
    using Clock_Function = std::function<Quiet_Timer::Clock::time_point()>;
    // `now` is the clock of Keep_Alive (the steady clock; a test gives its own).
    Console(std::FILE *stream, bool animated, Clock_Function now = Quiet_Timer::Clock::now);

    bool Animated() const { return animated_; }
    // The columns a live line may take: one less than the terminal's, so that the cursor
    // never wraps; 0 (no limit) for plain output.
    size_t Live_Width() const { return animated_ && width_ > 1 ? static_cast<size_t>(width_ - 1) : 0; }

    // A line that stays; the live block waits for the next Live. On a terminal a line longer
    // than it is wrapped between words, under its own indentation.
    void Line(const std::string &text);
    void Live(const std::vector<std::string> &lines);  // replaces the live block; plain output ignores it
    void Clear_Live();                                 // removes the live block
    // Plain output only: writes `status` as a line when nothing has been written for
    // Quiet_Timer::kLimit, so that a log shows the scan going on.
    void Keep_Alive(const std::string &status);

private:
    void Erase_Live();  // caller holds mutex_
    void Draw_Live();   // caller holds mutex_

    std::FILE *stream_;
    bool animated_;
    int width_ = 80;
    std::vector<std::string> live_;
    size_t drawn_ = 0;
    Clock_Function now_;
    Quiet_Timer quiet_;
    std::mutex mutex_;
};

// The width for tables on the stream: the terminal's, or 0 (no limit) when the stream is
// not a terminal, so that a file or a pipe gets every line whole.
size_t Table_Width(std::FILE *stream);

// "2 h 05 min", "8 min 40 s", "12 s".
std::string Duration_Text(double seconds);
// "1 meter", "2 meters": the count and the noun in its number (`plural` when not singular + s).
std::string Count_Of(size_t count, const std::string &singular, const std::string &plural = "");
// "[##########..........]" of `width` cells between the brackets.
std::string Progress_Bar(double fraction, int width);

// Counts Ctrl-C (SIGINT) and SIGTERM while it lives; the scan loops poll the count, so that
// nothing but an atomic store happens in the signal handler.
class Interrupt_Watch {
public:
    Interrupt_Watch();
    ~Interrupt_Watch();
    Interrupt_Watch(const Interrupt_Watch &) = delete;
    Interrupt_Watch &operator=(const Interrupt_Watch &) = delete;
    int Count() const;
};

}  // namespace mbus_scan
