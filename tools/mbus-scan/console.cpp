#include "console.h"

#include "console_text.h"
#include "table_layout.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#define MBUS_SCAN_ISATTY _isatty
#define MBUS_SCAN_FILENO _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#define MBUS_SCAN_ISATTY isatty
#define MBUS_SCAN_FILENO fileno
#endif

namespace mbus_scan {

namespace {

int Terminal_Width(std::FILE *stream) {
#if !defined(_WIN32)
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
#else
    (void)stream;
#endif
    return 80;
}

}  // namespace

size_t Table_Width(std::FILE *stream) {
    if (MBUS_SCAN_ISATTY(MBUS_SCAN_FILENO(stream)) == 0) return 0;
    return static_cast<size_t>(Terminal_Width(stream));
}

Console Console::For(bool json_on_stdout) {
    std::FILE *stream = json_on_stdout ? stderr : stdout;
    const char *term = std::getenv("TERM");
    const bool dumb = term != nullptr && std::string(term) == "dumb";
    return Console(stream, !dumb && MBUS_SCAN_ISATTY(MBUS_SCAN_FILENO(stream)) != 0);
}

Console::Console(std::FILE *stream, bool animated, Clock_Function now)
    : stream_(stream),
      animated_(animated),
      width_(animated ? Terminal_Width(stream) : 80),
      now_(std::move(now)),
      quiet_(now_()) {}

// The live block is not drawn again under the line: what it showed may be what the line
// has just changed, and the scan's next pass draws it afresh (Live or Clear_Live).
void Console::Line(const std::string &text) {
    // Lines carry names from the command line and texts from meters and files.
    const std::string safe = Terminal_Safe(text);
    // On a terminal a long line is wrapped here, between words, rather than by the terminal
    // in the middle of one; in a file or a pipe every line stays whole.
    std::vector<std::string> pieces{safe};
    const size_t columns = Live_Width();
    if (columns > 0 && Text_Columns(safe) > columns) {
        const size_t lead = std::min(safe.find_first_not_of(' '), safe.size());
        pieces = Flow(Words_Of(safe.substr(lead), 0), columns, lead, lead + 2);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Erase_Live();
    for (const std::string &piece : pieces) {
        std::fputs(piece.c_str(), stream_);
        std::fputc('\n', stream_);
    }
    std::fflush(stream_);
    quiet_.Written(now_());
}

void Console::Keep_Alive(const std::string &status) {
    if (animated_) return;
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due = quiet_.Due(now_());
    }
    if (due) Line(status);
}

void Console::Live(const std::vector<std::string> &lines) {
    if (!animated_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines == live_ && drawn_ == live_.size()) return;  // nothing new: no flicker, no output
    Erase_Live();
    live_ = lines;
    Draw_Live();
    std::fflush(stream_);
}

void Console::Clear_Live() {
    if (!animated_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Erase_Live();
    live_.clear();
    std::fflush(stream_);
}

void Console::Erase_Live() {
    if (drawn_ == 0) return;
    // Up to the first live line, then clear to the end of the screen.
    std::fprintf(stream_, "\033[%zuF\033[J", drawn_);
    drawn_ = 0;
}

void Console::Draw_Live() {
    if (!animated_) return;
    // A line longer than the terminal is wrapped here, between words, and every line drawn
    // is counted: the terminal's own wrapping would spoil the count of lines to go back.
    const size_t columns = Live_Width();
    drawn_ = 0;
    for (const std::string &line : live_) {
        // A line that fits keeps its blanks, which align the live table's columns (laid out
        // for Live_Width already).
        const std::string safe = Terminal_Safe(line);
        const std::vector<std::string> pieces =
            Text_Columns(safe) <= columns ? std::vector<std::string>{safe} : Wrap_Text(safe, columns);
        for (const std::string &piece : pieces) {
            std::fputs(piece.c_str(), stream_);
            std::fputc('\n', stream_);
            ++drawn_;
        }
    }
}

std::string Duration_Text(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const long total = std::lround(seconds);
    char text[48];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld h %02ld min", total / 3600, (total % 3600) / 60);
    else if (total >= 60)
        std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld s", total);
    return text;
}

std::string Count_Of(size_t count, const std::string &singular, const std::string &plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

std::string Progress_Bar(double fraction, int width) {
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    const int full = static_cast<int>(fraction * width + 0.5);
    return "[" + std::string(static_cast<size_t>(full), '#') + std::string(static_cast<size_t>(width - full), '.') +
           "]";
}

// ---- Ctrl-C ----------------------------------------------------------------------------

namespace {

std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

// The first request stops the scan, the second aborts it; a third one, for a library that
// no longer reacts, ends the program the default way.
extern "C" void On_Interrupt(int signal_number) {
    if (g_interrupts.fetch_add(1) + 1 >= 3) std::signal(signal_number, SIG_DFL);
}

using Handler = void (*)(int);
Handler g_previous_int = SIG_DFL;
Handler g_previous_term = SIG_DFL;

}  // namespace

Interrupt_Watch::Interrupt_Watch() {
    g_interrupts.store(0);
    g_previous_int = std::signal(SIGINT, On_Interrupt);
    g_previous_term = std::signal(SIGTERM, On_Interrupt);
}

Interrupt_Watch::~Interrupt_Watch() {
    std::signal(SIGINT, g_previous_int == SIG_ERR ? SIG_DFL : g_previous_int);
    std::signal(SIGTERM, g_previous_term == SIG_ERR ? SIG_DFL : g_previous_term);
}

int Interrupt_Watch::Count() const { return g_interrupts.load(); }

}  // namespace mbus_scan
