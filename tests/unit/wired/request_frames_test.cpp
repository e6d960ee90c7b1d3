// The request frames byte for byte, and the three answer tests.
#include <gtest/gtest.h>

#include <array>

#include "unit/wired/wired_test_support.h"

namespace korvex::testing {
namespace {

using wired::TFcbRule;

// One builder call with the bytes it must give. The call is kept as a function, so the builder
// runs inside the test body and not while the suite is being registered.
struct FrameCase {
    const char *name;
    std::function<Bytes()> build;
    Bytes expected;
};

// GoogleTest finds this overload by argument lookup and prints the case name in a failure message
// instead of a dump of the object's bytes.
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class RequestFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RequestFrames, BuildsTheExactBytes) { EXPECT_EQ(GetParam().build(), GetParam().expected); }

// The default rule follows the frame count: an even count gives control byte 0x7B, an odd one
// 0x5B. The two differ in bit 0x20, the FCB.
constexpr TFcbRule Alternating{};
// With the first member true the count no longer matters and the second member decides the bit, so
// counts 0 and 1 both give 0x5B here.
constexpr TFcbRule Fixed_Clear{true, 0};
constexpr TFcbRule Fixed_Set{true, 1};

// The byte before the closing 0x16 is the sum of the bytes from the control byte on, modulo 256.
// In a short frame that is control plus address: 0x40 + 0xFF = 0x13F gives 0x3F. In a long frame
// the sum starts after the second 0x68: 0x73 + 0xFF + 0x50 = 0x1C2 gives 0xC2.
INSTANTIATE_TEST_SUITE_P(
    EveryBuilder, RequestFrames,
    ::testing::Values(
        FrameCase{"SndNkeBroadcast", [] { return wired::Build_SND_NKE(255); }, {0x10, 0x40, 0xFF, 0x3F, 0x16}},
        FrameCase{"SndNkeSelected", [] { return wired::Build_SND_NKE(253); }, {0x10, 0x40, 0xFD, 0x3D, 0x16}},
        FrameCase{"SndNkeAddressZero", [] { return wired::Build_SND_NKE(0); }, {0x10, 0x40, 0x00, 0x40, 0x16}},
        FrameCase{"ReqUd2FirstTelegramCarriesFcb",
                  [] { return wired::Build_REQ_UD2(5, 0, Alternating); },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        FrameCase{"ReqUd2SecondTelegramClearsFcb",
                  [] { return wired::Build_REQ_UD2(5, 1, Alternating); },
                  {0x10, 0x5B, 0x05, 0x60, 0x16}},
        FrameCase{"ReqUd2ThirdTelegramSetsFcbAgain",
                  [] { return wired::Build_REQ_UD2(5, 2, Alternating); },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        // The frame count is the argument alone: the builder has no other state to read.
        FrameCase{"ReqUd2FcbFollowsTheFrameCountArgument",
                  [] { return wired::Build_REQ_UD2(5, 0, Alternating); },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        FrameCase{"ReqUd2FixedClearOnEvenCount",
                  [] { return wired::Build_REQ_UD2(5, 0, Fixed_Clear); },
                  {0x10, 0x5B, 0x05, 0x60, 0x16}},
        FrameCase{"ReqUd2FixedClearOnOddCount",
                  [] { return wired::Build_REQ_UD2(5, 1, Fixed_Clear); },
                  {0x10, 0x5B, 0x05, 0x60, 0x16}},
        FrameCase{"ReqUd2FixedSetByAnyNonZeroValue",
                  [] {
                      // Count 1 would clear the bit under the alternating rule, so 0x7B can come
                      // only from the fixed value. The value 2 has its lowest bit clear, which
                      // shows that it is tested against zero and not masked.
                      return wired::Build_REQ_UD2(5, 1, TFcbRule{true, 2});
                  },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        FrameCase{"ReqUd2ChecksumWrapsModulo256",
                  [] { return wired::Build_REQ_UD2(253, 0, Alternating); },
                  {0x10, 0x7B, 0xFD, 0x78, 0x16}},
        FrameCase{"AppResetBroadcast",
                  [] { return wired::Build_App_Reset(255, Alternating); },
                  {0x68, 0x03, 0x03, 0x68, 0x73, 0xFF, 0x50, 0xC2, 0x16}},
        FrameCase{"AppResetFixedClear",
                  [] { return wired::Build_App_Reset(255, Fixed_Clear); },
                  {0x68, 0x03, 0x03, 0x68, 0x53, 0xFF, 0x50, 0xA2, 0x16}},
        FrameCase{"AppResetFixedSet",
                  [] { return wired::Build_App_Reset(7, Fixed_Set); },
                  {0x68, 0x03, 0x03, 0x68, 0x73, 0x07, 0x50, 0xCA, 0x16}},
        // No frame count enters the reset at all.
        FrameCase{"AppResetIgnoresFrameCount",
                  [] { return wired::Build_App_Reset(255, Alternating); },
                  {0x68, 0x03, 0x03, 0x68, 0x73, 0xFF, 0x50, 0xC2, 0x16}},
        FrameCase{
            "SelectFirstDigitOnly",
            [] {
                // A digit of -1 becomes the wildcard nibble F. The first digit is the high nibble
                // of the fourth identification byte, so 3 followed by a wildcard gives 0x3F there.
                // The four bytes after the identification are 0xFF in each selection case.
                return wired::Build_Select_Secondary({3, -1, -1, -1, -1, -1, -1, -1}, Alternating);
            },
            {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA, 0x16}},
        FrameCase{
            "SelectAllDigitsLeastSignificantByteFirst",
            [] {
                // Digits pair up from the left into 12, 34, 56, 78 and are sent in reverse, so
                // 0x78 comes first. The checksum is 0x1C2 for the three leading bytes, 0x114 for
                // the digits and 0x3FC for the wildcards: 0x6D2, sent as 0xD2.
                return wired::Build_Select_Secondary({1, 2, 3, 4, 5, 6, 7, 8}, Alternating);
            },
            {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xD2, 0x16}},
        FrameCase{
            "SelectTwoDigitsWithFixedClearBit",
            [] { return wired::Build_Select_Secondary({3, 5, -1, -1, -1, -1, -1, -1}, Fixed_Clear); },
            {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0x35, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0, 0x16}},
        FrameCase{
            "SelectAllWildcards",
            [] { return wired::Build_Select_Secondary({-1, -1, -1, -1, -1, -1, -1, -1}, Alternating); },
            {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBA, 0x16}}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

// A 5-byte frame is assigned over a 17-byte one. Comparing the whole buffer shows that no tail of
// the longer frame stays behind.
TEST(RequestFrames, EachBuilderReplacesTheWholeFrame) {
    Bytes request = wired::Build_Select_Secondary({1, 2, 3, 4, 5, 6, 7, 8}, Alternating);
    ASSERT_EQ(request.size(), 17u);
    request = wired::Build_SND_NKE(1);
    EXPECT_EQ(request, (Bytes{0x10, 0x40, 0x01, 0x41, 0x16}));
}

// ---- answer tests ---------------------------------------------------------------------------

struct AnswerCase {
    const char *name;
    Bytes answer;
    // The expected verdict of each test on the same bytes. No case in the table expects more than
    // one to be true.
    bool ack, long_frame, no_slave;
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

// The three tests as a scan applies them: to the answer buffer after the gateway's datagram.
struct Judged {
    bool ack, long_frame, no_slave;
};
// Applies the three tests to one stored answer with the length the link reports, so a case also
// covers how the datagram was taken into the buffer.
Judged Judge_Stored(FakeEngine &fe) {
    const link::TGatewayLink &l = fe.engine->Link();
    return {wired::Is_Ack(l.Answer(), l.Answer_Length()), wired::Is_Valid_Long_Frame(l.Answer(), l.Answer_Length()),
            wired::Is_No_Slave(l.Answer(), l.Answer_Length())};
}
// An engine in a wired scan, so that the gateway's datagrams reach the answer buffer.
void Start_Wired(FakeEngine &fe) { ASSERT_TRUE(fe.engine->Start_Scan(Wired_Options({}, nullptr), Gateway)); }

class AnswerTests : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTests, JudgeTheStoredAnswer) {
    FakeEngine fe;
    Start_Wired(fe);
    const AnswerCase &c = GetParam();
    // The scan must be running before this delivery, or the bytes would not reach the answer
    // buffer.
    fe.socket->Deliver(c.answer, Gateway);
    const Judged j = Judge_Stored(fe);
    EXPECT_EQ(j.ack, c.ack);
    EXPECT_EQ(j.long_frame, c.long_frame);
    EXPECT_EQ(j.no_slave, c.no_slave);
}

// The frame has 21 bytes around its data block, so 22 leaves one data byte of 0x2F. n must not be
// below 21: the subtraction is unsigned and would wrap to a huge block size.
Bytes Frame_Of_Length(size_t n) {
    // Rsp_Ud with a data block sized so that the frame has n bytes.
    return Rsp_Ud(1, 0x12345678, Bytes(n - 21, 0x2F));
}

// Takes the frame by value and changes one byte of that copy, leaving the checksum as it was. The
// index is not checked, so it must lie inside the frame.
Bytes With(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// Each damaged frame differs from a valid one in a single byte, so one rule at a time is tried. In
// the 30-byte frame index 0 and 3 are the start bytes, 28 the checksum and 29 the stop byte. Index
// 1 is the first copy of the length.
INSTANTIATE_TEST_SUITE_P(
    EveryRule, AnswerTests,
    ::testing::Values(
        AnswerCase{"SingleE5IsAck", {0xE5}, true, false, false},
        AnswerCase{"TwoE5AreNoAck", {0xE5, 0xE5}, false, false, false},
        AnswerCase{"OtherSingleByteIsNoAck", {0xE6}, false, false, false},
        AnswerCase{"EmptyAnswerIsNothing", {}, false, false, false},
        AnswerCase{"NoSlaveText", Text_Bytes("NO_SLAVE\n\r"), false, false, true},
        AnswerCase{"NoSlaveWithCarriageReturnFirstIsNot", Text_Bytes("NO_SLAVE\r\n"), false, false, false},
        AnswerCase{"NoSlaveWithoutLineEndIsNot", Text_Bytes("NO_SLAVE"), false, false, false},
        AnswerCase{"NoSlaveWithTrailingByteIsNot", Text_Bytes("NO_SLAVE\n\r "), false, false, false},
        AnswerCase{"LongFrameOf22BytesIsValid", Frame_Of_Length(22), false, true, false},
        AnswerCase{"LongFrameOf21BytesIsNot",
                   [] {
                       // 21 bytes with a correct checksum and stop byte.
                       Bytes f = Frame_Of_Length(22);
                       // Index 19 is the single data byte: 4 bytes of frame start, 3 of control,
                       // address and CI, then 12 of fixed header come before it. The length copies
                       // keep their old value, which does not matter because they still agree.
                       f.erase(f.begin() + 19);
                       unsigned sum = 0;
                       // Sums index 4 to 18 of the 21 bytes, leaving out the checksum and the stop
                       // byte.
                       for (size_t i = 4; i + 2 < f.size(); ++i) sum += f[i];
                       // The cast keeps the low 8 bits, which is the modulo 256 of the checksum.
                       f[f.size() - 2] = static_cast<uint8_t>(sum);
                       return f;
                   }(),
                   false, false, false},
        AnswerCase{"LengthCopiesThatDifferAreNot", With(Frame_Of_Length(40), 1, 0x99), false, false, false},
        AnswerCase{"WrongChecksumIsNot", With(Frame_Of_Length(30), 28, 0x00), false, false, false},
        AnswerCase{"WrongStopByteIsNot", With(Frame_Of_Length(30), 29, 0x17), false, false, false},
        AnswerCase{"WrongFirstStartByteIsNot", With(Frame_Of_Length(30), 0, 0x10), false, false, false},
        AnswerCase{"WrongSecondStartByteIsNot", With(Frame_Of_Length(30), 3, 0x10), false, false, false}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// A 40-byte frame would carry 40 - 6 = 34 (0x22) as its length. The checksum starts behind the
// length copies, so changing both leaves it correct and the frame is still accepted.
TEST(AnswerTests, LengthFieldIsOnlyComparedBetweenItsCopies) {
    FakeEngine fe;
    Start_Wired(fe);
    Bytes f = Frame_Of_Length(40);
    f[1] = f[2] = 0x99;  // both copies agree, neither matches the length
    fe.socket->Deliver(f, Gateway);
    EXPECT_TRUE(Judge_Stored(fe).long_frame);
}

TEST(AnswerTests, OutOfRangeLengthNeverReadsPastTheBuffer) {
    // A datagram longer than the answer buffer never becomes its length.
    FakeEngine fe;
    Start_Wired(fe);
    // With 0x68 in every place both start bytes are right and the length copies agree, so the
    // first checks alone would not turn this datagram away.
    fe.socket->Deliver(Bytes(100000, 0x68), Gateway);
    EXPECT_LE(fe.engine->Link().Answer_Length(), link::Ans_Array_Size);
    EXPECT_FALSE(Judge_Stored(fe).long_frame);
    // One byte over the buffer size is the smallest datagram that does not fit. Its bytes are all
    // 0xE5, so a length wrongly stored as 1 would show up as an acknowledgement.
    fe.socket->Deliver(Bytes(link::Ans_Array_Size + 1, 0xE5), Gateway);
    EXPECT_FALSE(Judge_Stored(fe).ack);
    EXPECT_FALSE(Judge_Stored(fe).no_slave);
}

}  // namespace
}  // namespace korvex::testing
