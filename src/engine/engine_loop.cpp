#include "engine/engine_loop.h"

#include <utility>

namespace korvex::engine {

bool TEngineLoop::Start_Thread(std::function<bool()> setup, std::function<void()> at_end) {
    if (worker_.joinable()) return false;
    // The run event has no name: one engine per loaded library, and nobody else waits on it.
    Event_Run.Reset();
    FExit = false;
    std::promise<bool> setup_done;
    std::future<bool> ready = setup_done.get_future();
    try {
        worker_ = std::thread([this, &setup_done, setup = std::move(setup), at_end = std::move(at_end)]() mutable {
            const platform::ComScope com;  // the XML writers on this thread use a COM-based DOM on Windows
            bool ok = false;
            try {
                ok = setup();
            } catch (...) {
                ok = false;
            }
            setup_done.set_value(ok);  // `setup_done` is not touched after this
            if (ok) {
                try {
                    while (true) {
                        const bool stepped = Run_Pass();
                        clock_.Sleep(stepped ? Pass_Sleep_Ms : Idle_Sleep_Ms);
                        Event_Run.Wait();
                        if (FExit) break;
                    }
                } catch (...) {
                    // Only the clock or the event could fail here; the thread ends, never by an exception.
                }
            }
            try {
                if (at_end) at_end();
            } catch (...) {
            }
        });
    } catch (...) {
        return false;
    }
    const bool ok = ready.get();
    if (!ok) worker_.join();  // a thread whose set-up failed has already ended
    return ok;
}

void TEngineLoop::Request_Exit() {
    flags_.FInScan = false;
    FExit = true;
    Event_Run.Set();
}

void TEngineLoop::Stop_Thread() {
    if (!worker_.joinable()) return;
    Request_Exit();
    worker_.join();
}

bool TEngineLoop::Run_Pass() {
    if (!flags_.FInScan) return false;
    IScanMachine *machine = active_;
    if (machine == nullptr) return false;
    try {
        machine->Step();
    } catch (...) {
        machine->Step_Failed();
    }
    return true;
}

}  // namespace korvex::engine
