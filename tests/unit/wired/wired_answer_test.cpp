// Decode_Wired_Answer: the fixed header into a new slave, later telegrams into the same one.
// The frames arrive as the gateway's datagrams during a wired scan.
#include <gtest/gtest.h>

#include "unit/wired/wired_test_support.h"

namespace korvex::testing {
namespace {

// A wired scan started, so that the gateway's datagrams reach the answer buffer.
struct AnsweringEngine {
    FakeEngine fe;
    // Refers into fe, so fe has to be declared first: members are built in declaration order.
    TWiredRig &e = *fe.engine;
    // EXPECT is used because the ASSERT macros contain a return with a value, which a constructor
    // does not allow.
    AnsweringEngine() { EXPECT_TRUE(e.Start_Scan(Wired_Options({}, nullptr), Gateway)); }
    // Checks that the whole frame arrived before a test decodes it. Without that, a dropped
    // datagram would look like a decoding error.
    void Store(const Bytes &frame) {
        fe.socket->Deliver(frame, Gateway);
        ASSERT_TRUE(e.Link().Answer_Arrived());
        ASSERT_EQ(e.Link().Answer_Length(), frame.size());
    }
    // An index of -1 asks for a new slave. The result is the position of the slave that was
    // filled, to be passed in again for its next telegram; complete turns false when more records
    // follow.
    int32_t Decode(int32_t index, bool &complete) { return e.Wired().Decode_Wired_Answer(index, complete); }
};

class WiredAnswer : public ::testing::Test, protected AnsweringEngine {
protected:
    TSlave_MBus &Slave(size_t i) { return *fe.lists.Wired.Items.at(i); }
};

struct IdCase {
    const char *name;
    uint32_t id;
    const char *text;
};

class IdentificationText : public ::testing::TestWithParam<IdCase> {};

// Builds its own engine object because the fixture's base here is the parameter class and not
// WiredAnswer.
TEST_P(IdentificationText, IsUppercaseHexWithAtLeastTwoDigits) {
    AnsweringEngine a;
    a.Store(Rsp_Ud(3, GetParam().id, Volume_Record(1)));
    bool complete = false;
    ASSERT_EQ(a.Decode(-1, complete), 0);
    EXPECT_EQ(a.fe.lists.Wired.Items.at(0)->Secondary_Addresss, GetParam().text);
}

// Leading zeros are dropped down to a minimum of two digits: 0x00012345 gives 12345 and 7 gives
// 07.
INSTANTIATE_TEST_SUITE_P(Bcd, IdentificationText,
                         ::testing::Values(IdCase{"AllEightDigits", 0x12345678, "12345678"},
                                           IdCase{"NoLeadingZeros", 0x00012345, "12345"},
                                           IdCase{"AtLeastTwoDigits", 0x00000007, "07"},
                                           IdCase{"ZeroIsTwoZeros", 0x00000000, "00"},
                                           IdCase{"NonBcdNibblesUppercase", 0xABCDEF01, "ABCDEF01"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WiredAnswer, FirstTelegramCreatesTheSlaveFromTheHeader) {
    Store(Rsp_Ud(17, 0x12345678, Volume_Record(42), 0x2C2D, 0x1B, 0x07, 0x04));
    bool complete = false;
    EXPECT_EQ(Decode(-1, complete), 0);
    EXPECT_TRUE(complete);
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    const TSlave_MBus &s = Slave(0);
    EXPECT_EQ(s.Primary_Addresss, 17);
    // 11309 is 0x2C2D. It packs three letters of five bits each, with A as 1: 11, 1 and 13 give
    // KAM.
    EXPECT_EQ(s.Manufacture, 11309);
    EXPECT_EQ(s.descManufacture, "KAM");
    EXPECT_EQ(s.Version, 0x1B);
    EXPECT_EQ(s.Medium, 7);
    EXPECT_EQ(s.descmedium, "Water");
    EXPECT_EQ(s.Status, 4);
    ASSERT_EQ(s.List_Var.size(), 1u);
    // The lock is released when it returns.
    ASSERT_TRUE(fe.lists.Wired.Lock.try_lock());
    // The successful try_lock above took the lock, so it has to be given back before the fixture
    // is destroyed.
    fe.lists.Wired.Lock.unlock();
}

TEST_F(WiredAnswer, NewSlaveIsAppendedAfterTheOthers) {
    Store(Rsp_Ud(1, 0x11, Volume_Record(1)));
    bool complete = false;
    EXPECT_EQ(Decode(-1, complete), 0);
    Store(Rsp_Ud(2, 0x22, Volume_Record(2)));
    EXPECT_EQ(Decode(-1, complete), 1);
    EXPECT_EQ(Slave(1).Primary_Addresss, 2);
}

TEST_F(WiredAnswer, LaterTelegramAddsRecordsAndKeepsTheHeader) {
    Store(Rsp_Ud(5, 0x12345678, Volume_Record_More(1)));
    // Starts as true so that the false expected below must have been written by the decoder.
    bool complete = true;
    const int32_t index = Decode(-1, complete);
    EXPECT_FALSE(complete);
    ASSERT_EQ(Slave(0).List_Var.size(), 1u);
    // The second telegram claims another header: it changes nothing of the slave.
    Store(Rsp_Ud(9, 0x87654321, Volume_Record(2), 0x1234, 0x99, 0x02, 0x10));
    // Passing the first result back selects the same slave. Address 9, the other identification
    // and the other medium in this telegram must leave no trace, while its record is added.
    EXPECT_EQ(Decode(index, complete), index);
    EXPECT_TRUE(complete);
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    const TSlave_MBus &s = Slave(0);
    EXPECT_EQ(s.Primary_Addresss, 5);
    EXPECT_EQ(s.Secondary_Addresss, "12345678");
    EXPECT_EQ(s.Manufacture, 0x2C2D);
    EXPECT_EQ(s.Medium, 7);
    ASSERT_EQ(s.List_Var.size(), 2u);
    EXPECT_NE(s.List_Var[0]->ValueStr, s.List_Var[1]->ValueStr);  // first telegram's record first
}

TEST_F(WiredAnswer, BlockWithOnlyMoreRecordsFollowCreatesAnEmptySlave) {
    // 0x1F as the first byte of a record block announces that more records follow in the next
    // telegram. The three bytes behind it must not be read as a record.
    Store(Rsp_Ud(5, 0x1, Bytes{0x1F, 0x01, 0x02, 0x03}));
    bool complete = true;
    EXPECT_EQ(Decode(-1, complete), 0);
    EXPECT_FALSE(complete);
    ASSERT_EQ(fe.lists.Wired.Items.size(), 1u);
    EXPECT_TRUE(Slave(0).List_Var.empty());
}

TEST_F(WiredAnswer, AnIndexTheListNoLongerHasCreatesANewSlave) {
    Store(Rsp_Ud(5, 0x1, Volume_Record(1)));
    bool complete = false;
    // Index 7 points past an empty list. The decoder falls back to appending, so the slave lands
    // at 0 and that is the index returned.
    EXPECT_EQ(Decode(7, complete), 0);
    EXPECT_EQ(fe.lists.Wired.Items.size(), 1u);
}

}  // namespace
}  // namespace korvex::testing
