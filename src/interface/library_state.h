// The state that every export shares, one set per loaded library: the engine, the two
// slave lists and the options of the last wired start.
//
// Lifetime: the engine is shared. Every export that uses it takes its own reference for
// the length of the call (Engine()), so an engine is freed only when DeInit_Scan has let
// go of it and no export is still inside it. DeInit_Scan stops the worker and closes the
// link itself, so it returns as promptly during a scan as before, whatever another host
// thread is still doing; the lists belong to this state, not to the engine, so that a
// file writer that outlives the engine's withdrawal still reads live lists.
//
// Locks (in the order of scanner/scan_engine.h): Lifecycle_Lock serialises Init_Scan and
// DeInit_Scan; Start_Lock makes "no scan runs" and the start of the scan one step, and
// DeInit_Scan takes it (after Lifecycle_Lock) only to withdraw the engine, so that no start
// runs on an engine that is being taken down;
// Save_Path_Lock covers every host write of the scan result path. The engine pointer has a
// lock of its own, held only to copy or swap it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "decode/slave_lists.h"
#include "scanner/scan_engine.h"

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

    // The engine for the length of one export's call, or none.
    std::shared_ptr<TMBusScanDecode> Engine() const {
        std::lock_guard lock(engine_lock_);
        return live_;
    }

    // Init_Scan and DeInit_Scan: the result codes of the exports. DeInit_Scan from inside a
    // host callback is refused with 0: it would wait for the very thread it runs on.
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
    mutable std::mutex engine_lock_;
    std::shared_ptr<TMBusScanDecode> live_;
};

TLibraryState &Library();

// The engine a scan may start on, for a caller holding Start_Lock: none, with the start's
// code in refusal (2 no engine, 3 a scan runs), before any folder is made or list cleared.
std::shared_ptr<TMBusScanDecode> Engine_For_Start(TLibraryState &lib, int32_t &refusal);
// A start's result file: its folder made (one that cannot be made is reported by the
// writer at the end of the scan) and its path handed to the engine.
void Use_Result_File(TLibraryState &lib, TMBusScanDecode &engine, const std::string &path);

// Runs an export's body so that nothing thrown inside crosses to the host.
template <typename Result, typename Body>
Result Guarded(Result on_failure, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return on_failure;
    }
}

// The frame of both scan starts: guarded, under Start_Lock, 2 without an engine and 3
// while a scan runs; else start(lib, engine) does the kind's part and gives the code.
template <typename Start>
int32_t Guarded_Start(Start &&start) noexcept {
    return Guarded<int32_t>(2, [&]() -> int32_t {
        TLibraryState &lib = Library();
        std::lock_guard lock(lib.Start_Lock);
        int32_t refusal = 0;
        const auto engine = Engine_For_Start(lib, refusal);
        if (!engine) return refusal;
        return start(lib, *engine);
    });
}

}  // namespace korvex::iface
