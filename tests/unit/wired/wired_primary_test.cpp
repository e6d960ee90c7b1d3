// The start and the primary address scan, stepped state by state on the fake clock and
// socket: the bytes sent and their port, the time-outs one tick either side, the pauses, the
// read-outs over several telegrams, and the reports.
#include <gtest/gtest.h>

#include "unit/wired/wired_test_support.h"

namespace korvex::testing {
namespace {

using Primary = WiredScanTest;

TEST_F(Primary, StateZeroSendsTheEnableCommandToPort10000) {
    Start();
    EXPECT_EQ(e.Result(), -1);
    Step();
    ASSERT_EQ(Sent_Count(), 1u);
    EXPECT_EQ(Last_Sent().Text(), "Korvex_Enable_Analyzer_Mode");
    EXPECT_EQ(Last_Sent().port, 10000);
    EXPECT_EQ(Last_Sent().host, Gateway);
    EXPECT_EQ(W().State(), wired::Enable_Wait);
    EXPECT_EQ(Link().TimeOut_Calc(), 1000);
    EXPECT_EQ(e.Result(), 1);
    EXPECT_EQ(Link().Start_Send(), Clock().now);
}

TEST_F(Primary, ConfirmationLeadsToStateTwoWithoutReport) {
    Start();
    Step();
    Step();
    EXPECT_EQ(W().State(), wired::Enable_Wait);  // no answer yet
    Answer(Ans_Enabled);
    Step();
    EXPECT_EQ(W().State(), wired::Primary_Begin);
    EXPECT_EQ(W().ID_Dev_Primary(), -1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Primary, BroadcastSndNkeWithBeginReport) {
    Start_Confirmed();
    Step();
    EXPECT_EQ(Reports(), (std::vector<Report>{{1, 0, 0, 1}}));
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x40, 0xFF, 0x3F, 0x16}));
    EXPECT_EQ(Last_Sent().port, 10000);
    EXPECT_EQ(Link().TimeOut_Calc(), 587);
    EXPECT_EQ(W().State(), wired::Broadcast_Wait);
    // Any answer ends the wait of state 3, even a garbled one.
    Answer(Bytes{0x00});
    Step();
    EXPECT_EQ(W().State(), wired::Primary_Next);
}

TEST_F(Primary, BroadcastWaitEndsOneTickAfterTheShortTimeOut) {
    Start_Confirmed();
    Step();
    Clock().now = Link().Start_Send() + 587;
    Step();
    EXPECT_EQ(W().State(), wired::Broadcast_Wait);
    Clock().now += 1;
    Step();
    EXPECT_EQ(W().State(), wired::Primary_Next);
}

TEST_F(Primary, EmptyAddressIsReportedOnceAfterTheReadTimeOut) {
    Start_Confirmed();
    Through_Broadcast();
    Step();  // 4
    EXPECT_EQ(W().ID_Dev_Primary(), 0);
    EXPECT_EQ(W().State(), wired::Read);
    const uint64_t slept = Clock().slept_ms;
    Step();  // 9
    EXPECT_EQ(Clock().slept_ms - slept, 500u);
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x7B, 0x00, 0x7B, 0x16}));
    EXPECT_EQ(Link().TimeOut_Calc(), 1802);
    EXPECT_EQ(W().State(), wired::Read_Wait);
    Clock().now = Link().Start_Send() + 1802;
    Step();
    EXPECT_EQ(W().State(), wired::Read_Wait);
    EXPECT_EQ(Reports().size(), 1u);
    Clock().now += 1;
    Step();
    EXPECT_EQ(W().State(), wired::Primary_Next);
    EXPECT_EQ(Reports().back(), (Report{2, 0, 0, 1}));
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(Primary, InvalidAnswerReportsTheAddressEmptyAtOnce) {
    Start_Confirmed();
    Through_Broadcast();
    Step(2);
    Answer(Bytes{0xE5});
    Step();
    EXPECT_EQ(W().State(), wired::Primary_Next);
    EXPECT_EQ(Reports().back(), (Report{2, 0, 0, 1}));
    EXPECT_TRUE(fe.lists.Wired.Items.empty());
}

TEST_F(Primary, AnswerTakenInThePassEvenAfterTheTimeOut) {
    // The time-out of state 10 is acted on only in a pass without an answer.
    Start_Confirmed();
    Through_Broadcast();
    Step(2);
    Answer(Rsp_Ud(0, 0x12345678, Volume_Record(5)));
    Expire();
    Step();
    EXPECT_EQ(Reports().back(), (Report{2, 0, 1, 1}));
    EXPECT_EQ(fe.lists.Wired.Items.size(), 1u);
}

TEST_F(Primary, SlaveReadInOneTelegramIsReportedRead) {
    Start_Confirmed();
    Through_Broadcast();
    Empty_Address();  // 0
    Step(2);          // address 1: 4, 9
    Answer(Rsp_Ud(1, 0x12345678, Volume_Record(5)));
    Step();
    EXPECT_TRUE(W().ID_Dev_Found());
    EXPECT_EQ(W().State(), wired::Primary_Next);
    EXPECT_EQ(Reports().back(), (Report{2, 1, 1, 1}));
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    EXPECT_EQ(fe.lists.Wired.Items[0]->Primary_Addresss, 1);
    // The next address starts with a fresh telegram count and the FCB set.
    Step(2);
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x7B, 0x02, 0x7D, 0x16}));
}

struct CutCase {
    const char *name;
    int32_t cut_after;
    bool fix_c_field;
    uint8_t fix_value;
    std::vector<uint8_t> c_fields;  // of every REQ_UD2 to the slave
};

class CutAfter : public WiredScanTest, public ::testing::WithParamInterface<CutCase> {};

// A slave that always announces more records.
TEST_P(CutAfter, LimitsTheTelegramsOfASlave) {
    const CutCase &c = GetParam();
    ScanOptions o;
    o.cut_after = c.cut_after;
    o.fix_c_field = c.fix_c_field;
    o.fix_c_field_value = c.fix_value;
    Start_Confirmed(o);
    Through_Broadcast();
    Step();  // 4: address 0
    std::vector<uint8_t> c_fields;
    for (int telegram = 0; telegram < 10 && W().State() != wired::Primary_Next; ++telegram) {
        ASSERT_EQ(W().State(), wired::Read);
        const uint64_t slept = Clock().slept_ms;
        Step();  // 9
        EXPECT_EQ(Clock().slept_ms - slept, 500u) << "every REQ_UD2 of the primary scan follows a pause";
        c_fields.push_back(Last_Sent().bytes.at(1));
        Answer(Rsp_Ud(0, 0x12345678, Volume_Record_More(static_cast<uint32_t>(telegram))));
        Step();  // 10
    }
    EXPECT_EQ(c_fields, c.c_fields);
    EXPECT_EQ(Reports().back(), (Report{2, 0, 1, 1}));
    EXPECT_EQ(Reports().size(), 2u);  // begin, then this address once
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    EXPECT_EQ(fe.lists.Wired.Items[0]->List_Var.size(), c.c_fields.size());
}

INSTANTIATE_TEST_SUITE_P(Telegrams, CutAfter,
                         ::testing::Values(CutCase{"ThreeWithAlternatingFcb", 3, false, 0, {0x7B, 0x5B, 0x7B}},
                                           CutCase{"OneOnly", 1, false, 0, {0x7B}},
                                           CutCase{"ZeroStillReadsOne", 0, false, 0, {0x7B}},
                                           CutCase{"NegativeStillReadsOne", -4, false, 0, {0x7B}},
                                           CutCase{"FixedClearBitInEveryRequest", 3, true, 0, {0x5B, 0x5B, 0x5B}},
                                           CutCase{"FixedSetBitInEveryRequest", 3, true, 1, {0x7B, 0x7B, 0x7B}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Primary, SlaveWithTwoTelegramsStopsWhenTheSecondIsComplete) {
    Start_Confirmed();
    Through_Broadcast();
    Step(2);
    Answer(Rsp_Ud(0, 0x1, Volume_Record_More(1)));
    Step();
    EXPECT_EQ(W().State(), wired::Read);
    EXPECT_EQ(Reports().size(), 1u);  // no report between the telegrams
    Step();
    Answer(Rsp_Ud(0, 0x1, Volume_Record(2)));
    Step();
    EXPECT_EQ(W().State(), wired::Primary_Next);
    EXPECT_EQ(Reports().back(), (Report{2, 0, 1, 1}));
    EXPECT_EQ(fe.lists.Wired.Items.at(0)->List_Var.size(), 2u);
}

TEST_F(Primary, MissingLaterTelegramKeepsTheSlaveButReportsTheAddressEmpty) {
    Start_Confirmed();
    Through_Broadcast();
    Step(2);
    Answer(Rsp_Ud(0, 0x1, Volume_Record_More(1)));
    Step();
    Step();  // 9: second request
    Expire();
    Step();  // 10: none came
    EXPECT_EQ(Reports().back(), (Report{2, 0, 0, 1}));
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    EXPECT_EQ(fe.lists.Wired.Items[0]->List_Var.size(), 1u);
}

TEST_F(Primary, ApplicationResetAndSndNkeBeforeTheRead) {
    ScanOptions o;
    o.app_reset = true;
    o.snd_nke = true;
    Start_Confirmed(o);
    Through_Broadcast();
    Step();  // 4
    EXPECT_EQ(W().State(), wired::Reset);
    uint64_t slept = Clock().slept_ms;
    Step();  // 5
    EXPECT_EQ(Clock().slept_ms - slept, 500u);
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x68, 0x03, 0x03, 0x68, 0x73, 0x00, 0x50, 0xC3, 0x16}));
    EXPECT_EQ(Link().TimeOut_Calc(), 587);
    EXPECT_EQ(W().State(), wired::Reset_Wait);
    Answer(Bytes{0xE5, 0xE5});  // not an acknowledgement: the wait goes on
    Step();
    EXPECT_EQ(W().State(), wired::Reset_Wait);
    Answer(Bytes{0xE5});
    Step();
    EXPECT_EQ(W().State(), wired::Nke);
    slept = Clock().slept_ms;
    Step();  // 7
    EXPECT_EQ(Clock().slept_ms - slept, 500u);
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x40, 0x00, 0x40, 0x16}));
    EXPECT_EQ(W().State(), wired::Nke_Wait);
    Clock().now = Link().Start_Send() + 587;
    Step();
    EXPECT_EQ(W().State(), wired::Nke_Wait);
    Clock().now += 1;
    Step();
    EXPECT_EQ(W().State(), wired::Read);
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x7B, 0x00, 0x7B, 0x16}));
}

TEST_F(Primary, ResetWithoutAcknowledgementGoesOnAfterItsTimeOut) {
    ScanOptions o;
    o.app_reset = true;
    Start_Confirmed(o);
    Through_Broadcast();
    Step(2);  // 4, 5
    Clock().now = Link().Start_Send() + 587;
    Step();
    EXPECT_EQ(W().State(), wired::Reset_Wait);
    Clock().now += 1;
    Step();
    EXPECT_EQ(W().State(), wired::Read);  // no SND_NKE chosen
}

TEST_F(Primary, SndNkeOnlyChoiceSkipsTheReset) {
    ScanOptions o;
    o.snd_nke = true;
    Start_Confirmed(o);
    Through_Broadcast();
    Step();
    EXPECT_EQ(W().State(), wired::Nke);
}

struct TimeOutCase {
    const char *name;
    int32_t baud;
    bool remote;
    int32_t command, short_ms, read_ms;
};

class TimeOuts : public WiredScanTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(TimeOuts, FollowTheBaudRate) {
    const TimeOutCase &c = GetParam();
    ScanOptions o;
    o.baud = c.baud;
    o.remote_timeout = c.remote;
    Start(o);
    Step();
    EXPECT_EQ(Link().TimeOut_Calc(), c.command);
    Answer(Ans_Enabled);
    Step();
    Step();  // 2
    EXPECT_EQ(Link().TimeOut_Calc(), c.short_ms);
    Answer(Bytes{0xE5});
    Step(2);  // 3, 4
    EXPECT_EQ(Link().TimeOut_Calc(), c.short_ms);
    Step();  // 9
    EXPECT_EQ(Link().TimeOut_Calc(), c.read_ms);
    // The read waits exactly that long.
    Clock().now = Link().Start_Send() + static_cast<uint32_t>(c.read_ms);
    Step();
    EXPECT_EQ(W().State(), wired::Read_Wait);
    Clock().now += 1;
    Step();
    EXPECT_EQ(W().State(), wired::Primary_Next);
}

INSTANTIATE_TEST_SUITE_P(Baud, TimeOuts,
                         ::testing::Values(TimeOutCase{"At2400", 2400, false, 1000, 587, 1802},
                                           TimeOutCase{"At300", 300, false, 1000, 1550, 11266},
                                           TimeOutCase{"At9600", 9600, false, 1000, 484, 788},
                                           TimeOutCase{"RemoteAdds10000", 2400, true, 11000, 10587, 11802},
                                           TimeOutCase{"ZeroBaudTakesThe300BaudTimeOuts", 0, false, 1000, 1550, 11266},
                                           TimeOutCase{"NegativeBaudTakesThe300BaudTimeOuts", -2400, false, 1000, 1550,
                                                       11266}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Primary, FullScanPollsEveryAddressOnceAndReportsTheEnd) {
    FakeBus bus;
    bus.slaves = {{3, 0x11111111, {Volume_Record(1)}}, {250, 0x22222222, {Volume_Record(2)}}};
    Start();
    Run_Against(fe, bus);
    ASSERT_FALSE(e.In_Scan());
    EXPECT_EQ(W().State(), wired::Done);
    EXPECT_EQ(e.Result(), 1);
    ASSERT_EQ(Reports().size(), 253u);  // begin, 251 addresses, end
    EXPECT_EQ(Reports().front(), (Report{1, 0, 0, 1}));
    for (int32_t a = 0; a <= 250; ++a)
        EXPECT_EQ(Reports()[static_cast<size_t>(a + 1)], (Report{2, a, a == 3 || a == 250 ? 1 : 0, 1}));
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
    ASSERT_EQ(fe.lists.Wired.Items.size(), 2u);
    EXPECT_EQ(fe.lists.Wired.Items[1]->Primary_Addresss, 250);
    EXPECT_FALSE(Socket().active);
    // Every request went to the wired port; the last datagram is the disable command.
    for (const SentDatagram &d : Socket().sent) EXPECT_EQ(d.port, 10000);
    EXPECT_EQ(Last_Sent().Text(), "Korvex_Disable_Analyzer_Mode");
}

TEST_F(Primary, StopWhileAnAddressIsReadFinishesItThenReportsTheEnd) {
    Start_Confirmed();
    Through_Broadcast();
    for (int a = 0; a < 7; ++a) Empty_Address();
    Step(2);  // address 7: 4, 9
    EXPECT_EQ(W().ID_Dev_Primary(), 7);
    Answer(Rsp_Ud(7, 0x7, Volume_Record_More(1)));
    Step();
    e.Stop_Scan();
    Step();  // 9: the second telegram is still requested
    EXPECT_EQ(Last_Sent().bytes.at(2), 7);
    Answer(Rsp_Ud(7, 0x7, Volume_Record(2)));
    Step();
    EXPECT_EQ(Reports().back(), (Report{2, 7, 1, 1}));
    const size_t sent = Sent_Count();
    Step();  // 4: the stop is seen
    EXPECT_EQ(W().State(), wired::Close);
    EXPECT_EQ(Sent_Count(), sent);  // address 8 is not polled
    Close_Confirmed();
    EXPECT_FALSE(e.In_Scan());
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 1}));
    EXPECT_EQ(fe.lists.Wired.Items.at(0)->List_Var.size(), 2u);
}

TEST_F(Primary, CallbackFindsTheListAndTheAnswerBufferUnlocked) {
    static TSlaveLists *lists = nullptr;
    static TWiredRig *engine = nullptr;
    static int unlocked = 0;
    lists = &fe.lists;
    engine = &e;
    unlocked = 0;
    ASSERT_TRUE(e.Start_Scan(Wired_Options({},
                                           [](int32_t event, int32_t, int32_t found, int32_t) {
                                               if (event != 2 || found != 1) return;
                                               if (lists->Wired.Lock.try_lock()) {
                                                   unlocked += lists->Wired.Items.size() == 1 ? 1 : 0;
                                                   lists->Wired.Lock.unlock();
                                               }
                                               if (engine->Link().Answer_Lock().try_lock()) {
                                                   ++unlocked;
                                                   engine->Link().Answer_Lock().unlock();
                                               }
                                           }),
                             Gateway));
    Step();
    Answer(Ans_Enabled);
    Step();
    Through_Broadcast();
    Step(2);
    Answer(Rsp_Ud(0, 0x1, Volume_Record(1)));
    Step();
    EXPECT_EQ(unlocked, 2);
}

TEST_F(Primary, FailingCallbackIsDiscardedAndTheScanGoesOn) {
    ASSERT_TRUE(e.Start_Scan(
        Wired_Options({}, [](int32_t, int32_t, int32_t, int32_t) { throw std::runtime_error("host failure"); }),
        Gateway));
    Step();
    Answer(Ans_Enabled);
    Step();
    EXPECT_NO_THROW(Step());  // 2: begin report
    EXPECT_EQ(W().State(), wired::Broadcast_Wait);
}

TEST_F(Primary, NoCallbackIsFine) {
    ASSERT_TRUE(e.Start_Scan(Wired_Options({}, nullptr), Gateway));
    Step();
    Answer(Ans_Enabled);
    Step(2);
    EXPECT_EQ(W().State(), wired::Broadcast_Wait);
}

}  // namespace
}  // namespace korvex::testing
