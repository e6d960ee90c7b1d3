// TEngineLoop: the worker thread. It runs one step of the active scan machine per pass,
// sleeping 40 ms after a step and 10 ms when idle, and blocks on its run event until the
// first start. It owns which machine is active; the machines own their state.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "engine/scan_machine.h"
#include "platform/platform.h"

namespace korvex::engine {

constexpr uint32_t Pass_Sleep_Ms = 40;  // after a step
constexpr uint32_t Idle_Sleep_Ms = 10;  // when no scan runs

class TEngineLoop {
public:
    TEngineLoop(platform::IClock &clock, TScanFlags &flags) : clock_(clock), flags_(flags) {}
    ~TEngineLoop() { Stop_Thread(); }
    TEngineLoop(const TEngineLoop &) = delete;
    TEngineLoop &operator=(const TEngineLoop &) = delete;

    // Starts the worker and returns once `setup` has run on it: false when it failed (the
    // thread has then ended). `at_end` runs on the worker when it leaves the loop.
    bool Start_Thread(std::function<bool()> setup, std::function<void()> at_end);
    // Clears FInScan, sets the exit request and the event, and joins the worker.
    void Stop_Thread();
    // The exit request and the event, without waiting.
    void Request_Exit();
    bool Exit_Requested() const { return FExit; }
    bool Running() const { return worker_.joinable(); }
    bool On_Worker_Thread() const { return worker_.joinable() && std::this_thread::get_id() == worker_.get_id(); }

    // Which machine the next passes run; set only while no scan runs.
    void Set_Active(IScanMachine *machine) { active_ = machine; }
    IScanMachine *Active() const { return active_; }

    void Wake() { Event_Run.Set(); }
    platform::ManualResetEvent &Run_Event() { return Event_Run; }

    // One pass without its sleep and wait: a step when a scan runs; true when one ran.
    bool Run_Pass();

private:
    void Execute(std::function<bool()> setup, std::function<void()> at_end);

    platform::IClock &clock_;
    TScanFlags &flags_;
    std::atomic<IScanMachine *> active_{nullptr};
    std::atomic<bool> FExit{false};
    platform::ManualResetEvent Event_Run;
    std::thread worker_;
};

}  // namespace korvex::engine
