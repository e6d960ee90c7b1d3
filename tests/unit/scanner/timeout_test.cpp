// TimeOut_Elapsed: strictly after the deadline, and the two wrap rules of the 32-bit tick.
#include <gtest/gtest.h>

#include "support/fake_environment.h"

namespace korvex::testing {
namespace {

constexpr uint32_t Wrap = 0xFFFFFFFFu;  // 2^32 - 1

struct TimeOutCase {
    const char *name;
    uint32_t start_send;
    int32_t timeout;
    uint32_t now;
    bool elapsed;
};

class TimeOutElapsed : public ::testing::TestWithParam<TimeOutCase> {};

TEST_P(TimeOutElapsed, FollowsTheDeadlineRules) {
    FakeEngine fe;
    const TimeOutCase &c = GetParam();
    link::TGatewayLink &l = fe.engine->Link();
    // The send stamps the time-out's start.
    fe.clock.now = c.start_send;
    l.Set_TimeOut(c.timeout);
    l.Send_Text("x", 10000);
    ASSERT_EQ(l.Start_Send(), c.start_send);
    fe.clock.now = c.now;
    EXPECT_EQ(l.TimeOut_Elapsed(), c.elapsed);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, TimeOutElapsed,
    ::testing::Values(
        // Ordinary deadline: false up to and at it, true one tick after.
        TimeOutCase{"AtTheSend", 1000, 587, 1000, false}, TimeOutCase{"AtTheDeadline", 1000, 587, 1587, false},
        TimeOutCase{"OneTickAfterTheDeadline", 1000, 587, 1588, true},
        TimeOutCase{"CounterBelowTheSendMeansItWrapped", 1000, 587, 999, true},
        TimeOutCase{"ZeroTimeOutAtTheSend", 5000, 0, 5000, false},
        TimeOutCase{"ZeroTimeOutOneTickLater", 5000, 0, 5001, true},
        // Upper half of the counter, far from the wrap.
        TimeOutCase{"UpperHalfAtTheDeadline", 0x80000000u + 12345, 587, 0x80000000u + 12345 + 587, false},
        TimeOutCase{"UpperHalfOneTickAfter", 0x80000000u + 12345, 587, 0x80000000u + 12345 + 588, true},
        // Deadline just before the wrap: 2^32 - 1296 + 1000 = 2^32 - 296.
        TimeOutCase{"NearWrapOneTickBefore", Wrap - 1295, 1000, Wrap - 296, false},
        TimeOutCase{"NearWrapAtTheDeadline", Wrap - 1295, 1000, Wrap - 295, false},
        TimeOutCase{"NearWrapOneTickAfter", Wrap - 1295, 1000, Wrap - 294, true},
        TimeOutCase{"NearWrapCounterWrapped", Wrap - 1295, 1000, 5, true},
        // Deadline beyond the wrap: 2^32 - 296 + 1000.
        TimeOutCase{"BeyondWrapTwoHundredTicksAfterTheSend", Wrap - 295, 1000, Wrap - 95, false},
        TimeOutCase{"BeyondWrapLastTickBeforeTheWrap", Wrap - 295, 1000, Wrap, false},
        TimeOutCase{"BeyondWrapWrappedAtTick500", Wrap - 295, 1000, 500, false},
        TimeOutCase{"BeyondWrapWrappedAtTick1000", Wrap - 295, 1000, 1000, false},
        TimeOutCase{"BeyondWrapWrappedAtTick1001", Wrap - 295, 1000, 1001, true},
        // A deadline of exactly 2^32 - 1 counts as beyond the wrap.
        TimeOutCase{"DeadlineAtTheLastTickNotYetWrapped", Wrap - 1000, 1000, Wrap, false},
        TimeOutCase{"DeadlineAtTheLastTickWrappedBelowTimeOut", Wrap - 1000, 1000, 1000, false},
        TimeOutCase{"DeadlineAtTheLastTickWrappedAboveTimeOut", Wrap - 1000, 1000, 1001, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvex::testing
