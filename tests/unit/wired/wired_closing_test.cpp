// How a wired scan ends: the unconfirmed analyzer mode, the three attempts of the disable
// command, abort from any state, the end event rules, FResult, the file and failed steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "unit/wired/wired_test_support.h"

namespace korvex::wired {
// No step leads to a state outside the table; this one puts the machine there.
struct TWiredScanProbe {
    static void Set_State(TWiredScan &scan, TWiredState state) { scan.Step_Scan = state; }
};
}  // namespace korvex::wired

namespace korvex::testing {
namespace {

using Closing = WiredScanTest;

struct EnableCase {
    const char *name;
    std::optional<std::string> answer;  // none: the time-out
    // True expects the scan to go on to Primary_Begin with result 1, false expects Close with
    // result 2.
    bool starts;
};

// WiredScanTest already derives from the GoogleTest base class. The parameter is therefore added
// through the interface class, since TestWithParam would bring in that base a second time.
class EnableAnswer : public WiredScanTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableAnswer, DecidesWhetherTheScanBegins) {
    const EnableCase &c = GetParam();
    Start();
    Step();
    if (c.answer) {
        Answer(*c.answer);
    } else {
        // Exactly 1000 ms after the send the wait still holds. The time-out needs more than that,
        // so the one extra millisecond below ends it.
        Clock().now = Link().Start_Send() + 1000;
        Step();
        EXPECT_EQ(W().State(), wired::Enable_Wait) << "not before the time-out";
        Clock().now += 1;
    }
    Step();
    if (c.starts) {
        EXPECT_EQ(W().State(), wired::Primary_Begin);
        EXPECT_EQ(e.Result(), 1);
    } else {
        EXPECT_EQ(W().State(), wired::Close);
        EXPECT_EQ(e.Result(), 2);
    }
}

// The text has to match exactly, including line feed before carriage return at both ends. The same
// words with the two swapped, or with no framing, count as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Texts, EnableAnswer,
    ::testing::Values(EnableCase{"LineFeedCarriageReturnFraming", "\n\rAnalyzer_Mode Enabled!\n\r", true},
                      EnableCase{"CarriageReturnLineFeedFramingIsWrong", "\r\nAnalyzer_Mode Enabled!\r\n", false},
                      EnableCase{"UnframedTextIsWrong", "Analyzer_Mode Enabled!", false},
                      EnableCase{"DisabledTextIsWrong", "\n\rAnalyzer_Mode Disabled!\n\r", false},
                      EnableCase{"NoAnswerTimesOut", std::nullopt, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Closing, ConfirmationAfterTheTimeOutStillFails) {
    Start();
    Step();
    Answer(Ans_Enabled);
    // The right answer is already stored when the clock passes the limit. The step must look at
    // the time before the text, or the late confirmation would be accepted.
    Expire();
    Step();
    EXPECT_EQ(W().State(), wired::Close);
    EXPECT_EQ(e.Result(), 2);
}

TEST_F(Closing, UnconfirmedAnalyzerModeEndsWithoutAnyEventAfterThreeDisableAttempts) {
    Start();
    Step();
    Answer(std::string("\r\nAnalyzer_Mode Enabled!\r\n"));
    Step();
    ASSERT_EQ(W().State(), wired::Close);
    Step();  // 200
    // Each round is one attempt: 201 sends the command and raises the counter, 202 still waits at
    // 1000 ms and gives up at 1001 ms, which leads back to 201.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Step();  // 201
        EXPECT_EQ(Last_Sent().Text(), "Korvex_Disable_Analyzer_Mode");
        EXPECT_EQ(Last_Sent().port, 10000);
        EXPECT_EQ(Link().TimeOut_Calc(), 1000);
        EXPECT_EQ(W().Count_Disable_Analyzer(), attempt);
        Clock().now = Link().Start_Send() + 1000;
        Step();
        EXPECT_EQ(W().State(), wired::Disable_Wait);
        Clock().now += 1;
        Step();
        EXPECT_EQ(W().State(), wired::Disable);
    }
    const size_t sent = Sent_Count();
    // The fourth visit to this state finds the counter at three, sends nothing and moves on to
    // Done.
    Step();  // 201: three attempts made
    EXPECT_EQ(W().State(), wired::Done);
    EXPECT_EQ(Sent_Count(), sent);
    Step();  // 203
    EXPECT_FALSE(e.In_Scan());
    EXPECT_FALSE(Socket().active);
    // The scan never got past the confirmation, so there was no begin event and there must be no
    // end event either.
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(e.Result(), 2);
    EXPECT_EQ(Sent_Count(), 4u);  // enable once, disable three times
}

// Walks through the three outcomes of an attempt: a wrong answer, a time-out and a confirmation.
// The last one comes at the third attempt, which is still in time for a normal end.
TEST_F(Closing, DisableConfirmedAtTheThirdAttemptEndsNormally) {
    Start();
    Step();
    Answer(Ans_Enabled);
    Step();
    Through_Broadcast();
    e.Stop_Scan();
    Step();  // 4: stop seen before address 0
    ASSERT_EQ(W().State(), wired::Close);
    Step();  // 200
    Step();  // 201
    Answer(std::string("something else"));
    Step();  // 202: a wrong answer repeats at once
    EXPECT_EQ(W().State(), wired::Disable);
    Step();
    Expire();
    Step();
    EXPECT_EQ(W().State(), wired::Disable);
    Step();
    EXPECT_EQ(W().Count_Disable_Analyzer(), 3);
    Answer(Ans_Disabled);
    Step();
    EXPECT_EQ(W().State(), wired::Done);
    Step();
    EXPECT_FALSE(e.In_Scan());
    // A stop, unlike an abort, still reports the end event, and the result stays 1 although two
    // disable attempts failed.
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
    EXPECT_EQ(e.Result(), 1);
}

TEST_F(Closing, DisableConfirmationAfterTheTimeOutIsRepeated) {
    Start_Confirmed();
    e.Abort_Scan();
    Step(2);  // 200, 201
    Answer(Ans_Disabled);
    // As with the enable command, time is checked before text. The late confirmation leads back to
    // Disable and not to Done.
    Expire();
    Step();
    EXPECT_EQ(W().State(), wired::Disable);
}

// An engine whose wired machine stands at `state`, reached by a scan against a bus; a
// scan before it left the disable counter at three unconfirmed attempts.
void Drive_To(FakeEngine &fe, wired::TWiredState state) {
    TWiredRig &e = *fe.engine;
    // Answers no request, so the enable command times out and the three disable attempts run out.
    // That leaves the counter at 3.
    const auto silent = [](const Bytes &) { return std::optional<Bytes>(); };
    ASSERT_TRUE(e.Start_Scan(Wired_Options(), Gateway));
    Run_Until(fe, silent, nullptr);
    ASSERT_FALSE(e.In_Scan());
    // The second scan starts with this old value. A later check for 0 can then tell a real reset
    // from a counter that was never touched.
    ASSERT_EQ(e.Wired().Count_Disable_Analyzer(), 3);

    ScanOptions o;
    // Both options are switched on so that the Reset and Nke states are passed on the way.
    o.app_reset = true;
    o.snd_nke = true;
    // Relies on the numeric order of the states: those from Secondary_Begin up to, but not
    // including, Close are reached only by a secondary scan.
    if (state >= wired::Secondary_Begin && state < wired::Close) o.type = saSecondaryAddress;
    FakeBus bus;
    // The selected states need a slave that the search can find, so one is put on the bus. With an
    // empty bus no selection would be answered.
    if (state == wired::Selected_Read || state == wired::Selected_Read_Wait)
        bus.slaves = {{1, 0x40000000, {Volume_Record(1)}}};
    // The two identifications share the digits 0000 and differ in the fifth, 1 against 2. They
    // answer together for digits 0 to 3, which drives the search down to digit 4.
    if (state == wired::Digit_Wait_State(4))
        bus.slaves = {{1, 0x00001000, {Volume_Record(1)}}, {2, 0x00002000, {Volume_Record(2)}}};
    // Without a confirmation the closing states repeat, so the counter can reach the 2 that is
    // waited for below.
    bus.confirm_disable = false;
    ASSERT_TRUE(e.Start_Scan(Wired_Options(o), Gateway));
    if (state >= wired::Close) e.Stop_Scan();  // the closing states right after address 0
    // Enable already holds right after the start, so there is nothing to run in that case.
    if (e.Wired().State() != state) {
        Run_Until(
            fe, [&bus](const Bytes &request) { return bus.Answer(request); },
            [&] {
                // The closing states are taken at the second disable attempt. The counter is then
                // above 0, and an abort that resets it can be seen.
                return e.Wired().State() == state && (state < wired::Close || e.Wired().Count_Disable_Analyzer() == 2);
            });
    }
    ASSERT_TRUE(e.In_Scan());
    ASSERT_EQ(e.Wired().State(), state);
}

TEST_F(Closing, AbortFromAnyStateBeginsTheClosingStatesAtOnce) {
    using namespace wired;
    for (TWiredState state : {Enable, Enable_Wait, Primary_Begin, Broadcast_Wait, Primary_Next, Reset, Reset_Wait, Nke,
                              Nke_Wait, Read, Read_Wait, Secondary_Begin, Secondary_Broadcast, Digit_State(0),
                              Digit_Wait_State(4), Selected_Read, Selected_Read_Wait, Disable, Disable_Wait}) {
        SCOPED_TRACE(state);
        // A fresh engine for each state keeps the flags, counter and sent datagrams of one case
        // out of the next.
        FakeEngine fe2;
        TWiredRig &e2 = *fe2.engine;
        Drive_To(fe2, state);
        ASSERT_NE(e2.Wired().Count_Disable_Analyzer(), 0);
        e2.Abort_Scan();
        // Both totals are taken just before the step, so the comparisons below cover that one
        // step: it may neither send nor sleep.
        const size_t sent = fe2.socket->sent.size();
        const uint64_t slept = fe2.clock.slept_ms;
        e2.Wired().Step();
        // One step is enough to see the flag, clear it, reset the counter and stand at Disable.
        // Close is not left as a state to be stepped through separately.
        EXPECT_EQ(e2.Wired().State(), wired::Disable);
        EXPECT_FALSE(e2.Flags().FAbortScan);
        EXPECT_EQ(e2.Wired().Count_Disable_Analyzer(), 0);
        EXPECT_EQ(fe2.socket->sent.size(), sent);
        EXPECT_EQ(fe2.clock.slept_ms, slept);
    }
}

TEST_F(Closing, AbortDuringAMultiTelegramReadKeepsTheRecordsReadAndReportsNothing) {
    const std::string file = (std::filesystem::temp_directory_path() / "korvex_engine_abort_scan.xml").string();
    // A file left by an earlier run would satisfy the checks at the end even if this scan wrote
    // nothing.
    std::filesystem::remove(file);
    e.Set_SaveXMLFile(file);
    Start_Confirmed();
    Through_Broadcast();
    Step(2);
    // This telegram announces more records, so the machine goes back to Read with a slave that is
    // stored but not yet reported.
    Answer(Rsp_Ud(0, 0x12345678, Volume_Record_More(1)));
    Step();
    ASSERT_EQ(W().State(), wired::Read);
    const size_t reports = Reports().size();
    e.Abort_Scan();
    const size_t sent = Sent_Count();
    Step();
    EXPECT_EQ(Sent_Count(), sent) << "no further request";
    Step();  // 201
    Answer(Ans_Disabled);
    Step(2);
    EXPECT_FALSE(e.In_Scan());
    EXPECT_EQ(Reports().size(), reports) << "no report for the slave, no end event";
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    EXPECT_EQ(fe.lists.Wired.Items[0]->List_Var.size(), 1u);
    // The file is written with the slaves read so far.
    std::ifstream in(file);
    ASSERT_TRUE(in.good());
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("12345678"), std::string::npos);
    std::filesystem::remove(file);
}

TEST_F(Closing, AbortAfterACompletedScanStillReportsItsEnd) {
    // The end event belongs to the scan that passed its last address; an abort during the
    // closing states only restarts them.
    Start_Confirmed();
    Through_Broadcast();
    Through_All_Addresses();
    Step();  // 4: past the last address
    // From here on the end event is due. The abort below has to leave this mark alone while it
    // restarts the disable attempts.
    ASSERT_TRUE(W().Reports_End());
    Step(2);  // 200, 201
    e.Abort_Scan();
    Step();
    EXPECT_EQ(W().State(), wired::Disable);
    // The attempt made before the abort no longer counts, so three new ones are available.
    EXPECT_EQ(W().Count_Disable_Analyzer(), 0);
    Step();
    Answer(Ans_Disabled);
    Step(2);
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
}

TEST_F(Closing, NoFileWithoutAPath) {
    Start_Confirmed();
    e.Abort_Scan();
    Step(2);  // 200, 201
    Answer(Ans_Disabled);
    Step();  // 202
    ASSERT_EQ(W().State(), wired::Done);
    EXPECT_NO_THROW(Step());
    EXPECT_FALSE(e.In_Scan());
}

TEST_F(Closing, UnwritableFileDoesNotStopTheEnd) {
    // Nothing can be created under /proc, even by root, so the write fails on any Linux machine
    // that runs the test.
    e.Set_SaveXMLFile("/proc/korvex/no/such/dir/scan.xml");
    Start_Confirmed();
    Through_Broadcast();
    Through_All_Addresses();
    Step();   // 4: past the last address
    Step(2);  // 200, 201
    Answer(Ans_Disabled);
    Step();  // 202
    ASSERT_EQ(W().State(), wired::Done);
    EXPECT_NO_THROW(Step());
    EXPECT_FALSE(e.In_Scan());
    EXPECT_FALSE(Socket().active);
    // The end event arrives although the file could not be written.
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
}

TEST_F(Closing, StopBeforeTheStartHasNoEffectOnTheScan) {
    e.Stop_Scan();
    e.Abort_Scan();
    // The start has to clear both flags. A leftover abort would send the first step into the
    // closing states instead of the enable command.
    Start();
    EXPECT_FALSE(e.Flags().FStopScan);
    EXPECT_FALSE(e.Flags().FAbortScan);
    Step();
    EXPECT_EQ(W().State(), wired::Enable_Wait);
}

TEST_F(Closing, UnknownStateEndsTheScanThroughTheClosingStates) {
    Start_Confirmed();
    // The cast makes a value that no case of the machine handles. Such a state must end as a
    // failed scan with result 2, through Close, and not stand still.
    wired::TWiredScanProbe::Set_State(e.Wired(), static_cast<wired::TWiredState>(77));
    Step();
    EXPECT_EQ(W().State(), wired::Close);
    EXPECT_EQ(e.Flags().FResult, 2);
}

// ---- failures raised inside a step ----------------------------------------------------------------

// A socket whose sends raise a failure after the first `good` ones.
class ThrowingSocket final : public platform::IUdpSocket {
public:
    int good = 0;
    bool active = false;
    int sends = 0;
    void Set_Receive_Handler(platform::ReceiveHandler) override {}
    void Clear_Bindings() override {}
    void Add_Binding(uint16_t) override {}
    std::vector<uint16_t> Bindings() const override { return {0}; }
    bool Active() const override { return active; }
    bool Set_Active(bool on, const std::string &) override {
        active = on;
        return true;
    }
    bool Send_To(const std::string &, uint16_t, const uint8_t *, size_t) override {
        // The counter is raised before the comparison, so with good at 1 the first send succeeds
        // and the second throws.
        if (++sends > good) throw std::runtime_error("send failed");
        return true;
    }
};

TEST(WiredStepFailure, IsCaughtAtTheStepBoundaryAndEndsTheScanCleanly) {
    TSlaveLists lists;
    FakeClock clock;
    ThrowingSocket *socket = nullptr;
    link::TLinkEnvironment env;
    env.Clock = &clock;
    env.Make_Socket = [&socket](size_t) {
        auto s = std::make_unique<ThrowingSocket>();
        s->good = 1;  // the enable command goes out, the broadcast SND_NKE fails
        // The plain pointer is taken before ownership moves to the link. It stays usable as long
        // as the engine keeps the socket.
        socket = s.get();
        return std::unique_ptr<platform::IUdpSocket>(std::move(s));
    };
    env.Resolve = [](const std::string &) { return Gateway; };
    TWiredRig e(lists, env);
    e.Setup();
    Reports().clear();
    ASSERT_TRUE(e.Start_Scan(Wired_Options(), Gateway));
    e.Run_Pass();  // 0
    // Hands the confirmation straight to the link, because this socket ignores the receive handler
    // and cannot deliver anything itself.
    e.Link().Receive_Datagram(reinterpret_cast<const uint8_t *>(Ans_Enabled.data()), Ans_Enabled.size(), Gateway,
                              wired::Wired_Port);
    e.Run_Pass();                   // 1
    EXPECT_NO_THROW(e.Run_Pass());  // 2: the send fails
    EXPECT_EQ(e.Wired().State(), wired::Close);
    EXPECT_EQ(e.Result(), 2);
    // The failure does not end the scan on the spot. It sets the result and leaves the rest to the
    // closing states.
    EXPECT_TRUE(e.In_Scan());
    e.Run_Pass();                   // 200
    EXPECT_NO_THROW(e.Run_Pass());  // 201: the disable command fails too: closed at once
    EXPECT_FALSE(e.In_Scan());
    EXPECT_FALSE(socket->active);
    EXPECT_EQ(e.Wired().State(), wired::Done);
    // The begin event was reported before the broadcast was sent, so it remains as the one entry.
    EXPECT_EQ(Reports(), (std::vector<Report>{{1, 0, 0, 1}})) << "no end event after a failure";
    // The engine takes the next scan.
    socket->good = 1000;
    // The sends counter runs on from the first scan, which is why good is raised far above it and
    // not set back to 1.
    ASSERT_TRUE(e.Start_Scan(Wired_Options(), Gateway));
    e.Run_Pass();
    EXPECT_EQ(e.Wired().State(), wired::Enable_Wait);
    EXPECT_EQ(e.Result(), 1);
}

TEST(WiredStepFailure, RunPassDoesNothingWhileNoScanRuns) {
    // A scan that was started and then ended from outside (the flags are the host's side).
    FakeEngine fe;
    ASSERT_TRUE(fe.engine->Start_Scan(Wired_Options(), Gateway));
    fe.engine->Flags().FInScan = false;
    fe.engine->Run_Pass();
    // The machine still stands where the start put it, which shows that the pass made no step at
    // all.
    EXPECT_EQ(fe.engine->Wired().State(), wired::Enable);
    EXPECT_TRUE(fe.socket->sent.empty());
}

}  // namespace
}  // namespace korvex::testing
