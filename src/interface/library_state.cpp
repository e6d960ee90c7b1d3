#include "interface/library_state.h"

#include "interface/host_arguments.h"

#include "engine/scan_machine.h"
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
        std::shared_ptr<TMBusScanDecode> engine;
        {
            std::lock_guard lock(engine_lock_);
            engine.swap(live_);
        }
        if (engine) {
            engine->Abort_Scan();
            engine->Request_Exit();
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
    if (Engine()) return 2;
    auto engine = std::make_shared<TMBusScanDecode>(Lists);
    // The worker thread is fully set up (socket, defaults) when this returns, so a start
    // right after Init_Scan never meets a half-built engine.
    if (!engine->Start_Thread()) return 0;
    Clear_Wired_List();
    Clear_Wireless_List();
    Set_Last_Wired(TLastWiredOptions{});
    Last_Scan_Wireless = false;
    std::lock_guard lock(engine_lock_);
    live_ = std::move(engine);
    return 1;
}

int32_t TLibraryState::DeInit() {
    // From inside a host callback the worker (or the receive thread) would wait for itself.
    if (engine::Inside_Host_Callback()) return 0;
    std::lock_guard lifecycle(lifecycle_lock_);
    std::shared_ptr<TMBusScanDecode> engine;
    {
        // Withdrawn first, in one step with the starts: a start either ran to its end before
        // (its scan is ended below like any other) or sees no engine and returns 2. The lock
        // is not held while the worker is waited for: a host callback may call a start.
        std::lock_guard start(Start_Lock);
        std::lock_guard lock(engine_lock_);
        engine.swap(live_);
    }
    if (!engine) return 0;
    platform::IClock &clock = platform::System_Clock();

    // A running scan gets 100 ms to wind down; the gateway's mode is switched back only if
    // that exchange completes within them.
    engine->Abort_Scan();
    clock.Sleep(100);
    engine->Request_Exit();

    // The worker is joined, a scan it left is ended with its file, and the link is closed
    // here, on this thread; the memory goes with the last reference, which an export still
    // running may hold a little longer.
    engine->Shut_Down();
    engine.reset();
    Clear_Wired_List();
    Clear_Wireless_List();
    return 1;
}

std::shared_ptr<TMBusScanDecode> Engine_For_Start(TLibraryState &lib, int32_t &refusal) {
    auto engine = lib.Engine();
    if (!engine) {
        refusal = 2;
    } else if (engine->In_Scan()) {
        refusal = 3;
        engine.reset();
    }
    return engine;
}

void Use_Result_File(TLibraryState &lib, TMBusScanDecode &engine, const std::string &path) {
    Prepare_Directory(path);
    std::lock_guard lock(lib.Save_Path_Lock);
    engine.Set_SaveXMLFile(path);
}

}  // namespace korvex::iface
