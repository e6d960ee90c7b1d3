// Reception with its three threads at once: the worker steps the state machine, the receive
// thread delivers telegrams and module answers, a host thread hands in keys, and the host's
// callback itself hands in keys too. Nothing may deadlock, and once a stop has begun the end
// phase no key can pull the machine out of it. Run under ThreadSanitizer with the area.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include "telegram_support.h"
#include "wireless_rig.h"

namespace korvex::wireless_test {
namespace {

// Answers the worker asked for, handed to the receive thread.
struct AnswerQueue {
    std::mutex lock;
    std::deque<Bytes> answers;
    void Push(Bytes b) {
        std::lock_guard<std::mutex> g(lock);
        answers.push_back(std::move(b));
    }
    bool Pop(Bytes &b) {
        std::lock_guard<std::mutex> g(lock);
        if (answers.empty()) return false;
        b = std::move(answers.front());
        answers.pop_front();
        return true;
    }
};

korvex::testing::TWirelessRig *Callback_Engine = nullptr;
std::atomic<int> Callback_Keys{0};

void KORVEX_HOST_CALL Key_From_Callback(int32_t index) {
    const uint8_t key[16] = {0x42};
    if (Callback_Engine->Insert_Wireless_Key(index, key)) ++Callback_Keys;
}

// One reception with the three threads; returns whether the machine ever left the end phase
// after the stop had taken it there.
struct RoundResult {
    bool ended = false;
    bool left_end_phase = false;
    size_t meters = 0;
};

RoundResult Run_Round(int stop_after_keys) {
    Rig rig(5, 1, false, &Key_From_Callback);
    korvex::testing::TWirelessRig &e = rig.e;
    Callback_Engine = &e;
    rig.Telit_To_Reception();

    AnswerQueue queue;
    std::atomic<bool> done{false};
    std::atomic<bool> stop_requested{false};

    std::thread receiver([&] {
        uint32_t meter = 0;
        Bytes answer;
        while (!done) {
            if (queue.Pop(answer)) rig.fe.socket->Deliver(answer, Gateway_Ip);
            // Mostly during reception; one that comes in during a dialogue fails it, as it would.
            if (!rig.Receiving()) continue;
            Bytes t = Telit_Datagram(With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100"))));
            t[4] = static_cast<uint8_t>(meter++ % 20);  // twenty meters, over and over
            rig.fe.socket->Deliver(t, Gateway_Ip);
            std::this_thread::yield();
        }
    });
    std::thread host([&] {
        const uint8_t key[16] = {0x17};
        for (int i = 0; !done; ++i) {
            e.Insert_Wireless_Key(i % 25, key);
            if (i == stop_after_keys) {
                e.Stop_Scan();
                stop_requested = true;
            }
            std::this_thread::yield();
        }
    });

    // The worker: one step per pass; each command it sends is answered on the receive thread.
    RoundResult r;
    bool in_end_phase = false;
    for (int pass = 0; pass < 200000 && e.In_Scan(); ++pass) {
        const size_t before = rig.Sent_Count();
        rig.w.Step();
        rig.fe.clock.Advance(40);
        const int32_t state = rig.State();
        if (in_end_phase && state < wireless::End) r.left_end_phase = true;
        if (stop_requested && state >= wireless::End) in_end_phase = true;
        if (rig.Sent_Count() > before) {
            const std::string sent = rig.Last_Sent().Text();
            queue.Push(sent == "Korvex_Disable_Configuration_Mode" ? B("\n\rConfiguration_Mode Disabled!\n\r") : Ok);
        }
        std::this_thread::yield();
    }
    done = true;
    receiver.join();
    host.join();
    r.ended = !e.In_Scan() && rig.State() == wireless::Done;
    std::lock_guard<std::mutex> lock(rig.fe.lists.Wireless.Lock);
    r.meters = rig.fe.lists.Wireless.Items.size();
    return r;
}

TEST(ReceptionThreads, KeysFromHostAndCallbackDuringReceptionNeverDeadlockNorLeaveTheEndPhase) {
    Callback_Keys = 0;
    for (int round = 0; round < 40; ++round) {
        const RoundResult r = Run_Round(200 + 100 * round);
        EXPECT_TRUE(r.ended) << "round " << round;
        EXPECT_FALSE(r.left_end_phase) << "round " << round;
        EXPECT_LE(r.meters, 20u);
    }
    EXPECT_GT(Callback_Keys.load(), 0) << "no key was ever accepted from inside the callback";
}

}  // namespace
}  // namespace korvex::wireless_test
