// posix backend: clock, local time, regional settings, manual-reset event, directories.
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace korvex::platform {

namespace {

class MonotonicClock final : public IClock {
public:
    uint32_t Tick() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(ms);  // wraps like a 32-bit tick counter
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

IClock &System_Clock() {
    static MonotonicClock clock;
    return clock;
}

LocalDateTime Local_Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The broken-down local time changes once a second, and a decode asks for it with every
    // block: localtime_r (which rereads the zone settings) runs once per second and thread.
    thread_local time_t last_second = -1;
    thread_local tm last_local{};
    if (ts.tv_sec != last_second) {
        localtime_r(&ts.tv_sec, &last_local);
        last_second = ts.tv_sec;
    }
    const tm &local = last_local;
    LocalDateTime now;
    now.year = local.tm_year + 1900;
    now.month = local.tm_mon + 1;
    now.day = local.tm_mday;
    now.hour = local.tm_hour;
    now.minute = local.tm_min;
    now.second = local.tm_sec;
    now.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return now;
}

// The formats of the C locale the host process has set (LC_TIME, LC_NUMERIC). A host
// that never called setlocale gets the "C" locale: %m/%d/%y, %H:%M:%S and ".".
RegionalSettings Regional_Settings() {
    RegionalSettings settings;
    // nl_langinfo reads the calling thread's locale, or the global one when the thread
    // has none of its own.
    if (const char *date = nl_langinfo(D_FMT); date != nullptr && *date != '\0') settings.short_date_format = date;
    if (const char *time = nl_langinfo(T_FMT); time != nullptr && *time != '\0') settings.long_time_format = time;
    if (const char *radix = nl_langinfo(RADIXCHAR); radix != nullptr && radix[0] != '\0' && radix[1] == '\0')
        settings.decimal_separator = radix[0];
    return settings;
}

struct ManualResetEvent::Impl {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

ManualResetEvent::ManualResetEvent() : impl_(std::make_unique<Impl>()) {}
ManualResetEvent::~ManualResetEvent() = default;

void ManualResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->signalled = true;
    }
    impl_->changed.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->signalled = false;
}

void ManualResetEvent::Wait() {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->changed.wait(lock, [this] { return impl_->signalled; });
}

bool ManualResetEvent::Wait_For(uint32_t ms) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return impl_->signalled; });
}

bool ManualResetEvent::Is_Set() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->signalled;
}

std::string Directory_Part(const std::string &path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool Directory_Exists(const std::string &dir) {
    std::error_code ec;
    return !dir.empty() && std::filesystem::is_directory(std::filesystem::path(dir), ec);
}

bool Create_Directories(const std::string &dir) {
    if (dir.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dir), ec);
    return Directory_Exists(dir);
}

}  // namespace korvex::platform
