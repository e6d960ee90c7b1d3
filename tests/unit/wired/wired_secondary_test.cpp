// The secondary address search: its resets, the digit and answer states of every level,
// the depth-first descent on collisions, the reading of a selected slave and its report.
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/wired/wired_test_support.h"

namespace korvex::testing {
namespace {

class Secondary : public WiredScanTest {
protected:
    void Start_Search(ScanOptions o = {}) {
        o.type = saSecondaryAddress;
        Start_Confirmed(o);
        ASSERT_EQ(e.Step_Scan, 100);
    }
    // Through the begin and the resets: the machine stands at the first digit state.
    void Start_Digits() {
        Start_Search();
        Step(2);  // 100, 105
        Expire();
        Step(2);  // 106, 107
        ASSERT_EQ(e.Step_Scan, 108);
        ASSERT_EQ(Reports().size(), 1u);
    }
    int32_t *Digit(int level) {
        int32_t *d[8] = {&e.Index_A, &e.Index_B, &e.Index_C, &e.Index_D,
                         &e.Index_E, &e.Index_F, &e.Index_G, &e.Index_H};
        return d[level];
    }
    void Set_Digits(std::vector<int32_t> d) {
        for (int level = 0; level < 8; ++level) *Digit(level) = d[static_cast<size_t>(level)];
    }
};

TEST_F(Secondary, BeginsWithItsReportAndTheBroadcastSndNke) {
    Start_Search();
    Step();  // 100
    EXPECT_EQ(Reports(), (std::vector<Report>{{1, 0, 0, 2}}));
    EXPECT_EQ(e.Phase_Scan_Sec_Add, 2);
    EXPECT_EQ(e.TimeOut_Calc, 587);
    EXPECT_EQ(e.Step_Scan, 105);  // neither SND_NKE nor reset chosen
    const uint64_t slept = Clock().slept_ms;
    Step();  // 105
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x40, 0xFF, 0x3F, 0x16}));
    EXPECT_EQ(e.Step_Scan, 106);
    Clock().now = e.Start_Send + 587;
    Step();
    EXPECT_EQ(e.Step_Scan, 106);
    Clock().now += 1;
    Step();
    EXPECT_EQ(e.Step_Scan, 107);
    Step();
    EXPECT_EQ(e.Step_Scan, 108);
    for (int level = 0; level < 8; ++level) EXPECT_EQ(*Digit(level), -1);
    EXPECT_EQ(Clock().slept_ms, slept) << "the secondary search has no pauses";
}

TEST_F(Secondary, SndNkeToTheSelectedAddressAndResetOfAllFirst) {
    ScanOptions o;
    o.snd_nke = true;
    o.app_reset = true;
    Start_Search(o);
    Step();  // 100
    EXPECT_EQ(e.Step_Scan, 101);
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x40, 0xFD, 0x3D, 0x16}));
    Answer(Bytes{0x12});  // any other answer: the wait goes on
    Step();
    EXPECT_EQ(e.Step_Scan, 102);
    Answer(Bytes{0xE5});
    Step();
    EXPECT_EQ(e.Step_Scan, 103);
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x68, 0x03, 0x03, 0x68, 0x73, 0xFF, 0x50, 0xC2, 0x16}));
    Answer(Bytes{0xE5, 0xE5});
    Step();
    EXPECT_EQ(e.Step_Scan, 104);
    Expire();
    Step();
    EXPECT_EQ(e.Step_Scan, 105);
}

TEST_F(Secondary, SndNkeOnlyGoesFromItsWaitToTheBroadcast) {
    ScanOptions o;
    o.snd_nke = true;
    Start_Search(o);
    Step(2);  // 100, 101
    Expire();
    Step();
    EXPECT_EQ(e.Step_Scan, 105);
}

TEST_F(Secondary, ResetOnlyStartsWithTheReset) {
    ScanOptions o;
    o.app_reset = true;
    Start_Search(o);
    Step();
    EXPECT_EQ(e.Step_Scan, 103);
}

// ---- one level: its digit state and the four kinds of answer -----------------------------------

enum class Reply { Ack, NoSlave, Collision, None };

struct LevelCase {
    int level;
    Reply reply;
    int32_t next;
};

std::string Name(const ::testing::TestParamInfo<LevelCase> &info) {
    const char *r[] = {"Ack", "NoSlave", "Collision", "TimeOut"};
    return "Level" + std::to_string(info.param.level) + r[static_cast<int>(info.param.reply)];
}

class LevelStep : public Secondary, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelStep, LeadsToItsNextState) {
    const LevelCase &c = GetParam();
    Start_Digits();
    // Digits above the level fixed, the level's own at 3, the deeper ones anything.
    std::vector<int32_t> d(8, 7);
    for (int k = 0; k < c.level; ++k) d[static_cast<size_t>(k)] = k;
    d[static_cast<size_t>(c.level)] = 3;
    Set_Digits(d);
    e.Step_Scan = 108 + 2 * c.level;
    Step();
    // The level's digit goes on by one, every deeper digit becomes a wildcard.
    EXPECT_EQ(*Digit(c.level), 4);
    for (int k = c.level + 1; k < 8; ++k) EXPECT_EQ(*Digit(k), -1);
    EXPECT_EQ(e.Step_Scan, 109 + 2 * c.level);
    ASSERT_EQ(Last_Sent().bytes.size(), 17u);
    std::string pattern;
    for (int k = 0; k < 8; ++k) pattern += k < c.level ? char('0' + k) : k == c.level ? '4' : 'F';
    EXPECT_EQ(FakeBus::Pattern(Last_Sent().bytes), pattern);
    EXPECT_EQ(e.TimeOut_Calc, 587);

    switch (c.reply) {
        case Reply::Ack: Answer(Bytes{0xE5}); break;
        case Reply::NoSlave: Answer(No_Slave); break;
        case Reply::Collision: Answer(Bytes{0xE5, 0xE5}); break;
        case Reply::None:
            Clock().now = e.Start_Send + 587;
            Step();
            EXPECT_EQ(e.Step_Scan, 109 + 2 * c.level) << "not before the time-out";
            Clock().now += 1;
            break;
    }
    Step();
    EXPECT_EQ(e.Step_Scan, c.next);
    if (c.reply == Reply::Ack) {
        EXPECT_EQ(e.Sec_Add_Next_Step, 108 + 2 * c.level);
        EXPECT_EQ(e.Num_Frame_Read, 0);
    }
    EXPECT_EQ(Reports().size(), 1u) << "selections report nothing";
}

std::vector<LevelCase> Level_Cases() {
    std::vector<LevelCase> cases;
    for (int k = 0; k < 8; ++k) {
        cases.push_back({k, Reply::Ack, 124});
        cases.push_back({k, Reply::NoSlave, 108 + 2 * k});
        cases.push_back({k, Reply::Collision, k < 7 ? 108 + 2 * (k + 1) : 122});
        cases.push_back({k, Reply::None, 108 + 2 * k});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, LevelStep, ::testing::ValuesIn(Level_Cases()), Name);

TEST_F(Secondary, DigitPastNineGoesBackToTheLevelAbove) {
    Start_Digits();
    Set_Digits({2, 5, 9, -1, -1, -1, -1, -1});
    e.Step_Scan = 112;
    const size_t sent = Sent_Count();
    Step();
    EXPECT_EQ(e.Step_Scan, 110);
    EXPECT_EQ(Sent_Count(), sent);
    Step();  // level 1 goes on with its next digit
    EXPECT_EQ(FakeBus::Pattern(Last_Sent().bytes), "26FFFFFF");
}

TEST_F(Secondary, FirstDigitPastNineCompletesTheSearch) {
    Start_Digits();
    Set_Digits({9, -1, -1, -1, -1, -1, -1, -1});
    e.Step_Scan = 108;
    Step();
    EXPECT_EQ(e.Step_Scan, 200);
    EXPECT_EQ(e.Phase_Scan_Sec_Add, 3);
    EXPECT_TRUE(e.Enable_Send_In_Last_Step);
    EXPECT_EQ(e.Type_To_Send_In_Last_Step, 2u);
    Close_Confirmed();
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 2}));
}

TEST_F(Secondary, StopBeforeASelectionEndsWithoutTheEndEvent) {
    Start_Digits();
    Set_Digits({4, -1, -1, -1, -1, -1, -1, -1});
    e.Step_Scan = 108;
    e.Stop_Scan();
    const size_t sent = Sent_Count();
    Step();
    EXPECT_EQ(e.Step_Scan, 200);
    EXPECT_EQ(Sent_Count(), sent);
    EXPECT_EQ(e.Index_A, 4);
    Close_Confirmed();
    EXPECT_FALSE(e.FInScan);
    EXPECT_EQ(Reports().back(), (Report{1, 0, 0, 2}));  // nothing after the begin
}

TEST_F(Secondary, SelectedSlaveIsReadAtAddress253AndReportedWithItsIdentification) {
    Start_Digits();
    Set_Digits({2, 4, -1, -1, -1, -1, -1, -1});  // level 1, after a collision on 2
    e.Step_Scan = 110;
    Step();
    Answer(Bytes{0xE5});
    Step();
    ASSERT_EQ(e.Step_Scan, 124);
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x7B, 0xFD, 0x78, 0x16}));
    EXPECT_EQ(e.TimeOut_Calc, 1802);
    Answer(Rsp_Ud(9, 0x21436587, Volume_Record_More(1)));
    Step();
    EXPECT_EQ(e.Step_Scan, 124);  // more records: the next telegram
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x5B, 0xFD, 0x58, 0x16}));
    Answer(Rsp_Ud(9, 0x21436587, Volume_Record(2)));
    Step();
    EXPECT_TRUE(e.ID_Dev_Found);
    EXPECT_EQ(e.Step_Scan, 110);
    EXPECT_EQ(e.TimeOut_Calc, 587);
    EXPECT_EQ(Reports().back(), (Report{2, 0x21436587, 1, 2}));
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    EXPECT_EQ(fe.lists.Wired.Items[0]->List_Var.size(), 2u);
}

TEST_F(Secondary, SelectedSlaveWithoutValidAnswerIsPassedOverUnreported) {
    Start_Digits();
    Set_Digits({2, 4, -1, -1, -1, -1, -1, -1});  // level 1, after a collision on 2
    e.Step_Scan = 110;
    Step();
    Answer(Bytes{0xE5});
    Step(2);  // 109, 124
    Answer(Bytes{0xE5});
    Step();
    EXPECT_EQ(e.Step_Scan, 110);
    EXPECT_EQ(e.TimeOut_Calc, 587);
    // The same after a read that times out.
    e.Step_Scan = 124;
    e.Num_Frame_Read = 0;
    Step();
    Clock().now = e.Start_Send + 1802;
    Step();
    EXPECT_EQ(e.Step_Scan, 125);
    Clock().now += 1;
    Step();
    EXPECT_EQ(e.Step_Scan, 110);
    EXPECT_EQ(e.TimeOut_Calc, 587);
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(Secondary, CollisionOnTheFirstDigitIsResolvedDepthFirst) {
    // Two slaves whose numbers begin with 3 and differ in the second digit, one with 7.
    FakeBus bus;
    bus.slaves = {{1, 0x31000001, {Volume_Record(1)}},
                  {2, 0x35000002, {Volume_Record(2)}},
                  {3, 0x70000003, {Volume_Record_More(3), Volume_Record(4)}}};
    ScanOptions o;
    o.type = saSecondaryAddress;
    Start(o);
    Run_Against(e, Socket(), Clock(), bus);
    ASSERT_FALSE(e.FInScan);
    std::vector<std::string> patterns;
    for (const Bytes &s : bus.selections) patterns.push_back(FakeBus::Pattern(s));
    const std::vector<std::string> expected = {
        "0FFFFFFF", "1FFFFFFF", "2FFFFFFF", "3FFFFFFF",                          // 3: collision
        "30FFFFFF", "31FFFFFF", "32FFFFFF", "33FFFFFF", "34FFFFFF", "35FFFFFF",  // 31 and 35 read
        "36FFFFFF", "37FFFFFF", "38FFFFFF", "39FFFFFF",                          // back to the first digit
        "4FFFFFFF", "5FFFFFFF", "6FFFFFFF", "7FFFFFFF", "8FFFFFFF", "9FFFFFFF"};
    EXPECT_EQ(patterns, expected);
    EXPECT_EQ(Reports(), (std::vector<Report>{{1, 0, 0, 2},
                                              {2, 0x31000001, 1, 2},
                                              {2, 0x35000002, 1, 2},
                                              {2, 0x70000003, 1, 2},
                                              {3, 0, 0, 2}}));
    ASSERT_EQ(fe.lists.Wired.Items.size(), 3u);
    EXPECT_EQ(fe.lists.Wired.Items[2]->List_Var.size(), 2u);
    EXPECT_EQ(e.FResult, 1);
}

TEST_F(Secondary, CollisionOnTheLastDigitPassesTheSlavesOver) {
    // Two slaves that no digit of the number tells apart (same number, different makes).
    FakeBus bus;
    bus.slaves = {{1, 0x12345678, {Volume_Record(1)}}, {2, 0x12345678, {Volume_Record(2)}}};
    ScanOptions o;
    o.type = saSecondaryAddress;
    Start(o);
    Run_Against(e, Socket(), Clock(), bus);
    ASSERT_FALSE(e.FInScan);
    std::vector<std::string> patterns;
    for (const Bytes &s : bus.selections) patterns.push_back(FakeBus::Pattern(s));
    // The full number is tried, collides, and the last digit goes on to 9.
    const auto full = std::find(patterns.begin(), patterns.end(), "12345678");
    ASSERT_NE(full, patterns.end());
    EXPECT_EQ(*(full + 1), "12345679");
    EXPECT_EQ(*(full + 2), "1234568F");
    EXPECT_EQ(Reports(), (std::vector<Report>{{1, 0, 0, 2}, {3, 0, 0, 2}}));
    EXPECT_TRUE(fe.lists.Wired.Items.empty());
}

TEST_F(Secondary, StopDuringAReadFinishesItAndEndsWithoutTheEndEvent) {
    Start_Digits();
    Set_Digits({1, -1, -1, -1, -1, -1, -1, -1});
    e.Step_Scan = 108;
    Step();
    Answer(Bytes{0xE5});
    Step(2);  // 109, 124
    e.Stop_Scan();
    Answer(Rsp_Ud(9, 0x21436587, Volume_Record(2)));
    Step();
    EXPECT_EQ(Reports().back(), (Report{2, 0x21436587, 1, 2}));
    Step();
    EXPECT_EQ(e.Step_Scan, 200);
    Close_Confirmed();
    EXPECT_EQ(Reports().back(), (Report{2, 0x21436587, 1, 2}));
}

}  // namespace
}  // namespace korvex::testing
