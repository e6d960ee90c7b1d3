#include "interface/library_state.h"

#include "platform/platform.h"

namespace korvex::iface {

TLibraryState &Library() {
    static TLibraryState state;
    return state;
}

TLibraryState::TLibraryState() {
    // The engine's thread sleeps on the system clock. Made before this state, the clock is
    // destroyed after it: a host that exits without DeInit_Scan has the thread ended by the
    // destructor below while the clock still exists.
    platform::System_Clock();
}

TLibraryState::~TLibraryState() {
    // A host that unloads the library without DeInit_Scan: end the engine's thread before
    // the lists it uses go away.
    try {
        if (owned_) {
            owned_->FAbortScan = true;
            owned_->FInScan = false;
            owned_->FExit = true;
            owned_->Event_Run.Set();
            live_ = nullptr;
            owned_.reset();
        }
    } catch (...) {
    }
}

TLastWiredOptions TLibraryState::Last_Wired() const {
    std::lock_guard lock(options_lock_);
    return last_wired_;
}

void TLibraryState::Set_Last_Wired(const TLastWiredOptions &options) {
    std::lock_guard lock(options_lock_);
    last_wired_ = options;
}

void TLibraryState::Clear_Wired_List() {
    std::lock_guard lock(Lists.Wired.Lock);
    Lists.Wired.Clear();
}

void TLibraryState::Clear_Wireless_List() {
    std::lock_guard lock(Lists.Wireless.Lock);
    Lists.Wireless.Clear();
}

int32_t TLibraryState::Init() {
    std::lock_guard lifecycle(lifecycle_lock_);
    if (owned_) return 2;
    auto engine = std::make_unique<TMBusScanDecode>(Lists);
    // The worker thread is fully set up (event, socket, defaults) when this returns, so a
    // start right after Init_Scan never meets a half-built engine.
    if (!engine->Start_Thread()) return 0;
    Clear_Wired_List();
    Clear_Wireless_List();
    Set_Last_Wired(TLastWiredOptions{});
    Last_Scan_Wireless = false;
    owned_ = std::move(engine);
    live_.store(owned_.get(), std::memory_order_release);
    return 1;
}

int32_t TLibraryState::DeInit() {
    std::lock_guard lifecycle(lifecycle_lock_);
    TMBusScanDecode *engine = owned_.get();
    if (engine == nullptr) return 0;
    platform::IClock &clock = platform::System_Clock();

    // A running scan gets 100 ms to wind down; the gateway's mode is switched back only if
    // that exchange completes within them.
    engine->Abort_Scan();
    clock.Sleep(100);
    engine->FInScan = false;
    engine->Event_Run.Set();
    engine->FExit = true;
    clock.Sleep(50);

    // The destructor waits until the worker thread has left its loop and closed the link.
    live_.store(nullptr, std::memory_order_release);
    owned_.reset();
    Clear_Wired_List();
    Clear_Wireless_List();
    return 1;
}

}  // namespace korvex::iface
