// AES-128 decryption against the published examples: the key expansion and cipher examples
// of FIPS-197 and the CBC decryption example of NIST SP 800-38A, plus the byte-count rules
// of the CBC routine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wireless/aes/el_aes.h"

namespace korvex::aes {
namespace {

// Published hex vectors become bytes here and are run through the key schedule, the single-block
// cipher and the CBC stream routine. The schedule is compared with a tabulated expansion and a
// separate field multiplication, so the expected values do not come from the code under test. The
// stream tests share one key, vector and four-block message, and check the bytes written, the
// error raised and the final Position, on growing and fixed destinations. Hex takes two digits per
// byte and ignores an odd last digit.
std::vector<uint8_t> Hex(const std::string &text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// InvMixColumns of one column by plain field arithmetic, independent of the tables.
uint8_t Mul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    for (; b != 0; b >>= 1) {
        // Each set bit of b adds, by XOR, the matching doubling of a: Mul(14, 3) is 14 ^ 28 = 18.
        if (b & 1) p ^= a;
        // Doubling in the field: if the top bit falls out of the byte, 0x1B folds it back in. For
        // a = 0x80 the shift gives 0x100, the XOR 0x11B, and the cast keeps 0x1B.
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    }
    return p;
}
// The word is one column with row 0 in its top byte, the layout the expected schedule words use.
// For example, 0x01000000 picks out the first matrix column and gives 0x0E090D0B.
uint32_t Reference_Inv_Mix_Column(uint32_t w) {
    const uint8_t a[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8),
                          static_cast<uint8_t>(w)};
    static constexpr uint8_t m[4][4] = {{14, 11, 13, 9}, {9, 14, 11, 13}, {13, 9, 14, 11}, {11, 13, 9, 14}};
    uint32_t out = 0;
    for (int r = 0; r < 4; ++r) {
        uint8_t v = 0;
        for (int c = 0; c < 4; ++c) v ^= Mul(m[r][c], a[c]);
        out = (out << 8) | v;
    }
    return out;
}

// The schedule is expected in encryption order, word 0 first, with only the middle round keys
// transformed. InvCipherBlock takes this same schedule, so a change of order or of transformed
// range must be made in both.
TEST(InvKeySchedule, PlainExpansionAtBothEndsAndInvMixColumnsOnRoundKeysOneToNine) {
    // FIPS-197 appendix A.1, key 2b7e1516 28aed2a6 abf71588 09cf4f3c.
    static constexpr uint32_t expanded[44] = {
        0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c, 0xa0fafe17, 0x88542cb1, 0x23a33939, 0x2a6c7605, 0xf2c295f2,
        0x7a96b943, 0x5935807a, 0x7359f67f, 0x3d80477d, 0x4716fe3e, 0x1e237e44, 0x6d7a883b, 0xef44a541, 0xa8525b7f,
        0xb671253b, 0xdb0bad00, 0xd4d1c6f8, 0x7c839d87, 0xcaf2b8bc, 0x11f915bc, 0x6d88a37a, 0x110b3efd, 0xdbf98641,
        0xca0093fd, 0x4e54f70e, 0x5f5fc9f3, 0x84a64fb2, 0x4ea6dc4f, 0xead27321, 0xb58dbad2, 0x312bf560, 0x7f8d292f,
        0xac7766f3, 0x19fadc21, 0x28d12941, 0x575c006e, 0xd014f9a8, 0xc9ee2589, 0xe13f0cc8, 0xb6630ca6};
    const auto key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const TAESExpandedKey128 schedule = InvKeySchedule(key.data());
    for (size_t i = 0; i < 44; ++i) {
        // Words 0 to 3 are round key 0 and words 40 to 43 round key 10; these stay as expanded.
        // Word 4, the first of round key 1, must equal the transform of 0xa0fafe17.
        const bool plain_round_key = i < 4 || i >= 40;
        const uint32_t expected = plain_round_key ? expanded[i] : Reference_Inv_Mix_Column(expanded[i]);
        EXPECT_EQ(schedule[i], expected) << "word " << i;
    }
}

// Key, cipher and plain are 32 hex digits each, one 16-byte block.
struct BlockCase {
    const char *name;
    const char *key, *cipher, *plain;
};

TEST(InvCipherBlock, PublishedExamples) {
    static const BlockCase cases[] = {
        {"FIPS197 appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3925841d02dc09fbdc118597196a0b32",
         "3243f6a8885a308d313198a2e0370734"},
        {"FIPS197 appendix C.1", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a",
         "00112233445566778899aabbccddeeff"},
    };
    for (const auto &c : cases) {
        const auto key = Hex(c.key);
        auto block = Hex(c.cipher);
        // The block is decrypted in place, so the same vector holds the ciphertext before the call
        // and the result after it.
        InvCipherBlock(block.data(), InvKeySchedule(key.data()));
        EXPECT_EQ(block, Hex(c.plain)) << c.name;
    }
}

// NIST SP 800-38A F.2.2, CBC-AES128.Decrypt.
const std::vector<uint8_t> kKey = Hex("2b7e151628aed2a6abf7158809cf4f3c");
const std::vector<uint8_t> kIV = Hex("000102030405060708090a0b0c0d0e0f");
// Four blocks, 64 bytes; the table of byte counts below cuts its sources and expected results out
// of this pair.
const std::vector<uint8_t> kCipher =
    Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
const std::vector<uint8_t> kPlain =
    Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// Copies n bytes starting at from; from + n must not exceed the size of v. With n = 0 the result
// is empty, which is what refused cases expect as output.
std::vector<uint8_t> Slice(const std::vector<uint8_t> &v, size_t from, size_t n) {
    return std::vector<uint8_t>(v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(from + n));
}

// A vector destination grows at its end: the two bytes already there must survive in front of the
// 64 decrypted ones.
TEST(CbcDecryptStream, Sp800_38A_FourBlocksAppendedToWhatTheDestinationHolds) {
    TAESReadStream source{kCipher};
    std::vector<uint8_t> out = {0xAA, 0xBB};
    CbcDecryptStream(source, 64, kKey.data(), out, kIV.data());
    std::vector<uint8_t> expected = {0xAA, 0xBB};
    expected.insert(expected.end(), kPlain.begin(), kPlain.end());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(source.Position, 64u);
}

// The byte count: Count 0 means "the whole source from its start", any other Count is cut to
// what is left from the current position; a count that is no whole number of blocks is refused
// before anything is read or written.
struct CountCase {
    const char *name;
    size_t source_size;
    // May lie beyond source_size, as in the case that starts at 80 of 64 bytes.
    size_t start_position;
    int32_t count;
    // Also selects the vector: a start at byte 48 is block 3, which needs ciphertext block 2 as
    // its vector.
    size_t first_block;  // index of the first ciphertext block decrypted
    size_t blocks;       // blocks written
    const char *error;   // message, or nullptr
    // Equal to start_position when the call is refused or does nothing, otherwise just after the
    // last byte read.
    size_t end_position;
};

// The cut to what is left comes before the block check. Count 100 from position 0 becomes 64 and
// passes, while count 64 from position 24 becomes 40, which is refused although 64 itself is whole
// blocks. A negative count gets the same block check: -20 is refused, -32 passes and does nothing.
TEST(CbcDecryptStream, ByteCountRules) {
    static const CountCase cases[] = {
        {"zero count on an empty source does nothing", 0, 0, 0, 0, 0, nullptr, 0},
        {"zero count rewinds and takes the whole source", 64, 32, 0, 0, 4, nullptr, 64},
        {"zero count on a source of no whole blocks is refused", 20, 0, 0, 0, 0, "Invalid buffer size for decryption",
         0},
        {"count of 20 on 32 bytes is refused", 32, 0, 20, 0, 0, "Invalid buffer size for decryption", 0},
        {"count from the current position", 64, 16, 32, 1, 2, nullptr, 48},
        {"count beyond the source is cut to what is left", 64, 0, 100, 0, 4, nullptr, 64},
        {"count cut to the last block", 64, 48, 64, 3, 1, nullptr, 64},
        {"what is left is no whole number of blocks", 64, 24, 64, 0, 0, "Invalid buffer size for decryption", 24},
        {"nothing left at the end of the source", 64, 64, 32, 0, 0, nullptr, 64},
        {"position past the end reads nothing", 64, 80, 32, 0, 0, nullptr, 80},
        {"negative count of no whole blocks is refused", 64, 0, -20, 0, 0, "Invalid buffer size for decryption", 0},
        {"negative count of whole blocks does nothing", 64, 0, -32, 0, 0, nullptr, 0},
    };
    for (const auto &c : cases) {
        // The minimum keeps the copied range inside kCipher; a larger source_size would be filled
        // up with zeros by the resize below.
        const std::vector<uint8_t> bytes(kCipher.begin(),
                                         kCipher.begin() + static_cast<ptrdiff_t>(std::min<size_t>(c.source_size, 64)));
        std::vector<uint8_t> source_bytes = bytes;
        source_bytes.resize(c.source_size, 0);
        TAESReadStream source{source_bytes, c.start_position};
        // CBC: the vector of a block in the middle is the ciphertext block before it.
        const std::vector<uint8_t> iv = c.first_block == 0 ? kIV : Slice(kCipher, 16 * (c.first_block - 1), 16);
        std::vector<uint8_t> out;
        std::string error;
        try {
            CbcDecryptStream(source, c.count, kKey.data(), out, iv.data());
        } catch (const EAESError &e) {
            error = e.what();
        }
        // A nullptr in the table means no exception, so error must still be as it was declared.
        EXPECT_EQ(error, c.error ? c.error : "") << c.name;
        EXPECT_EQ(out, Slice(kPlain, 16 * c.first_block, 16 * c.blocks)) << c.name;
        EXPECT_EQ(source.Position, c.end_position) << c.name;
    }
}

// Both streams work on the same bytes. Each ciphertext block is the vector of the next one, so the
// routine has to keep it before overwriting it; otherwise the output would go wrong from the
// second block on.
TEST(CbcDecryptStream, DecryptsInPlaceIntoTheSourceBytes) {
    std::vector<uint8_t> telegram = kCipher;
    TAESReadStream source{telegram};
    TAESWriteStream destination{telegram};
    CbcDecryptStream(source, 64, kKey.data(), destination, kIV.data());
    EXPECT_EQ(telegram, kPlain);
    EXPECT_EQ(destination.Position, 64u);
}

TEST(CbcDecryptStream, FixedDestinationTooSmallRaisesWriteErrorAfterTheBlocksThatFit) {
    TAESReadStream source{kCipher};
    // 40 bytes are two blocks and 8 over; the 0xEE filling shows whether a partial third block was
    // written.
    std::vector<uint8_t> room(40, 0xEE);  // two blocks fit, the third does not
    TAESWriteStream destination{room};
    std::string error;
    try {
        CbcDecryptStream(source, 64, kKey.data(), destination, kIV.data());
    } catch (const EAESError &e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Stream write error");
    std::vector<uint8_t> expected = Slice(kPlain, 0, 32);
    expected.resize(40, 0xEE);  // nothing written past what fits
    EXPECT_EQ(room, expected);
    // Position counts only complete blocks written, so after the error it tells how much of the
    // destination is valid.
    EXPECT_EQ(destination.Position, 32u);
}

// 20 bytes would hold one whole block, yet not even that one may be decrypted: the count is
// checked before the first write.
TEST(CbcDecryptStream, RefusalLeavesTheFixedDestinationUntouched) {
    TAESReadStream source{kCipher};
    std::vector<uint8_t> room(64, 0xEE);
    TAESWriteStream destination{room};
    EXPECT_THROW(CbcDecryptStream(source, 20, kKey.data(), destination, kIV.data()), EAESError);
    EXPECT_EQ(room, std::vector<uint8_t>(64, 0xEE));
    EXPECT_EQ(destination.Position, 0u);
}

TEST(EAESError, IsAStandardExceptionWithItsMessage) {
    const EAESError e("Stream read error");
    // Read through the base reference, so a handler catching std::exception gets the message too.
    const std::exception &base = e;
    EXPECT_STREQ(base.what(), "Stream read error");
}

}  // namespace
}  // namespace korvex::aes
