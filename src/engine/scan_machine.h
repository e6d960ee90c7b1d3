// What the worker loop runs: the flags a scan shares with the host, the one step interface
// of the two scan machines, the scan result path, the host's callback types, and the end
// that both machines share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace korvex {

// The host's callbacks, in the C calling convention.
#if defined(_WIN32)
#define KORVEX_HOST_CALL __cdecl
#else
#define KORVEX_HOST_CALL
#endif
using TUpdateSlaveList = void(KORVEX_HOST_CALL *)(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind);
using TUpdateListWirelessSlave = void(KORVEX_HOST_CALL *)(int32_t Index);

enum TScanType { saPrimaryAddress, saSecondaryAddress };

}  // namespace korvex

namespace korvex::engine {

// The properties InScan, Result, StopScan and AbortScan: written by the host's threads and
// the worker, so each is atomic.
struct TScanFlags {
    std::atomic<bool> FInScan{false};
    std::atomic<int32_t> FResult{-1};
    std::atomic<bool> FStopScan{false};
    std::atomic<bool> FAbortScan{false};
};

// One scan machine: the loop calls Step() once per pass while FInScan is set.
class IScanMachine {
public:
    virtual ~IScanMachine() = default;
    virtual void Step() = 0;
    // A step raised a failure: end the scan cleanly (never throws).
    virtual void Step_Failed() noexcept = 0;
};

// The host's callbacks run inside this scope, on the worker or the receive thread, so that
// an export called from inside one can tell (DeInit_Scan must not wait for its own thread).
class THostCallbackScope {
public:
    THostCallbackScope() { ++Depth(); }
    ~THostCallbackScope() { --Depth(); }
    THostCallbackScope(const THostCallbackScope &) = delete;
    THostCallbackScope &operator=(const THostCallbackScope &) = delete;
    static int &Depth() {
        thread_local int depth = 0;
        return depth;
    }
};
inline bool Inside_Host_Callback() { return THostCallbackScope::Depth() > 0; }

// UTF-8 path of the scan result file. Host threads change it while a scan may be ending
// on the worker thread.
class TResultPath {
public:
    void Set(const std::string &path) {
        std::lock_guard<std::mutex> lock(lock_);
        path_ = path;
    }
    std::string Get() const {
        std::lock_guard<std::mutex> lock(lock_);
        return path_;
    }

private:
    mutable std::mutex lock_;
    std::string path_;
};

// The last step of either scan after the link is closed: the list's lock is taken before
// FInScan is cleared and held through the write, so that a start that follows at once on
// In_Scan returning 0 waits for the file before it clears the list. A file that cannot be
// written ends nothing but this write.
template <class List, class Writer>
void Finish_Scan(TScanFlags &flags, List &list, const TResultPath &result_path, Writer write) {
    std::lock_guard<std::mutex> lock(list.Lock);
    const std::string path = result_path.Get();
    flags.FInScan = false;
    if (path.empty()) return;
    try {
        write(list, path);
    } catch (...) {
    }
}

}  // namespace korvex::engine
