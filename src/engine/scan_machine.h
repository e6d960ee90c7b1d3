// What the worker loop runs: the flags a scan shares with the host, the one step interface
// of the two scan machines, the scan result path, the host's callback types, and the end
// that both machines share.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "engine/scan_outcome.h"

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
// How a wired scan reaches the bus: the gateway's analyzer mode over UDP, or straight
// through a serial M-Bus master or a transparent TCP converter.
enum TSelectHard { shEthernet, shSerial, shTcp };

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
    // After the worker has ended (the library's end): a scan it left in the middle is ended
    // here, its outcome published and its scan result file written, without waiting for the
    // gateway any more. Nothing when no scan was started or it has ended already.
    virtual void End_Left_Scan() noexcept = 0;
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
// In_Scan returning 0 waits for the file before it clears the list. The scan's end is
// published before FInScan is cleared and the file's fate before the outcome's lock is let
// go (scan_outcome.h). A file that cannot be written ends nothing but this write: the
// outcome says why.
template <class List, class Writer>
void Finish_Scan(TScanFlags &flags, List &list, const TResultPath &result_path, TScanOutcome &outcome, TScanEnd end,
                 Writer write) {
    std::lock_guard<std::mutex> lock(list.Lock);
    const std::string path = result_path.Get();
    std::lock_guard<std::mutex> outcome_lock(outcome.Lock());
    TScanEnd &published = outcome.End_Locked();
    end.Records = static_cast<int32_t>(list.Items.size());
    end.File = path.empty() ? TFileState::None : TFileState::Pending;
    outcome.Publish_Locked(std::move(end));
    flags.FInScan = false;
    if (path.empty()) return;
    try {
        write(list, path);
        published.File = TFileState::Written;
    } catch (const std::bad_alloc &) {
        published.File = TFileState::Not_Written;
        published.File_Error = "out of memory while the file was built";
    } catch (const std::exception &e) {
        published.File = TFileState::Not_Written;
        try {
            published.File_Error = e.what();
        } catch (...) {
        }
    } catch (...) {
        published.File = TFileState::Not_Written;
    }
}

// A scan closed at once, without its closing exchanges (a failure inside them): the end is
// published as Finish_Scan would, the file is not written.
inline void Publish_Closed_At_Once(TScanOutcome &outcome, TScanEnd end) noexcept {
    try {
        std::lock_guard<std::mutex> outcome_lock(outcome.Lock());
        TScanEnd &published = outcome.End_Locked();
        const bool asked = published.File != TFileState::None;
        outcome.Publish_Locked(std::move(end));
        published.File = asked ? TFileState::Not_Written : TFileState::None;
        if (asked) published.File_Error = "the scan ended on an internal failure before the file was written";
    } catch (...) {
    }
}

}  // namespace korvex::engine
