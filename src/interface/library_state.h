// The state that every export shares, one set per loaded library: the engine, the two
// slave lists and the options of the last wired start.
//
// Locking:
//  - each list's own lock is held for appends, clears and every read of the list or its
//    records, and never while a host callback runs (the engine calls them after releasing);
//  - Lifecycle_Lock serialises Init_Scan and DeInit_Scan;
//  - Save_Path_Lock covers every host write of the engine's scan result path: two host
//    threads saving or starting at once never change it under each other;
//  - Start_Lock makes "no scan runs" and the start of the scan one step, so that two host
//    threads starting at once cannot both pass the in-scan test;
//  - the engine pointer that the other exports use is atomic: DeInit_Scan withdraws it
//    before destroying the engine, so a callback still running on the engine's threads
//    sees "no engine" rather than an engine being torn down.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/engine.h"
#include "engine/slave_lists.h"

namespace korvex::iface {

struct TLastWiredOptions {
    int32_t Scan_Type = 0;  // 0 primary address scan, 1 secondary address search
    bool SND_NKE = false;
    bool Reset_App = false;
    int32_t Cut_After = 3;
};

class TLibraryState {
public:
    TLibraryState();
    TLibraryState(const TLibraryState &) = delete;
    TLibraryState &operator=(const TLibraryState &) = delete;
    ~TLibraryState();

    // Declared before the engine so that the engine, whose threads use the lists, goes first.
    TSlaveLists Lists;

    TMBusScanDecode *Engine() const { return live_.load(std::memory_order_acquire); }

    // Init_Scan and DeInit_Scan: the result codes of the exports.
    int32_t Init();
    int32_t DeInit();

    TLastWiredOptions Last_Wired() const;
    void Set_Last_Wired(const TLastWiredOptions &options);

    // True when the most recently started scan is a wireless one.
    std::atomic<bool> Last_Scan_Wireless{false};

    std::mutex Start_Lock;
    // Held while a host thread sets the engine's scan result path (and, for a wireless
    // save on demand, while it writes the file to it). Taken after Start_Lock.
    std::mutex Save_Path_Lock;

    void Clear_Wired_List();
    void Clear_Wireless_List();

private:
    mutable std::mutex options_lock_;
    TLastWiredOptions last_wired_;
    std::mutex lifecycle_lock_;
    std::unique_ptr<TMBusScanDecode> owned_;
    std::atomic<TMBusScanDecode *> live_{nullptr};
};

TLibraryState &Library();

// Runs an export's body so that nothing thrown inside crosses to the host.
template <typename Result, typename Body>
Result Guarded(Result on_failure, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return on_failure;
    }
}

}  // namespace korvex::iface
