/*
 * Writes datagrams as timestamped hex lines to standard error or to a file. Configuration selects
 * the stream from the environment; after that, sending and receiving each test the enabled flag,
 * build the line and pass it on to be stamped and written. The stream is guarded by g_lock, while
 * the atomic flag lets callers skip all formatting without a lock when the trace is off.
 */
#include "link/datagram_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace korvex::trace {

namespace {

std::mutex g_lock;              // the stream and the writing of one line
std::FILE *g_stream = nullptr;  // stderr, or the file opened for the trace
bool g_owned = false;           // whether g_stream is a file to close
std::atomic<bool> g_enabled{false};

// The caller holds g_lock. Standard error is never closed, since g_owned is set only for an opened
// file, and a second call does nothing.
void Close_Locked() {
    if (g_owned && g_stream != nullptr) std::fclose(g_stream);
    g_stream = nullptr;
    g_owned = false;
}

// "2025-06-01T10:15:02.114Z": civil date of the system clock, UTC, in milliseconds.
std::string Utc_Now() {
    using namespace std::chrono;
    // Rounded down to milliseconds, then to the day; the difference is the time of day.
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{now - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

void Write(const std::string &line) {
    try {
        // Built before the lock is taken, so two threads may write their lines slightly out of
        // time order, but never mixed.
        const std::string stamped = Utc_Now() + " " + line + "\n";
        std::lock_guard<std::mutex> lock(g_lock);
        // Tested again under the lock, since a reconfiguration may have closed the stream after
        // the caller saw Enabled() true.
        if (g_stream == nullptr) return;
        std::fputs(stamped.c_str(), g_stream);
        std::fflush(g_stream);
    } catch (...) {
        // the trace never disturbs the exchange it watches
    }
}

}  // namespace

void Configure_From_Environment() {
    const char *value = std::getenv("KORVEX_MBUS_TRACE");
    std::lock_guard<std::mutex> lock(g_lock);
    // Closing first lets a repeated Init_Scan change the target without leaking the earlier file.
    Close_Locked();
    if (value == nullptr || *value == '\0') {
        g_enabled = false;
        return;
    }
    if (std::strcmp(value, "stderr") == 0 || std::strcmp(value, "1") == 0) {
        g_stream = stderr;
    } else {
        g_stream = std::fopen(value, "a");
        // A file that cannot be opened leaves the stream null, which turns the trace off without
        // an error.
        g_owned = g_stream != nullptr;
    }
    g_enabled = g_stream != nullptr;
}

bool Enabled() { return g_enabled.load(std::memory_order_relaxed); }

std::string Line_Text(const char *direction, const std::string &peer, const uint8_t *data, size_t length, TMask mask) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = direction;
    // Pads "sent" and "received" to nine characters, so the peers line up.
    line.resize(9, ' ');
    line += peer + " " + std::to_string(length) + (length == 1 ? " byte" : " bytes");
    // With null data the line still states the length but shows no bytes.
    for (size_t i = 0; i < length && data != nullptr; ++i) {
        line += ' ';
        // Subtracting avoids the overflow that From + Length could have. From 4 with Length 2
        // masks bytes 4 and 5; at 6 the difference is 2 and the byte is shown.
        if (i >= mask.From && i - mask.From < mask.Length) {
            line += "**";
        } else {
            line += kDigits[data[i] >> 4];
            line += kDigits[data[i] & 0x0F];
        }
    }
    return line;
}

void Sent(const std::string &host, uint16_t port, const uint8_t *data, size_t length, TMask mask) {
    if (!Enabled()) return;
    try {
        Write(Line_Text("sent", host + ":" + std::to_string(port), data, length, mask));
    } catch (...) {
    }
}

void Received(const std::string &sender, uint16_t port, const uint8_t *data, size_t length) {
    if (!Enabled()) return;
    try {
        Write(Line_Text("received", sender + ":" + std::to_string(port), data, length, {}));
    } catch (...) {
    }
}

}  // namespace korvex::trace
