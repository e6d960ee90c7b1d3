// The request frames byte for byte, and the three answer tests.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "unit/wired/wired_test_support.h"

namespace korvex::testing {
namespace {

struct FrameCase {
    const char *name;
    std::function<void(TMBusScanDecode &)> build;
    Bytes expected;
};

void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class RequestFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RequestFrames, BuildsTheExactBytes) {
    FakeEngine fe;
    GetParam().build(*fe.engine);
    EXPECT_EQ(fe.engine->Req_Array, GetParam().expected);
}

void Digits(TMBusScanDecode &e, std::array<int32_t, 8> d) {
    e.Index_A = d[0], e.Index_B = d[1], e.Index_C = d[2], e.Index_D = d[3];
    e.Index_E = d[4], e.Index_F = d[5], e.Index_G = d[6], e.Index_H = d[7];
}

INSTANTIATE_TEST_SUITE_P(
    EveryBuilder, RequestFrames,
    ::testing::Values(
        FrameCase{"SndNkeBroadcast", [](TMBusScanDecode &e) { e.Build_SND_NKE(255); }, {0x10, 0x40, 0xFF, 0x3F, 0x16}},
        FrameCase{"SndNkeSelected", [](TMBusScanDecode &e) { e.Build_SND_NKE(253); }, {0x10, 0x40, 0xFD, 0x3D, 0x16}},
        FrameCase{"SndNkeAddressZero", [](TMBusScanDecode &e) { e.Build_SND_NKE(0); }, {0x10, 0x40, 0x00, 0x40, 0x16}},
        FrameCase{"ReqUd2FirstTelegramCarriesFcb",
                  [](TMBusScanDecode &e) { e.Build_REQ_UD2(5, 0); },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        FrameCase{"ReqUd2SecondTelegramClearsFcb",
                  [](TMBusScanDecode &e) { e.Build_REQ_UD2(5, 1); },
                  {0x10, 0x5B, 0x05, 0x60, 0x16}},
        FrameCase{"ReqUd2ThirdTelegramSetsFcbAgain",
                  [](TMBusScanDecode &e) { e.Build_REQ_UD2(5, 2); },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        FrameCase{"ReqUd2FcbFollowsTheFrameCountArgument",
                  [](TMBusScanDecode &e) {
                      e.Num_Frame_Read = 1;
                      e.Build_REQ_UD2(5, 0);
                  },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        FrameCase{"ReqUd2FixedClearOnEvenCount",
                  [](TMBusScanDecode &e) {
                      e.Fix_C_Field = true;
                      e.Build_REQ_UD2(5, 0);
                  },
                  {0x10, 0x5B, 0x05, 0x60, 0x16}},
        FrameCase{"ReqUd2FixedClearOnOddCount",
                  [](TMBusScanDecode &e) {
                      e.Fix_C_Field = true;
                      e.Build_REQ_UD2(5, 1);
                  },
                  {0x10, 0x5B, 0x05, 0x60, 0x16}},
        FrameCase{"ReqUd2FixedSetByAnyNonZeroValue",
                  [](TMBusScanDecode &e) {
                      e.Fix_C_Field = true;
                      e.Fix_C_Field_Value = 2;
                      e.Build_REQ_UD2(5, 1);
                  },
                  {0x10, 0x7B, 0x05, 0x80, 0x16}},
        FrameCase{"ReqUd2ChecksumWrapsModulo256",
                  [](TMBusScanDecode &e) { e.Build_REQ_UD2(253, 0); },
                  {0x10, 0x7B, 0xFD, 0x78, 0x16}},
        FrameCase{"AppResetBroadcast", [](TMBusScanDecode &e) { e.Build_App_Reset(255); },
                  {0x68, 0x03, 0x03, 0x68, 0x73, 0xFF, 0x50, 0xC2, 0x16}},
        FrameCase{"AppResetFixedClear",
                  [](TMBusScanDecode &e) {
                      e.Fix_C_Field = true;
                      e.Build_App_Reset(255);
                  },
                  {0x68, 0x03, 0x03, 0x68, 0x53, 0xFF, 0x50, 0xA2, 0x16}},
        FrameCase{"AppResetFixedSet",
                  [](TMBusScanDecode &e) {
                      e.Fix_C_Field = true;
                      e.Fix_C_Field_Value = 1;
                      e.Build_App_Reset(7);
                  },
                  {0x68, 0x03, 0x03, 0x68, 0x73, 0x07, 0x50, 0xCA, 0x16}},
        FrameCase{"AppResetIgnoresFrameCount",
                  [](TMBusScanDecode &e) {
                      e.Num_Frame_Read = 1;
                      e.Build_App_Reset(255);
                  },
                  {0x68, 0x03, 0x03, 0x68, 0x73, 0xFF, 0x50, 0xC2, 0x16}},
        FrameCase{"SelectFirstDigitOnly",
                  [](TMBusScanDecode &e) { Digits(e, {3, -1, -1, -1, -1, -1, -1, -1}); e.Build_Select_Secondary(); },
                  {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA,
                   0x16}},
        FrameCase{"SelectAllDigitsLeastSignificantByteFirst",
                  [](TMBusScanDecode &e) { Digits(e, {1, 2, 3, 4, 5, 6, 7, 8}); e.Build_Select_Secondary(); },
                  {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xD2,
                   0x16}},
        FrameCase{"SelectTwoDigitsWithFixedClearBit",
                  [](TMBusScanDecode &e) {
                      e.Fix_C_Field = true;
                      Digits(e, {3, 5, -1, -1, -1, -1, -1, -1});
                      e.Build_Select_Secondary();
                  },
                  {0x68, 0x0B, 0x0B, 0x68, 0x53, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0x35, 0xFF, 0xFF, 0xFF, 0xFF, 0xD0,
                   0x16}},
        FrameCase{"SelectAllWildcards",
                  [](TMBusScanDecode &e) { Digits(e, {-1, -1, -1, -1, -1, -1, -1, -1}); e.Build_Select_Secondary(); },
                  {0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBA,
                   0x16}}),
    [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

TEST(RequestFrames, EachBuilderReplacesTheWholeFrame) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    Digits(e, {1, 2, 3, 4, 5, 6, 7, 8});
    e.Build_Select_Secondary();
    ASSERT_EQ(e.Req_Array.size(), 17u);
    e.Build_SND_NKE(1);
    EXPECT_EQ(e.Req_Array, (Bytes{0x10, 0x40, 0x01, 0x41, 0x16}));
}

// ---- answer tests ---------------------------------------------------------------------------

struct AnswerCase {
    const char *name;
    Bytes answer;
    bool ack, long_frame, no_slave;
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class AnswerTests : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTests, JudgeTheStoredAnswer) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    const AnswerCase &c = GetParam();
    if (!c.answer.empty()) std::memcpy(e.Ans_Array, c.answer.data(), c.answer.size());
    e.Ans_Len = static_cast<int32_t>(c.answer.size());
    EXPECT_EQ(e.Is_Ack(), c.ack);
    EXPECT_EQ(e.Is_Valid_Long_Frame(), c.long_frame);
    EXPECT_EQ(e.Is_No_Slave(), c.no_slave);
}

Bytes Frame_Of_Length(size_t n) {
    // Rsp_Ud with a data block sized so that the frame has n bytes.
    return Rsp_Ud(1, 0x12345678, Bytes(n - 21, 0x2F));
}

Bytes With(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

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
                       f.erase(f.begin() + 19);
                       unsigned sum = 0;
                       for (size_t i = 4; i + 2 < f.size(); ++i) sum += f[i];
                       f[f.size() - 2] = static_cast<uint8_t>(sum);
                       return f;
                   }(),
                   false, false, false},
        AnswerCase{"LengthCopiesThatDifferAreNot", With(Frame_Of_Length(40), 1, 0x99),
                   false, false, false},
        AnswerCase{"WrongChecksumIsNot", With(Frame_Of_Length(30), 28, 0x00), false, false, false},
        AnswerCase{"WrongStopByteIsNot", With(Frame_Of_Length(30), 29, 0x17), false, false, false},
        AnswerCase{"WrongFirstStartByteIsNot", With(Frame_Of_Length(30), 0, 0x10), false, false, false},
        AnswerCase{"WrongSecondStartByteIsNot", With(Frame_Of_Length(30), 3, 0x10), false, false, false}),
    [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

TEST(AnswerTests, LengthFieldIsOnlyComparedBetweenItsCopies) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    Bytes f = Frame_Of_Length(40);
    f[1] = f[2] = 0x99;  // both copies agree, neither matches the length
    std::memcpy(e.Ans_Array, f.data(), f.size());
    e.Ans_Len = static_cast<int32_t>(f.size());
    EXPECT_TRUE(e.Is_Valid_Long_Frame());
}

TEST(AnswerTests, OutOfRangeLengthNeverReadsPastTheBuffer) {
    FakeEngine fe;
    TMBusScanDecode &e = *fe.engine;
    e.Ans_Len = 100000;
    EXPECT_FALSE(e.Is_Valid_Long_Frame());
    e.Ans_Len = -1;
    EXPECT_FALSE(e.Is_Ack());
    EXPECT_FALSE(e.Is_No_Slave());
}

}  // namespace
}  // namespace korvex::testing
