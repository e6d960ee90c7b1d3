// The valid-long-frame test shared by the scan engine and the decode tool.
#include <gtest/gtest.h>

#include "decode/long_frame.h"
#include "decode_test_support.h"

namespace korvex {
namespace {

using parser_testing::Bytes;
using parser_testing::Hex;

// 68 L L 68, C A CI, 12 header bytes, data, then the checksum (sum of C..last data byte)
// and 16 are appended.
Bytes Frame(const Bytes &body, uint8_t l_field) {
    Bytes frame;
    frame.reserve(body.size() + 6);
    for (const uint8_t b : {uint8_t{0x68}, l_field, l_field, uint8_t{0x68}}) frame.push_back(b);
    unsigned sum = 0;
    for (const uint8_t b : body) {
        frame.push_back(b);
        sum += b;
    }
    frame.push_back(static_cast<uint8_t>(sum));
    frame.push_back(0x16);
    return frame;
}

// C A CI + 12-byte header: 15 bytes; with n data bytes the frame has 21 + n bytes.
Bytes Body(size_t data_bytes) {
    Bytes body = Hex("08 05 72 78 56 34 12 2D 2C 01 07 00 00 00 00");
    for (size_t i = 0; i < data_bytes; ++i) body.push_back(0x0F);
    return body;
}

struct FrameCase {
    const char *rule;
    Bytes frame;
    bool valid;
    const char *reason_part;  // a word the refusal must name
};

Bytes With(Bytes frame, size_t index, uint8_t value) {
    frame[index] = value;
    return frame;
}

std::vector<FrameCase> Frame_Cases() {
    const Bytes good = Frame(Body(1), 0x10);
    return {
        {"frame_of_22_bytes_is_valid", good, true, ""},
        {"frame_of_21_bytes_is_too_short", Frame(Body(0), 0x0F), false, "short"},
        {"length_field_is_not_compared_with_the_size", Frame(Body(5), 0x03), true, ""},
        {"first_start_byte_must_be_68", With(good, 0, 0x10), false, "start"},
        {"second_start_byte_must_be_68", With(good, 3, 0x69), false, "second start"},
        {"both_length_fields_must_agree", With(good, 2, 0x11), false, "length fields"},
        {"stop_byte_must_be_16", With(good, good.size() - 1, 0x17), false, "stop"},
        {"checksum_must_be_the_sum_from_C_on",
         With(good, good.size() - 2, static_cast<uint8_t>(good[good.size() - 2] + 1)), false, "checksum"},
        {"checksum_counts_the_data_bytes", With(good, 19, 0x1F), false, "checksum"},
        {"a_single_ack_byte_is_no_long_frame", Hex("E5"), false, "short"},
    };
}

TEST(LongFrame, EveryRuleOfTheTest) {
    for (const FrameCase &c : Frame_Cases()) {
        std::string reason;
        EXPECT_EQ(Check_Long_Frame(c.frame.data(), c.frame.size(), &reason), c.valid) << c.rule;
        if (c.valid) {
            EXPECT_TRUE(reason.empty()) << c.rule;
        } else {
            EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.rule << ": " << reason;
        }
        EXPECT_EQ(Check_Long_Frame(c.frame.data(), c.frame.size()), c.valid) << c.rule << " without a reason";
    }
}

TEST(LongFrame, NullBufferIsRefused) {
    std::string reason;
    EXPECT_FALSE(Check_Long_Frame(nullptr, 40, &reason));
    EXPECT_FALSE(reason.empty());
}

TEST(LongFrame, ReadsOnlyTheGivenBytes) {
    // The stop byte and checksum are taken at the given length, not from the L field.
    Bytes frame = Frame(Body(3), 0x12);
    frame.push_back(0x00);
    frame.push_back(0x00);
    EXPECT_FALSE(Check_Long_Frame(frame.data(), frame.size()));
    EXPECT_TRUE(Check_Long_Frame(frame.data(), frame.size() - 2));
}

}  // namespace
}  // namespace korvex
