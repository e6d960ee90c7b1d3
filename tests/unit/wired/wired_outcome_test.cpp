// What a wired scan tells its host afterwards: how it ended, whether the gateway confirmed
// leaving analyzer mode, the scan result file's fate, the counters, and how each slave's
// read-out ended.
#include <gtest/gtest.h>

#include <filesystem>

#include "unit/wired/wired_test_support.h"

namespace korvex::testing {
namespace {

using engine::TEnded;
using engine::TFileState;
using engine::TRestore;

class WiredOutcome : public WiredScanTest {
protected:
    engine::TScanEnd Outcome() { return e.Wired_Outcome().Snapshot(); }
    // The closing states with the disable command confirmed at attempt `confirm_at` (0: never).
    void Close(int confirm_at) {
        if (W().State() == wired::Close) Step();  // 200
        ASSERT_EQ(W().State(), wired::Disable);
        for (int attempt = 1; attempt <= 3 && W().State() != wired::Done; ++attempt) {
            Step();  // 201
            if (attempt == confirm_at) {
                Answer(Ans_Disabled);
            } else {
                Expire();
            }
            Step();  // 202
        }
        if (W().State() == wired::Disable) Step();  // 201 after the third attempt
        ASSERT_EQ(W().State(), wired::Done);
        Step();
        ASSERT_FALSE(e.In_Scan());
    }
    void To_Close_By_Stop() {
        Start_Confirmed();
        Through_Broadcast();
        e.Stop_Scan();
        Step();  // 4 sees the stop
    }
};

TEST_F(WiredOutcome, RunningUntilTheEndIsPublishedWithTheListLockHeld) {
    Start_Confirmed();
    EXPECT_EQ(Outcome().Ended, TEnded::Running);
    EXPECT_EQ(Outcome().Gateway, Gateway);
}

struct EndCase {
    const char *name;
    int how;  // 0 enable times out, 1 enable answered wrongly, 2 socket fails, 3 stop, 4 abort, 5 every address
    int confirm_at;
    TEnded ended;
    TRestore restore;
    int32_t attempts;
};

class WiredEnd : public WiredOutcome, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WiredEnd, IsToldAsItHappened) {
    const EndCase &c = GetParam();
    if (c.how == 2) Socket().activation_fails = true;
    if (c.how <= 2) {
        Start();
        Step();
        if (c.how == 1)
            Answer(std::string("\r\nAnalyzer_Mode Enabled!\r\n"));
        else
            Expire();
        Step();
    } else if (c.how == 3) {
        To_Close_By_Stop();
    } else if (c.how == 4) {
        Start_Confirmed();
        e.Abort_Scan();
        Step();  // the abort takes the machine through 200 at once
    } else {
        Start_Confirmed();
        Through_Broadcast();
        Through_All_Addresses();
        Step();
    }
    Close(c.confirm_at);
    const engine::TScanEnd o = Outcome();
    EXPECT_EQ(o.Ended, c.ended);
    EXPECT_EQ(o.Restore, c.restore);
    EXPECT_EQ(o.Restore_Attempts, c.attempts);
    EXPECT_EQ(o.File, TFileState::None);
    EXPECT_EQ(o.Link_Sent, Socket().sent.size());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WiredEnd,
    ::testing::Values(
        EndCase{"EnableUnansweredIsNotConfirmed", 0, 0, TEnded::Not_Confirmed, TRestore::Not_Confirmed, 3},
        EndCase{"EnableAnsweredWronglyIsNotConfirmed", 1, 1, TEnded::Not_Confirmed, TRestore::Confirmed, 1},
        EndCase{"SocketThatCannotBeActivated", 2, 0, TEnded::Socket, TRestore::Not_Confirmed, 3},
        EndCase{"StopBetweenAddresses", 3, 2, TEnded::Stopped, TRestore::Confirmed, 2},
        EndCase{"StopWithTheGatewayNeverSwitchedBack", 3, 0, TEnded::Stopped, TRestore::Not_Confirmed, 3},
        EndCase{"Abort", 4, 1, TEnded::Aborted, TRestore::Confirmed, 1},
        EndCase{"EveryAddressPolled", 5, 3, TEnded::Completed, TRestore::Confirmed, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WiredOutcome, ResultFileWrittenOrNotAndWhy) {
    const auto dir = std::filesystem::temp_directory_path() / ("korvex_wired_outcome_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const bool writable : {true, false}) {
        // A folder that is a regular file cannot hold the file.
        const auto path = writable ? dir / "scan.xml" : dir / "scan.xml" / "scan.xml";
        e.Set_SaveXMLFile(path.string());
        To_Close_By_Stop();
        EXPECT_EQ(Outcome().File, TFileState::Pending) << "until the end publishes it";
        Close(1);
        const engine::TScanEnd o = Outcome();
        EXPECT_EQ(o.File, writable ? TFileState::Written : TFileState::Not_Written);
        EXPECT_EQ(o.File_Error, writable ? "" : "XML: cannot write the file: no folder " + (dir / "scan.xml").string());
    }
    std::filesystem::remove_all(dir);
}

TEST_F(WiredOutcome, CountersOfAPrimaryScan) {
    Start_Confirmed();
    Through_Broadcast();
    Step(2);  // 4, 9: address 0
    Bytes bad = Rsp_Ud(0, 0x1, Volume_Record(1));
    bad[bad.size() - 2] ^= 0xFF;  // the checksum
    Answer(bad);
    Step();                                                               // 10: refused
    Step(2);                                                              // 4, 9: address 1
    Answer(Bytes{0x68, 0x03, 0x04, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16});  // length fields differ
    Step();
    Empty_Address();  // address 2
    e.Stop_Scan();
    Step();
    Close(1);
    const engine::TScanCounters &c = e.Wired_Outcome().Counters;
    EXPECT_EQ(c.Refused_Checksum, 1u);
    EXPECT_EQ(c.Refused_Length, 1u);
    EXPECT_EQ(c.Timeouts, 1u) << "the empty address; the broadcast that nobody answers is no time-out";
    EXPECT_EQ(Outcome().Link_Taken, 4u) << "enable, two refused answers, disable";
}

struct ReadOutCase {
    const char *name;
    int cut_after;
    std::vector<int> answers;  // per request: 0 more records, 1 last telegram, 2 time-out, 3 bad checksum, 4 abort
    TReadOutEnd end;
    int32_t telegrams;
    TFrameFault refusal;
};

class ReadOut : public WiredOutcome, public ::testing::WithParamInterface<ReadOutCase> {};

TEST_P(ReadOut, EndsAsTheSlaveAnswered) {
    const ReadOutCase &c = GetParam();
    ScanOptions o;
    o.cut_after = c.cut_after;
    Start_Confirmed(o);
    Through_Broadcast();
    Step();  // 4: address 0
    for (int a : c.answers) {
        if (a == 4) {
            e.Abort_Scan();
            Step();
            break;
        }
        ASSERT_EQ(W().State(), wired::Read);
        Step();  // 9
        if (a == 0) Answer(Rsp_Ud(0, 0x1, Volume_Record_More(1)));
        if (a == 1) Answer(Rsp_Ud(0, 0x1, Volume_Record(1)));
        if (a == 2) Expire();
        if (a == 3) {
            Bytes bad = Rsp_Ud(0, 0x1, Volume_Record(1));
            bad[bad.size() - 2] ^= 0x01;
            Answer(bad);
        }
        Step();  // 10
    }
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    const TReadOut &r = fe.lists.Wired.Items[0]->Read_Out;
    EXPECT_EQ(r.End, c.end) << Read_Out_Text(r);
    EXPECT_EQ(r.Telegrams, c.telegrams);
    EXPECT_EQ(r.Refusal, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Slaves, ReadOut,
    ::testing::Values(ReadOutCase{"OneTelegram", 3, {1}, TReadOutEnd::Complete, 1, TFrameFault::None},
                      ReadOutCase{"TwoTelegrams", 3, {0, 1}, TReadOutEnd::Complete, 2, TFrameFault::None},
                      ReadOutCase{"CutAfterReached", 2, {0, 0}, TReadOutEnd::Cut_Limit, 2, TFrameFault::None},
                      ReadOutCase{"SecondRequestUnanswered", 3, {0, 2}, TReadOutEnd::Cut_Timeout, 1, TFrameFault::None},
                      ReadOutCase{"SecondAnswerRefused", 3, {0, 3}, TReadOutEnd::Cut_Refused, 1, TFrameFault::Checksum},
                      ReadOutCase{
                          "AbortWhileMoreIsAnnounced", 3, {0, 4}, TReadOutEnd::Cut_Ended, 1, TFrameFault::None}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReadOutText, SaysWhereTheReadOutStopped) {
    EXPECT_EQ(Read_Out_Text({TReadOutEnd::Complete, TFrameFault::None, 3}), "read out completely (3 telegrams)");
    EXPECT_EQ(Read_Out_Text({TReadOutEnd::Cut_Timeout, TFrameFault::None, 1}),
              "cut: no answer to the request for telegram 2 (1 telegram read)");
    EXPECT_EQ(Read_Out_Text({TReadOutEnd::Cut_Refused, TFrameFault::Framing, 2}),
              "cut: the answer to the request for telegram 3 was refused (not a long frame; 2 telegrams read)");
}

}  // namespace
}  // namespace korvex::testing
