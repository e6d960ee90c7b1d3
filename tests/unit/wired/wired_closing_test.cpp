// How a wired scan ends: the unconfirmed analyzer mode, the three attempts of the disable
// command, abort from any state, the end event rules, FResult, the file and failed steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "unit/wired/wired_test_support.h"

namespace korvex::testing {
namespace {

using Closing = WiredScanTest;

struct EnableCase {
    const char *name;
    std::optional<std::string> answer;  // none: the time-out
    bool starts;
};

class EnableAnswer : public WiredScanTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(EnableAnswer, DecidesWhetherTheScanBegins) {
    const EnableCase &c = GetParam();
    Start();
    Step();
    if (c.answer) {
        Answer(*c.answer);
    } else {
        Clock().now = e.Start_Send + 1000;
        Step();
        EXPECT_EQ(e.Step_Scan, 1) << "not before the time-out";
        Clock().now += 1;
    }
    Step();
    if (c.starts) {
        EXPECT_EQ(e.Step_Scan, 2);
        EXPECT_EQ(e.FResult, 1);
    } else {
        EXPECT_EQ(e.Step_Scan, 200);
        EXPECT_EQ(e.FResult, 2);
    }
}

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
    Expire();
    Step();
    EXPECT_EQ(e.Step_Scan, 200);
    EXPECT_EQ(e.FResult, 2);
}

TEST_F(Closing, UnconfirmedAnalyzerModeEndsWithoutAnyEventAfterThreeDisableAttempts) {
    Start();
    Step();
    Answer(std::string("\r\nAnalyzer_Mode Enabled!\r\n"));
    Step();
    ASSERT_EQ(e.Step_Scan, 200);
    Step();  // 200
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Step();  // 201
        EXPECT_EQ(Last_Sent().Text(), "Korvex_Disable_Analyzer_Mode");
        EXPECT_EQ(Last_Sent().port, 10000);
        EXPECT_EQ(e.TimeOut_Calc, 1000);
        EXPECT_EQ(e.Count_Disable_Analyzer, attempt);
        Clock().now = e.Start_Send + 1000;
        Step();
        EXPECT_EQ(e.Step_Scan, 202);
        Clock().now += 1;
        Step();
        EXPECT_EQ(e.Step_Scan, 201);
    }
    const size_t sent = Sent_Count();
    Step();  // 201: three attempts made
    EXPECT_EQ(e.Step_Scan, 203);
    EXPECT_EQ(Sent_Count(), sent);
    Step();  // 203
    EXPECT_FALSE(e.FInScan);
    EXPECT_FALSE(Socket().active);
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(e.FResult, 2);
    EXPECT_EQ(Sent_Count(), 4u);  // enable once, disable three times
}

TEST_F(Closing, DisableConfirmedAtTheThirdAttemptEndsNormally) {
    Start();
    Step();
    Answer(Ans_Enabled);
    Step();
    Through_Broadcast();
    e.Stop_Scan();
    Step();  // 4: stop seen before address 0
    ASSERT_EQ(e.Step_Scan, 200);
    Step();  // 200
    Step();  // 201
    Answer(std::string("something else"));
    Step();  // 202: a wrong answer repeats at once
    EXPECT_EQ(e.Step_Scan, 201);
    Step();
    Expire();
    Step();
    EXPECT_EQ(e.Step_Scan, 201);
    Step();
    EXPECT_EQ(e.Count_Disable_Analyzer, 3);
    Answer(Ans_Disabled);
    Step();
    EXPECT_EQ(e.Step_Scan, 203);
    Step();
    EXPECT_FALSE(e.FInScan);
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
    EXPECT_EQ(e.FResult, 1);
}

TEST_F(Closing, DisableConfirmationAfterTheTimeOutIsRepeated) {
    Start_Confirmed();
    e.Step_Scan = 200;
    Step(2);
    Answer(Ans_Disabled);
    Expire();
    Step();
    EXPECT_EQ(e.Step_Scan, 201);
}

TEST_F(Closing, AbortFromAnyStateBeginsTheClosingStatesAtOnce) {
    for (int32_t state : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 105, 108, 117, 124, 125, 201, 202}) {
        SCOPED_TRACE(state);
        FakeEngine fe2;
        TMBusScanDecode &e2 = *fe2.engine;
        ASSERT_TRUE(e2.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false,
                                  &Record_Report));
        e2.Step_Scan = state;
        e2.Count_Disable_Analyzer = 2;
        e2.Abort_Scan();
        const size_t sent = fe2.socket->sent.size();
        const uint64_t slept = fe2.clock.slept_ms;
        e2.Scan_Decode();
        EXPECT_EQ(e2.Step_Scan, 201);
        EXPECT_FALSE(e2.FAbortScan);
        EXPECT_EQ(e2.Count_Disable_Analyzer, 0);
        EXPECT_EQ(fe2.socket->sent.size(), sent);
        EXPECT_EQ(fe2.clock.slept_ms, slept);
    }
}

TEST_F(Closing, AbortDuringAMultiTelegramReadKeepsTheRecordsReadAndReportsNothing) {
    const std::string file = (std::filesystem::temp_directory_path() / "korvex_engine_abort_scan.xml").string();
    std::filesystem::remove(file);
    e.SaveXMLFile = file;
    Start_Confirmed();
    Through_Broadcast();
    Step(2);
    Answer(Rsp_Ud(0, 0x12345678, Volume_Record_More(1)));
    Step();
    ASSERT_EQ(e.Step_Scan, 9);
    const size_t reports = Reports().size();
    e.Abort_Scan();
    const size_t sent = Sent_Count();
    Step();
    EXPECT_EQ(Sent_Count(), sent) << "no further request";
    Step();  // 201
    Answer(Ans_Disabled);
    Step(2);
    EXPECT_FALSE(e.FInScan);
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
    e.ID_Dev_Primary = 250;
    Step();  // 4: past the last address
    ASSERT_TRUE(e.Enable_Send_In_Last_Step);
    Step(2);  // 200, 201
    e.Abort_Scan();
    Step();
    EXPECT_EQ(e.Step_Scan, 201);
    EXPECT_EQ(e.Count_Disable_Analyzer, 0);
    Step();
    Answer(Ans_Disabled);
    Step(2);
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
}

TEST_F(Closing, NoFileWithoutAPath) {
    Start_Confirmed();
    e.Step_Scan = 203;
    EXPECT_NO_THROW(Step());
    EXPECT_FALSE(e.FInScan);
}

TEST_F(Closing, UnwritableFileDoesNotStopTheEnd) {
    e.SaveXMLFile = "/proc/korvex/no/such/dir/scan.xml";
    Start_Confirmed();
    e.ID_Dev_Primary = 250;
    e.Step_Scan = 4;
    Step();
    e.Step_Scan = 203;
    EXPECT_NO_THROW(Step());
    EXPECT_FALSE(e.FInScan);
    EXPECT_FALSE(Socket().active);
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
}

TEST_F(Closing, StopBeforeTheStartHasNoEffectOnTheScan) {
    e.Stop_Scan();
    e.Abort_Scan();
    Start();
    EXPECT_FALSE(e.FStopScan);
    EXPECT_FALSE(e.FAbortScan);
    Step();
    EXPECT_EQ(e.Step_Scan, 1);
}

TEST_F(Closing, UnknownStateEndsTheScanThroughTheClosingStates) {
    Start_Confirmed();
    e.Step_Scan = 77;
    Step();
    EXPECT_EQ(e.Step_Scan, 200);
    EXPECT_EQ(e.FResult, 2);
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
        if (++sends > good) throw std::runtime_error("send failed");
        return true;
    }
};

TEST(WiredStepFailure, IsCaughtAtTheStepBoundaryAndEndsTheScanCleanly) {
    TSlaveLists lists;
    FakeClock clock;
    ThrowingSocket *socket = nullptr;
    TEngineEnvironment env;
    env.Clock = &clock;
    env.Make_Socket = [&socket](size_t) {
        auto s = std::make_unique<ThrowingSocket>();
        s->good = 1;  // the enable command goes out, the broadcast SND_NKE fails
        socket = s.get();
        return std::unique_ptr<platform::IUdpSocket>(std::move(s));
    };
    env.Resolve = [](const std::string &) { return Gateway; };
    TMBusScanDecode e(lists, env);
    e.Setup();
    Reports().clear();
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false,
                             &Record_Report));
    e.Run_Pass();  // 0
    e.Receive_Datagram(reinterpret_cast<const uint8_t *>(Ans_Enabled.data()), Ans_Enabled.size(), Gateway, Wired_Port);
    e.Run_Pass();  // 1
    EXPECT_NO_THROW(e.Run_Pass());  // 2: the send fails
    EXPECT_EQ(e.Step_Scan, 200);
    EXPECT_EQ(e.FResult, 2);
    EXPECT_TRUE(e.FInScan);
    e.Run_Pass();                   // 200
    EXPECT_NO_THROW(e.Run_Pass());  // 201: the disable command fails too: closed at once
    EXPECT_FALSE(e.FInScan);
    EXPECT_FALSE(socket->active);
    EXPECT_EQ(e.Step_Scan, 203);
    EXPECT_EQ(Reports(), (std::vector<Report>{{1, 0, 0, 1}})) << "no end event after a failure";
    // The engine takes the next scan.
    socket->good = 1000;
    ASSERT_TRUE(e.Start_Scan(saPrimaryAddress, shEthernet, Gateway, 2400, 1, false, false, 3, false, 0, false,
                             &Record_Report));
    e.Run_Pass();
    EXPECT_EQ(e.Step_Scan, 1);
    EXPECT_EQ(e.FResult, 1);
}

TEST(WiredStepFailure, RunPassDoesNothingWhileNoScanRuns) {
    FakeEngine fe;
    fe.engine->Step_Scan = 5;
    fe.engine->Run_Pass();
    EXPECT_EQ(fe.engine->Step_Scan, 5);
    EXPECT_TRUE(fe.socket->sent.empty());
}

}  // namespace
}  // namespace korvex::testing
