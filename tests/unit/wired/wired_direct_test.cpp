// The wired scan over a serial master or a TCP converter, stepped by hand: no analyzer
// mode at either end, the requests written to the byte stream, the answers cut from it,
// and a device that cannot be opened or goes away ending the scan with its cause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "wired_test_support.h"

namespace korvex::testing {
namespace {

// Read by the stream's reader thread while the test moves it.
class SharedClock final : public platform::IClock {
public:
    // Atomic because two threads use it without a common lock. Fake time moves when a test sets it
    // or something sleeps on it, not by itself.
    std::atomic<uint32_t> now{100000};
    uint32_t Tick() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }
};

// The far end of the stream, shared by the test and the reader thread. Its methods take m for each
// access, and those that add bytes or cut the line wake a waiting Read.
struct StreamLine {
    std::mutex m;
    std::condition_variable cv;
    std::deque<uint8_t> input;
    std::vector<Bytes> written;
    bool lost = false;
    size_t Written() {
        std::lock_guard<std::mutex> lock(m);
        return written.size();
    }
    Bytes Last_Written() {
        std::lock_guard<std::mutex> lock(m);
        // Returns a copy made under the lock, since a later write may move the vector's elements.
        // With nothing written it returns an empty frame.
        return written.empty() ? Bytes{} : written.back();
    }
    void Put(const Bytes &bytes) {
        std::lock_guard<std::mutex> lock(m);
        input.insert(input.end(), bytes.begin(), bytes.end());
        cv.notify_all();
    }
    void Lose() {
        std::lock_guard<std::mutex> lock(m);
        lost = true;
        cv.notify_all();
    }
    bool Drained() {
        std::lock_guard<std::mutex> lock(m);
        return input.empty();
    }
};

class FakeStream final : public platform::IByteStream {
public:
    // Shares ownership of the line, so the test can still look at it after the engine has closed
    // and destroyed the stream.
    explicit FakeStream(std::shared_ptr<StreamLine> line) : line_(std::move(line)) {}
    long Read(uint8_t *buffer, size_t size, uint32_t timeout_ms) override {
        std::unique_lock<std::mutex> lock(line_->m);
        // The real wait is capped at 20 ms: a time-out of 1000 returns after 20 with 0 bytes. The
        // caller can then look at the fake clock again, which the test moves.
        line_->cv.wait_for(lock, std::chrono::milliseconds(std::min<uint32_t>(timeout_ms, 20)),
                           [&] { return !line_->input.empty() || line_->lost; });
        // A loss comes before waiting input, so bytes that were not yet read are dropped with the
        // connection.
        if (line_->lost) return Stream_Lost;
        size_t n = 0;
        // Hands out at most size bytes and leaves the rest queued for the next call.
        while (n < size && !line_->input.empty()) {
            buffer[n++] = line_->input.front();
            line_->input.pop_front();
        }
        return static_cast<long>(n);
    }
    bool Write(const uint8_t *data, size_t length) override {
        std::lock_guard<std::mutex> lock(line_->m);
        // The bytes are recorded even on a lost line, where the call then reports failure.
        line_->written.emplace_back(data, data + length);
        return !line_->lost;
    }
    void Discard_Input() override {}

private:
    std::shared_ptr<StreamLine> line_;
};

// Waits in real time for something the reader thread does, and gives up with false after 20
// seconds. It cannot use the fake clock, which stands still while nobody moves it.
bool Eventually(const std::function<bool()> &cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class WiredDirect : public ::testing::Test {
protected:
    TSlaveLists lists;
    SharedClock clock;
    FakeSocket *socket = nullptr;
    std::shared_ptr<StreamLine> line = std::make_shared<StreamLine>();
    platform::TStreamOpen open_result = platform::TStreamOpen::Ok;
    link::TStreamTarget opened;
    std::unique_ptr<TWiredRig> engine;

    void SetUp() override {
        Reports().clear();
        link::TLinkEnvironment env = Fake_Link_Environment(clock, socket, "192.168.1.50");
        // Stands in for opening a device. It notes the target it was asked for and then follows
        // open_result, so a test sets that before the step that opens. A failure gives a null
        // stream and a detail text.
        env.Open_Stream = [this](const link::TStreamTarget &target, platform::TStreamOpen &result,
                                 std::string &detail) -> std::unique_ptr<platform::IByteStream> {
            opened = target;
            result = open_result;
            if (result != platform::TStreamOpen::Ok) {
                detail = "the system's words";
                return nullptr;
            }
            return std::make_unique<FakeStream>(line);
        };
        engine = std::make_unique<TWiredRig>(lists, std::move(env));
        engine->Setup();
    }
    // Ends the engine, and with it the stream's reader, while the clock, the lists and the line
    // still exist.
    void TearDown() override { engine.reset(); }

    // Builds a target that fits the hardware: an address with port 10001 for TCP, a device name
    // with port 0 otherwise.
    void Start(TSelectHard hard, TScanType type = saPrimaryAddress) {
        ScanOptions o;
        o.type = type;
        wired::TWiredOptions w = Wired_Options(o);
        w.Select_Hardware = hard;
        link::TStreamTarget t;
        t.Kind = hard == shTcp ? link::TStreamTarget::TKind::Tcp : link::TStreamTarget::TKind::Serial;
        t.Name = hard == shTcp ? "127.0.0.1" : "/dev/ttyUSB0";
        t.Port = hard == shTcp ? 10001 : 0;
        ASSERT_TRUE(engine->Start_Scan(w, t.Name, &t));
    }
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) engine->Wired().Step();
    }
    wired::TWiredState State() { return engine->Wired().State(); }
    void Expire() {
        // One millisecond past the time-out, since a wait ends only when more than that time has
        // gone by.
        clock.now = engine->Link().Start_Send() + static_cast<uint32_t>(engine->Link().TimeOut_Calc()) + 1;
    }
    // The bus answers: the reader takes the bytes, the line stays silent past the gap, and
    // the answer is in the buffer.
    void Answer(const Bytes &bytes) {
        // The order matters. The reader must have taken the bytes before the clock jumps, because
        // the silence after the last byte is what ends an answer. The short real pause lets it
        // finish handling them at the old time.
        line->Put(bytes);
        ASSERT_TRUE(Eventually([&] { return line->Drained(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        clock.now += 1000;
        ASSERT_TRUE(Eventually([&] { return engine->Link().Answer_Arrived(); }));
    }
    engine::TScanEnd Outcome() { return engine->Wired_Outcome().Snapshot(); }
};

TEST_F(WiredDirect, APrimaryScanOpensTheDeviceAndNeverTalksToAGateway) {
    Start(shSerial);
    Step();  // 0: the device is opened, no analyzer mode
    EXPECT_EQ(opened.Name, "/dev/ttyUSB0");
    EXPECT_EQ(State(), wired::Primary_Begin);
    EXPECT_EQ(line->Written(), 0u);
    Step();  // 2: the begin report and the broadcast SND_NKE, on the stream
    EXPECT_EQ(line->Last_Written(), (Bytes{0x10, 0x40, 0xFF, 0x3F, 0x16}));
    Expire();
    Step();  // 3
    Step();  // 4: address 0
    Step();  // 9: REQ_UD2
    // The first request to address 0 has the FCB set, so the checksum is 0x7B + 0x00.
    EXPECT_EQ(line->Last_Written(), (Bytes{0x10, 0x7B, 0x00, 0x7B, 0x16}));
    const Bytes rsp = Rsp_Ud(0, 0x12345678, Volume_Record(4711));
    Answer(rsp);
    Step();  // 10: read, the address reported
    // One telegram was enough, as this record block does not announce more.
    ASSERT_EQ(lists.Wired.Items.size(), 1u);
    EXPECT_EQ(lists.Wired.Items[0]->Secondary_Addresss, "12345678");
    engine->Stop_Scan();
    Step();  // 4: the stop
    ASSERT_EQ(State(), wired::Close);
    Step();  // 200: straight to the end, no disable command
    EXPECT_EQ(State(), wired::Done);
    Step();  // 203
    EXPECT_FALSE(engine->In_Scan());
    ASSERT_NE(socket, nullptr);
    EXPECT_TRUE(socket->sent.empty()) << "no datagram at all";
    EXPECT_EQ(Reports().back(), (Report{wired::Ev_End, 0, 0, wired::Kind_Primary}));
    const engine::TScanEnd end = Outcome();
    EXPECT_EQ(end.Ended, engine::TEnded::Stopped);
    // No analyzer mode was switched on, so there is nothing to restore and the attempt count stays
    // 0.
    EXPECT_EQ(end.Restore, engine::TRestore::Not_Tried);
    EXPECT_EQ(end.Restore_Attempts, 0);
    EXPECT_EQ(end.Link_Sent, 2u);  // the broadcast and the read
    EXPECT_EQ(end.Link_Taken, 1u);
}

TEST_F(WiredDirect, ASecondarySearchCountsGarbledAcknowledgementsAsACollision) {
    Start(shTcp, saSecondaryAddress);
    Step();  // 0
    EXPECT_EQ(opened.Kind, link::TStreamTarget::TKind::Tcp);
    EXPECT_EQ(opened.Port, 10001);
    ASSERT_EQ(State(), wired::Secondary_Begin);
    Step();  // 100
    Step();  // 105: broadcast SND_NKE
    Expire();
    Step(3);  // 106, 107, 108: the first selection, digit 0
    ASSERT_EQ(State(), wired::Digit_Wait_State(0));
    // An acknowledgement is a single 0xE5, so these two bytes fail that test. On a stream they
    // still show that somebody answered, and the search goes one digit deeper as it does for a
    // collision.
    Answer({0xE5, 0xE0});  // two slaves at once
    Step();
    EXPECT_EQ(State(), wired::Digit_State(1));
    EXPECT_EQ(engine->Wired_Outcome().Counters.Collisions, 1u);
}

TEST_F(WiredDirect, ADeviceThatCannotBeOpenedEndsTheScanWithItsCause) {
    const std::pair<platform::TStreamOpen, engine::TEnded> cases[] = {
        {platform::TStreamOpen::No_Device, engine::TEnded::No_Device},
        {platform::TStreamOpen::Busy, engine::TEnded::Device_Busy},
        {platform::TStreamOpen::Refused, engine::TEnded::Device_Refused},
        {platform::TStreamOpen::Not_Connected, engine::TEnded::Not_Connected},
    };
    // The same engine runs the four cases in turn, which also shows that a failed open leaves it
    // ready for the next start.
    for (const auto &[failure, ended] : cases) {
        open_result = failure;
        Reports().clear();
        // A missing connection is tried with the TCP target, the other three causes with the
        // serial one.
        Start(failure == platform::TStreamOpen::Not_Connected ? shTcp : shSerial);
        Step();  // 0: the open fails
        EXPECT_EQ(State(), wired::Close);
        // State 200 goes straight to Done because there is no disable command to send, and 203
        // ends the scan.
        Step(2);
        EXPECT_FALSE(engine->In_Scan());
        const engine::TScanEnd end = Outcome();
        EXPECT_EQ(end.Ended, ended);
        EXPECT_EQ(end.Link_Detail, "the system's words");
        EXPECT_EQ(end.Restore, engine::TRestore::Not_Tried);
        EXPECT_EQ(engine->Result(), 2);
        EXPECT_TRUE(Reports().empty()) << "neither begin nor end reported";
    }
}

TEST_F(WiredDirect, AConnectionLostMidScanEndsItWithWhatWasRead) {
    Start(shTcp);
    Step(2);  // 0, 2
    Expire();
    Step(3);  // 3, 4, 9
    Answer(Rsp_Ud(0, 0x11223344, Volume_Record(1)));
    Step();  // 10
    line->Lose();
    // The reader thread notices the loss on its own time. Stepping before it has done so would
    // test an ordinary step.
    ASSERT_TRUE(Eventually([&] { return engine->Link().Stream_Lost(); }));
    Step();  // the loss is seen: closing
    // One step leads from the running scan to Done. No request can be sent on a lost line, so
    // nothing is tried on the way.
    EXPECT_EQ(State(), wired::Done);
    Step();
    EXPECT_FALSE(engine->In_Scan());
    EXPECT_EQ(Outcome().Ended, engine::TEnded::Connection_Lost);
    // The record read from address 0 before the loss is kept and counted.
    EXPECT_EQ(Outcome().Records, 1);
    EXPECT_NE(Reports().back().Event, wired::Ev_End) << "a scan cut off reports no end";
}

TEST_F(WiredDirect, TheNextScanThroughTheGatewayTalksUdpAgain) {
    Start(shSerial);
    Step();
    engine->Abort_Scan();
    Step(3);
    ASSERT_FALSE(engine->In_Scan());
    ASSERT_TRUE(engine->Start_Scan(Wired_Options(), Gateway));
    // The stream of the serial scan must not carry over: the start alone has to switch the link
    // back to datagrams.
    EXPECT_FALSE(engine->Link().Stream_Mode());
    Step();  // 0: the analyzer-mode command, as a datagram
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(socket->sent[0].Text(), "Korvex_Enable_Analyzer_Mode");
    // Holds for both scans together: the first was aborted before its broadcast, the second used
    // the socket.
    EXPECT_EQ(line->Written(), 0u);
}

}  // namespace
}  // namespace korvex::testing
