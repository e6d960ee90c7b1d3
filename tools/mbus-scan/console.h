// Console output of the scanning subcommands. On a terminal a block of live lines at the
// bottom (progress bar, counters, the meter table) is redrawn in place and ordinary lines
// scroll above it; anywhere else (a pipe, a file, CI) nothing is redrawn: only ordinary lines
// are written, so that logs stay readable.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace mbus_scan {

class Console {
public:
    // Progress goes to standard output, or to standard error when standard output carries
    // JSON; it is animated only when that stream is a terminal.
    static Console For(bool json_on_stdout);
    Console(std::FILE *stream, bool animated);

    bool Animated() const { return animated_; }

    void Line(const std::string &text);                // a line that stays; the live block waits for the next Live
    void Live(const std::vector<std::string> &lines);  // replaces the live block; plain output ignores it
    void Clear_Live();                                 // removes the live block

private:
    void Erase_Live();  // caller holds mutex_
    void Draw_Live();   // caller holds mutex_

    std::FILE *stream_;
    bool animated_;
    int width_ = 80;
    std::vector<std::string> live_;
    size_t drawn_ = 0;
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
// Pads or cuts UTF-8 text to `columns` characters.
std::string Fit(const std::string &utf8, size_t columns);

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
