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
        ASSERT_EQ(W().State(), wired::Secondary_Begin);
    }
    // Through the begin and the resets: the machine stands at the first digit state.
    void Start_Digits() {
        Start_Search();
        Step(2);  // 100, 105
        Expire();
        Step(2);  // 106, 107
        ASSERT_EQ(W().State(), wired::Digit_State(0));
        ASSERT_EQ(Reports().size(), 1u);
    }
    int32_t Digit(int level) { return W().Digits()[static_cast<size_t>(level)]; }
    std::vector<int32_t> Digits() { return {W().Digits().begin(), W().Digits().end()}; }
    // From the first digit state, the search walked along `path` (see Walk_Path) until the
    // machine stands at the digit state of `level` with these digits.
    void Walk_To(const std::vector<int32_t> &path, int level, const std::vector<int32_t> &digits) {
        Run_Until(
            fe, [&path](const Bytes &request) { return Walk_Path(path, request); },
            [&] { return W().State() == wired::Digit_State(level) && Digits() == digits; });
        ASSERT_EQ(W().State(), wired::Digit_State(level));
        ASSERT_EQ(Digits(), digits);
        ASSERT_EQ(Reports().size(), 1u);
    }
};

TEST_F(Secondary, BeginsWithItsReportAndTheBroadcastSndNke) {
    Start_Search();
    Step();  // 100
    EXPECT_EQ(Reports(), (std::vector<Report>{{1, 0, 0, 2}}));
    EXPECT_EQ(Link().TimeOut_Calc(), 587);
    EXPECT_EQ(W().State(), wired::Secondary_Broadcast);  // neither SND_NKE nor reset chosen
    const uint64_t slept = Clock().slept_ms;
    Step();  // 105
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x40, 0xFF, 0x3F, 0x16}));
    EXPECT_EQ(W().State(), wired::Secondary_Broadcast_Wait);
    Clock().now = Link().Start_Send() + 587;
    Step();
    EXPECT_EQ(W().State(), wired::Secondary_Broadcast_Wait);
    Clock().now += 1;
    Step();
    EXPECT_EQ(W().State(), wired::Digits_Clear);
    Step();
    EXPECT_EQ(W().State(), wired::Digit_State(0));
    for (int level = 0; level < 8; ++level) EXPECT_EQ(Digit(level), -1);
    EXPECT_EQ(Clock().slept_ms, slept) << "the secondary search has no pauses";
}

TEST_F(Secondary, SndNkeToTheSelectedAddressAndResetOfAllFirst) {
    ScanOptions o;
    o.snd_nke = true;
    o.app_reset = true;
    Start_Search(o);
    Step();  // 100
    EXPECT_EQ(W().State(), wired::Secondary_Nke);
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x40, 0xFD, 0x3D, 0x16}));
    Answer(Bytes{0x12});  // any other answer: the wait goes on
    Step();
    EXPECT_EQ(W().State(), wired::Secondary_Nke_Wait);
    Answer(Bytes{0xE5});
    Step();
    EXPECT_EQ(W().State(), wired::Secondary_Reset);
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x68, 0x03, 0x03, 0x68, 0x73, 0xFF, 0x50, 0xC2, 0x16}));
    Answer(Bytes{0xE5, 0xE5});
    Step();
    EXPECT_EQ(W().State(), wired::Secondary_Reset_Wait);
    Expire();
    Step();
    EXPECT_EQ(W().State(), wired::Secondary_Broadcast);
}

TEST_F(Secondary, SndNkeOnlyGoesFromItsWaitToTheBroadcast) {
    ScanOptions o;
    o.snd_nke = true;
    Start_Search(o);
    Step(2);  // 100, 101
    Expire();
    Step();
    EXPECT_EQ(W().State(), wired::Secondary_Broadcast);
}

TEST_F(Secondary, ResetOnlyStartsWithTheReset) {
    ScanOptions o;
    o.app_reset = true;
    Start_Search(o);
    Step();
    EXPECT_EQ(W().State(), wired::Secondary_Reset);
}

// ---- one level: its digit state and the four kinds of answer -----------------------------------

enum class Reply { Ack, NoSlave, Collision, None };

struct LevelCase {
    int level;
    Reply reply;
    wired::TWiredState next;
};

std::string Name(const ::testing::TestParamInfo<LevelCase> &info) {
    const char *r[] = {"Ack", "NoSlave", "Collision", "TimeOut"};
    return "Level" + std::to_string(info.param.level) + r[static_cast<int>(info.param.reply)];
}

class LevelStep : public Secondary, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelStep, LeadsToItsNextState) {
    const LevelCase &c = GetParam();
    Start_Digits();
    // Digits above the level fixed, the level's own at 3; below the last level the search
    // comes back from the next one, whose digit went past nine.
    std::vector<int32_t> d(8, -1);
    std::vector<int32_t> path;
    for (int k = 0; k < c.level; ++k) path.push_back(d[static_cast<size_t>(k)] = k);
    d[static_cast<size_t>(c.level)] = 3;
    if (c.level + 1 < 8) {
        path.push_back(3);
        d[static_cast<size_t>(c.level + 1)] = 10;
    }
    Walk_To(path, c.level, d);
    Step();
    // The level's digit goes on by one, every deeper digit becomes a wildcard.
    EXPECT_EQ(Digit(c.level), 4);
    for (int k = c.level + 1; k < 8; ++k) EXPECT_EQ(Digit(k), -1);
    EXPECT_EQ(W().State(), wired::Digit_Wait_State(c.level));
    ASSERT_EQ(Last_Sent().bytes.size(), 17u);
    std::string pattern;
    for (int k = 0; k < 8; ++k) pattern += k < c.level ? char('0' + k) : k == c.level ? '4' : 'F';
    EXPECT_EQ(FakeBus::Pattern(Last_Sent().bytes), pattern);
    EXPECT_EQ(Link().TimeOut_Calc(), 587);

    switch (c.reply) {
        case Reply::Ack: Answer(Bytes{0xE5}); break;
        case Reply::NoSlave: Answer(No_Slave); break;
        case Reply::Collision: Answer(Bytes{0xE5, 0xE5}); break;
        case Reply::None:
            Clock().now = Link().Start_Send() + 587;
            Step();
            EXPECT_EQ(W().State(), wired::Digit_Wait_State(c.level)) << "not before the time-out";
            Clock().now += 1;
            break;
    }
    Step();
    EXPECT_EQ(W().State(), c.next);
    if (c.reply == Reply::Ack) {
        EXPECT_EQ(W().After_Selected_Read(), wired::Digit_State(c.level));
        EXPECT_EQ(W().Num_Frame_Read(), 0);
    }
    EXPECT_EQ(Reports().size(), 1u) << "selections report nothing";
}

std::vector<LevelCase> Level_Cases() {
    std::vector<LevelCase> cases;
    for (int k = 0; k < 8; ++k) {
        cases.push_back({k, Reply::Ack, wired::Selected_Read});
        cases.push_back({k, Reply::NoSlave, wired::Digit_State(k)});
        cases.push_back({k, Reply::Collision, k < 7 ? wired::Digit_State(k + 1) : wired::Digit_State(7)});
        cases.push_back({k, Reply::None, wired::Digit_State(k)});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, LevelStep, ::testing::ValuesIn(Level_Cases()), Name);

TEST_F(Secondary, DigitPastNineGoesBackToTheLevelAbove) {
    Start_Digits();
    Walk_To({2, 5}, 2, {2, 5, 9, -1, -1, -1, -1, -1});
    const size_t sent = Sent_Count();
    Step();
    EXPECT_EQ(W().State(), wired::Digit_State(1));
    EXPECT_EQ(Sent_Count(), sent);
    Step();  // level 1 goes on with its next digit
    EXPECT_EQ(FakeBus::Pattern(Last_Sent().bytes), "26FFFFFF");
}

TEST_F(Secondary, FirstDigitPastNineCompletesTheSearch) {
    Start_Digits();
    Walk_To({}, 0, {9, -1, -1, -1, -1, -1, -1, -1});
    Step();
    EXPECT_EQ(W().State(), wired::Close);
    EXPECT_TRUE(W().Reports_End());
    EXPECT_EQ(W().End_Kind(), 2);
    Close_Confirmed();
    EXPECT_EQ(Reports().back(), (Report{3, 0, 0, 2}));
}

TEST_F(Secondary, StopBeforeASelectionEndsWithoutTheEndEvent) {
    Start_Digits();
    Walk_To({}, 0, {4, -1, -1, -1, -1, -1, -1, -1});
    e.Stop_Scan();
    const size_t sent = Sent_Count();
    Step();
    EXPECT_EQ(W().State(), wired::Close);
    EXPECT_EQ(Sent_Count(), sent);
    EXPECT_EQ(Digit(0), 4);
    Close_Confirmed();
    EXPECT_FALSE(e.In_Scan());
    EXPECT_EQ(Reports().back(), (Report{1, 0, 0, 2}));  // nothing after the begin
}

TEST_F(Secondary, SelectedSlaveIsReadAtAddress253AndReportedWithItsIdentification) {
    Start_Digits();
    Walk_To({2}, 1, {2, 4, -1, -1, -1, -1, -1, -1});  // level 1, after a collision on 2
    Step();
    Answer(Bytes{0xE5});
    Step();
    ASSERT_EQ(W().State(), wired::Selected_Read);
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x7B, 0xFD, 0x78, 0x16}));
    EXPECT_EQ(Link().TimeOut_Calc(), 1802);
    Answer(Rsp_Ud(9, 0x21436587, Volume_Record_More(1)));
    Step();
    EXPECT_EQ(W().State(), wired::Selected_Read);  // more records: the next telegram
    Step();
    EXPECT_EQ(Last_Sent().bytes, (Bytes{0x10, 0x5B, 0xFD, 0x58, 0x16}));
    Answer(Rsp_Ud(9, 0x21436587, Volume_Record(2)));
    Step();
    EXPECT_TRUE(W().ID_Dev_Found());
    EXPECT_EQ(W().State(), wired::Digit_State(1));
    EXPECT_EQ(Link().TimeOut_Calc(), 587);
    EXPECT_EQ(Reports().back(), (Report{2, 0x21436587, 1, 2}));
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    EXPECT_EQ(fe.lists.Wired.Items[0]->List_Var.size(), 2u);
}

TEST_F(Secondary, SelectedSlaveWithoutValidAnswerIsPassedOverUnreported) {
    Start_Digits();
    Walk_To({2}, 1, {2, 4, -1, -1, -1, -1, -1, -1});  // level 1, after a collision on 2
    Step();
    Answer(Bytes{0xE5});
    Step(2);  // 109, 124
    Answer(Bytes{0xE5});
    Step();
    EXPECT_EQ(W().State(), wired::Digit_State(1));
    EXPECT_EQ(Link().TimeOut_Calc(), 587);
    // The same after a read that times out: the next digit's selection is acknowledged.
    Step();
    Answer(Bytes{0xE5});
    Step();
    ASSERT_EQ(W().State(), wired::Selected_Read);
    ASSERT_EQ(W().Num_Frame_Read(), 0);
    Step();
    Clock().now = Link().Start_Send() + 1802;
    Step();
    EXPECT_EQ(W().State(), wired::Selected_Read_Wait);
    Clock().now += 1;
    Step();
    EXPECT_EQ(W().State(), wired::Digit_State(1));
    EXPECT_EQ(Link().TimeOut_Calc(), 587);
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
    Run_Against(fe, bus);
    ASSERT_FALSE(e.In_Scan());
    std::vector<std::string> patterns;
    for (const Bytes &s : bus.selections) patterns.push_back(FakeBus::Pattern(s));
    const std::vector<std::string> expected = {
        "0FFFFFFF", "1FFFFFFF", "2FFFFFFF", "3FFFFFFF",                          // 3: collision
        "30FFFFFF", "31FFFFFF", "32FFFFFF", "33FFFFFF", "34FFFFFF", "35FFFFFF",  // 31 and 35 read
        "36FFFFFF", "37FFFFFF", "38FFFFFF", "39FFFFFF",                          // back to the first digit
        "4FFFFFFF", "5FFFFFFF", "6FFFFFFF", "7FFFFFFF", "8FFFFFFF", "9FFFFFFF"};
    EXPECT_EQ(patterns, expected);
    EXPECT_EQ(Reports(),
              (std::vector<Report>{
                  {1, 0, 0, 2}, {2, 0x31000001, 1, 2}, {2, 0x35000002, 1, 2}, {2, 0x70000003, 1, 2}, {3, 0, 0, 2}}));
    ASSERT_EQ(fe.lists.Wired.Items.size(), 3u);
    EXPECT_EQ(fe.lists.Wired.Items[2]->List_Var.size(), 2u);
    EXPECT_EQ(e.Result(), 1);
}

TEST_F(Secondary, CollisionOnTheLastDigitPassesTheSlavesOver) {
    // Two slaves that no digit of the number tells apart (same number, different makes).
    FakeBus bus;
    bus.slaves = {{1, 0x12345678, {Volume_Record(1)}}, {2, 0x12345678, {Volume_Record(2)}}};
    ScanOptions o;
    o.type = saSecondaryAddress;
    Start(o);
    Run_Against(fe, bus);
    ASSERT_FALSE(e.In_Scan());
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
    Walk_To({}, 0, {1, -1, -1, -1, -1, -1, -1, -1});
    Step();
    Answer(Bytes{0xE5});
    Step(2);  // 109, 124
    e.Stop_Scan();
    Answer(Rsp_Ud(9, 0x21436587, Volume_Record(2)));
    Step();
    EXPECT_EQ(Reports().back(), (Report{2, 0x21436587, 1, 2}));
    Step();
    EXPECT_EQ(W().State(), wired::Close);
    Close_Confirmed();
    EXPECT_EQ(Reports().back(), (Report{2, 0x21436587, 1, 2}));
}

}  // namespace
}  // namespace korvex::testing
