// The worker thread: set up before Start_Thread returns, one idle pass before the first
// start, a whole scan driven by the loop, and the DeInit_Scan shutdown in the middle of a
// scan. The fakes here are thread-safe: the loop, the receive path and the test thread all
// touch them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/fake_environment.h"

namespace korvex::testing {
namespace {

using namespace std::chrono_literals;
const std::string Gateway = "192.168.1.50";

// A clock whose sleeps return at once and move the time on: the loop runs at full speed.
class InstantClock final : public platform::IClock {
public:
    std::atomic<uint32_t> now{100000};
    std::atomic<int> sleeps{0};
    std::atomic<uint64_t> slept{0};
    std::atomic<int> pass_sleeps{0};  // of 40 ms, after a step
    uint32_t Tick() override { return now; }
    void Sleep(uint32_t ms) override {
        now += ms;
        slept += ms;
        if (ms == 40) ++pass_sleeps;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++sleeps;
        }
        changed.notify_all();
    }
    // Waits (at most 10 s) until at least n sleeps happened.
    bool Wait_For_Sleeps(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return sleeps >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
};

// What a socket did, kept beyond the socket's life.
struct SocketLog {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> sent;
    std::atomic<bool> active{false};
    std::atomic<bool> freed{false};
    std::atomic<bool> inactive_when_freed{false};
    size_t Sent() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent.size();
    }
};

// Answers like a gateway whose bus has no slave at all: it confirms both analyzer-mode
// commands and says nothing to M-Bus frames. Answers arrive on the sending thread, before
// Send_To returns, as a fast receive thread would deliver them.
class ThreadSocket final : public platform::IUdpSocket {
public:
    explicit ThreadSocket(std::shared_ptr<SocketLog> log, bool answers) : log_(std::move(log)), answers_(answers) {}
    ~ThreadSocket() override {
        log_->inactive_when_freed = !log_->active;
        log_->freed = true;
    }
    void Set_Receive_Handler(platform::ReceiveHandler h) override { handler_ = std::move(h); }
    void Clear_Bindings() override {}
    void Add_Binding(uint16_t) override {}
    std::vector<uint16_t> Bindings() const override { return {0}; }
    bool Active() const override { return log_->active; }
    bool Set_Active(bool on, const std::string &) override {
        log_->active = on;
        return true;
    }
    bool Send_To(const std::string &, uint16_t port, const uint8_t *data, size_t length) override {
        const std::string text(data, data + length);
        {
            std::lock_guard<std::mutex> lock(log_->mutex);
            log_->sent.emplace_back(data, data + length);
        }
        if (!answers_) return true;
        std::string answer;
        if (text == "Korvex_Enable_Analyzer_Mode") answer = "\n\rAnalyzer_Mode Enabled!\n\r";
        if (text == "Korvex_Disable_Analyzer_Mode") answer = "\n\rAnalyzer_Mode Disabled!\n\r";
        if (!answer.empty() && handler_)
            handler_(reinterpret_cast<const uint8_t *>(answer.data()), answer.size(), Gateway, port);
        return true;
    }

private:
    std::shared_ptr<SocketLog> log_;
    bool answers_;
    platform::ReceiveHandler handler_;
};

TEngineEnvironment Environment(platform::IClock *clock, std::shared_ptr<SocketLog> log, bool answers) {
    TEngineEnvironment env;
    env.Clock = clock;
    env.Make_Socket = [log, answers](size_t) { return std::make_unique<ThreadSocket>(log, answers); };
    env.Resolve = [](const std::string &) { return Gateway; };
    return env;
}

std::atomic<int> g_ends{0};
std::atomic<int> g_addresses{0};
void Count_Reports(int32_t event, int32_t, int32_t, int32_t) {
    if (event == 2) ++g_addresses;
    if (event == 3) ++g_ends;
}

TEST(EngineThread, IsFullySetUpWhenStartThreadReturns) {
    TSlaveLists lists;
    InstantClock clock;
    auto log = std::make_shared<SocketLog>();
    {
        TMBusScanDecode e(lists, Environment(&clock, log, true));
        e.Flags().FResult = 7;  // Setup puts it back
        ASSERT_TRUE(e.Start_Thread());
        EXPECT_EQ(e.Result(), -1);
        EXPECT_FALSE(log->active);
        // A start right away finds everything in place.
        ASSERT_TRUE(e.Start_Scan(wired::TWiredOptions{}, Gateway));
        EXPECT_TRUE(log->active);
        EXPECT_FALSE(e.Start_Thread()) << "one thread per engine";
    }
    EXPECT_TRUE(log->freed);
    EXPECT_TRUE(log->inactive_when_freed) << "the thread end deactivates the socket before freeing it";
}

TEST(EngineThread, StartThreadFailsWithoutASocket) {
    TSlaveLists lists;
    InstantClock clock;
    TEngineEnvironment env;
    env.Clock = &clock;
    env.Make_Socket = [](size_t) { return std::unique_ptr<platform::IUdpSocket>(); };
    TMBusScanDecode e(lists, env);
    EXPECT_FALSE(e.Start_Thread());
}

TEST(EngineThread, MakesOneIdlePassThenWaitsForTheFirstStart) {
    TSlaveLists lists;
    InstantClock clock;
    auto log = std::make_shared<SocketLog>();
    TMBusScanDecode e(lists, Environment(&clock, log, true));
    ASSERT_TRUE(e.Start_Thread());
    ASSERT_TRUE(clock.Wait_For_Sleeps(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(clock.sleeps, 1) << "blocked on the run event";
    EXPECT_EQ(clock.slept, 10u);
    // From the first signal on it keeps polling, also while idle.
    e.Wake();
    EXPECT_TRUE(clock.Wait_For_Sleeps(20));
}

TEST(EngineThread, RunsAWholeScanAndSleeps40MsAfterEachStep) {
    TSlaveLists lists;
    InstantClock clock;
    auto log = std::make_shared<SocketLog>();
    g_ends = 0;
    g_addresses = 0;
    TMBusScanDecode e(lists, Environment(&clock, log, true));
    ASSERT_TRUE(e.Start_Thread());
    ASSERT_TRUE(clock.Wait_For_Sleeps(1));
    const uint64_t before = clock.slept;
    wired::TWiredOptions options;
    options.Cut_After = 3;
    options.Update_Slave_List = &Count_Reports;
    ASSERT_TRUE(e.Start_Scan(options, Gateway));
    e.Wake();
    for (int i = 0; i < 2000 && e.In_Scan(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(e.In_Scan()) << "the scan did not end";
    EXPECT_EQ(g_addresses, 251);
    EXPECT_EQ(g_ends, 1);
    EXPECT_EQ(e.Result(), 1);
    EXPECT_FALSE(log->active);
    // Per empty address: the 500 ms pause and 3 passes of 40 ms at least.
    EXPECT_GE(clock.slept - before, 251u * (500 + 3 * 40));
    EXPECT_GE(clock.pass_sleeps, 3 * 251);
}

TEST(EngineThread, DeInitDuringAScanEndsPromptly) {
    TSlaveLists lists;
    auto log = std::make_shared<SocketLog>();
    // The real clock; a gateway that never answers.
    auto e = std::make_unique<TMBusScanDecode>(lists, Environment(&platform::System_Clock(), log, false));
    ASSERT_TRUE(e->Start_Thread());
    wired::TWiredOptions options;
    options.Baudrate = 300;
    options.Cut_After = 3;
    options.Add_TimeOut = Remote_TimeOut_Ms;  // a remote gateway
    ASSERT_TRUE(e->Start_Scan(options, Gateway));
    e->Wake();
    for (int i = 0; i < 400 && log->Sent() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(log->Sent(), 1u);  // the enable command; its answer would take 11 s

    const auto begin = std::chrono::steady_clock::now();
    e->Abort_Scan();
    std::this_thread::sleep_for(100ms);
    e->Request_Exit();  // FInScan cleared, the event set, the exit requested
    std::this_thread::sleep_for(50ms);
    e.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(log->freed);
    EXPECT_TRUE(log->inactive_when_freed);
    // Whatever went out after the abort began the closing states; on a loaded machine the
    // 100 ms may end before the disable command is sent.
    std::lock_guard<std::mutex> lock(log->mutex);
    for (size_t i = 1; i < log->sent.size(); ++i)
        EXPECT_EQ(std::string(log->sent[i].begin(), log->sent[i].end()), "Korvex_Disable_Analyzer_Mode");
}

TEST(EngineThread, DestroyingAnIdleEngineEndsTheThread) {
    TSlaveLists lists;
    InstantClock clock;
    auto log = std::make_shared<SocketLog>();
    {
        TMBusScanDecode e(lists, Environment(&clock, log, true));
        ASSERT_TRUE(e.Start_Thread());
        ASSERT_TRUE(clock.Wait_For_Sleeps(1));
    }  // blocked on the run event: the destructor signals it
    EXPECT_TRUE(log->freed);
}

}  // namespace
}  // namespace korvex::testing
