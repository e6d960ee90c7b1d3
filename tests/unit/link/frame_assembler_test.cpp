// Cutting a serial master's or a converter's byte stream into answers: the frame shapes,
// the gap that ends an answer, the stall allowed to a frame still missing bytes, and the
// echo of the request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/frame_assembler.h"

namespace korvex::link {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(FrameShape, OfEveryKindOfAnswer) {
    struct Case {
        const char *rule;
        Bytes bytes;
        TFrameShape shape;
    };
    const Case cases[] = {
        {"nothing held", {}, TFrameShape::Empty},
        {"a single E5", {0xE5}, TFrameShape::Complete},
        {"two acknowledgements at once", {0xE5, 0xE5}, TFrameShape::Garbled},
        {"a short frame", {0x10, 0x40, 0x01, 0x41, 0x16}, TFrameShape::Complete},
        {"a short frame still coming", {0x10, 0x40, 0x01}, TFrameShape::Partial},
        {"a short frame with a wrong stop byte", {0x10, 0x40, 0x01, 0x41, 0x17}, TFrameShape::Garbled},
        {"a long frame", {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16}, TFrameShape::Complete},
        {"a long frame still coming", {0x68, 0x03, 0x03, 0x68, 0x08, 0x01}, TFrameShape::Partial},
        {"the start of a long frame", {0x68}, TFrameShape::Partial},
        {"L fields that differ", {0x68, 0x03, 0x04}, TFrameShape::Garbled},
        {"no second start byte", {0x68, 0x03, 0x03, 0x67}, TFrameShape::Garbled},
        {"a long frame with more after it", {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x16, 0xE5},
         TFrameShape::Garbled},
        {"a long frame with a wrong stop byte", {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x72, 0x7B, 0x00},
         TFrameShape::Garbled},
        {"a byte no frame starts with", {0xE0}, TFrameShape::Garbled},
        {"a byte read with a parity error", {0x00}, TFrameShape::Garbled},
    };
    for (const Case &c : cases) EXPECT_EQ(Frame_Shape(c.bytes.data(), c.bytes.size()), c.shape) << c.rule;
}

TEST(StreamTiming, AtLeastOneCharacterOfSilencePlusTheAllowance) {
    // 11 bits at 2400 baud take 4.6 ms, at 300 baud 36.7 ms, at 38400 baud 0.3 ms.
    EXPECT_EQ(Stream_Timing(2400, 0).Gap_Ms, 5u);
    EXPECT_EQ(Stream_Timing(300, 0).Gap_Ms, 37u);
    EXPECT_EQ(Stream_Timing(38400, 0).Gap_Ms, 1u);
    EXPECT_EQ(Stream_Timing(2400, Serial_Allowance_Ms).Gap_Ms, 25u);
    EXPECT_EQ(Stream_Timing(0, 0).Gap_Ms, 37u);  // no rate: the slowest
    for (int32_t baud : {300, 2400, 9600, 38400}) {
        const TStreamTiming t = Stream_Timing(baud, Tcp_Allowance_Ms);
        EXPECT_GE(t.Stall_Ms, 4 * t.Gap_Ms) << baud;
    }
}

// The reader's view: bytes fed at times, answers taken when due.
struct Stream {
    TFrameAssembler a{TStreamTiming{10, 50}, true};
    uint32_t now = 1000;
    std::vector<Bytes> answers;
    void Feed(const Bytes &b, uint32_t after_ms = 0) {
        now += after_ms;
        Take();
        a.Feed(b.data(), b.size(), now);
    }
    void Wait(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            ++now;
            Take();
        }
    }
    void Take() {
        Bytes out;
        if (a.Take(now, out)) answers.push_back(out);
    }
};

const Bytes Long_Frame = {0x68, 0x03, 0x03, 0x68, 0x08, 0x05, 0x72, 0x7F, 0x16};

TEST(FrameAssembler, AnAnswerEndsAtTheFirstGap) {
    Stream s;
    s.Feed({0xE5});
    s.Wait(9);
    EXPECT_TRUE(s.answers.empty()) << "an E5 is taken only once the line stays silent";
    EXPECT_EQ(s.a.Wait_Ms(s.now), 1u);
    s.Wait(1);
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0], Bytes{0xE5});
    EXPECT_EQ(s.a.Wait_Ms(s.now), TFrameAssembler::Idle);
}

TEST(FrameAssembler, BytesInPiecesWithinTheGapMakeOneAnswer) {
    Stream s;
    s.Feed({0x68, 0x03, 0x03});
    s.Feed({0x68, 0x08, 0x05}, 8);
    s.Feed({0x72, 0x7F, 0x16}, 8);
    s.Wait(20);
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0], Long_Frame);
}

TEST(FrameAssembler, AFrameMissingBytesIsWaitedForUpToTheStall) {
    Stream s;
    s.Feed({0x68, 0x03, 0x03, 0x68, 0x08});
    s.Wait(40);  // longer than the gap, shorter than the stall
    EXPECT_TRUE(s.answers.empty());
    s.Feed({0x05, 0x72, 0x7F, 0x16});
    s.Wait(20);
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0], Long_Frame);

    s.Feed({0x68, 0x03, 0x03, 0x68, 0x08});
    s.Wait(60);
    ASSERT_EQ(s.answers.size(), 2u);
    EXPECT_EQ(s.answers[1], (Bytes{0x68, 0x03, 0x03, 0x68, 0x08})) << "handed on incomplete after the stall";
}

TEST(FrameAssembler, SeveralSlavesAtOnceGiveOneGarbledAnswer) {
    Stream s;
    s.Feed({0xE5});
    s.Feed({0xE5}, 3);  // a second acknowledgement within the gap
    s.Wait(20);
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0], (Bytes{0xE5, 0xE5}));

    s.Feed({0xE0, 0x72});  // overlapping bits
    s.Wait(20);
    ASSERT_EQ(s.answers.size(), 2u);
    EXPECT_EQ(s.answers[1], (Bytes{0xE0, 0x72}));
}

TEST(FrameAssembler, TheEchoOfTheRequestIsDroppedWhenCancelled) {
    const Bytes request = {0x10, 0x7B, 0x05, 0x80, 0x16};
    struct Case {
        const char *rule;
        bool cancel;
        std::vector<Bytes> chunks;
        std::vector<Bytes> answers;
        uint64_t dropped;
    };
    const Case cases[] = {
        {"echo, then the answer, in one piece", true, {{0x10, 0x7B, 0x05, 0x80, 0x16, 0xE5}}, {{0xE5}}, 5},
        {"echo in pieces, then the answer", true, {{0x10, 0x7B}, {0x05, 0x80, 0x16}, {0xE5}}, {{0xE5}}, 5},
        {"no echo at all", true, {{0xE5}}, {{0xE5}}, 0},
        {"a long frame from a master without echo", true, {Long_Frame}, {Long_Frame}, 0},
        {"an echo cut short by the answer", true, {{0x10, 0x7B, 0xE5}}, {{0xE5}}, 2},
        {"echo kept when not cancelled", false, {{0x10, 0x7B, 0x05, 0x80, 0x16, 0xE5}},
         {{0x10, 0x7B, 0x05, 0x80, 0x16, 0xE5}}, 0},
    };
    for (const Case &c : cases) {
        Stream s;
        s.a = TFrameAssembler(TStreamTiming{10, 50}, c.cancel);
        s.a.Request_Sent(request.data(), request.size());
        for (const Bytes &chunk : c.chunks) s.Feed(chunk, 2);
        s.Wait(60);
        EXPECT_EQ(s.answers, c.answers) << c.rule;
        EXPECT_EQ(s.a.Echo_Bytes_Dropped(), c.dropped) << c.rule;
    }
}

TEST(FrameAssembler, TheEchoIsLookedForOnlyBeforeTheAnswer) {
    Stream s;
    const Bytes request = {0x10, 0x40, 0xFD, 0x3D, 0x16};
    s.a.Request_Sent(request.data(), request.size());
    s.Feed({0xE5});
    s.Wait(20);
    s.Feed({0x10, 0x40});  // after the answer: not an echo any more
    s.Wait(60);
    ASSERT_EQ(s.answers.size(), 2u);
    EXPECT_EQ(s.answers[1], (Bytes{0x10, 0x40}));
}

TEST(FrameAssembler, ARequestDropsWhatTheExchangeBeforeItLeft) {
    Stream s;
    s.Feed({0x68, 0x03});
    const Bytes request = {0x10, 0x5B, 0x01, 0x5C, 0x16};
    s.a.Request_Sent(request.data(), request.size());
    EXPECT_TRUE(s.a.Held().empty());
    s.Feed({0xE5}, 1);
    s.Wait(20);
    EXPECT_EQ(s.answers, std::vector<Bytes>{{0xE5}});
}

TEST(FrameAssembler, AnAnswerLongerThanAnyFrameIsCutAndHandedOn) {
    Stream s;
    const Bytes flood(5000, 0x55);
    s.Feed(flood);
    s.Wait(20);
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0].size(), TFrameAssembler::Max_Answer);
}

TEST(FrameAssembler, TheClockWrapsWithoutHarm) {
    Stream s;
    s.now = 0xFFFFFFF8u;
    s.Feed({0xE5});
    s.Wait(20);
    EXPECT_EQ(s.answers, std::vector<Bytes>{{0xE5}});
}

}  // namespace
}  // namespace korvex::link
