// ElAES: AES-128 decryption (FIPS-197) and CBC decryption over memory streams, as the
// wireless telegram decoder needs it for security mode 5 telegrams. Only the decrypting
// direction exists; the library never encrypts.
//
// Errors are C++ exceptions of type EAESError. CbcDecryptStream raises them; every caller
// must catch EAESError (or std::exception) itself, in particular on the UDP receive thread,
// where nothing may escape. InvKeySchedule and InvCipherBlock never raise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace korvex::aes {

// The 16 bytes of one cipher block.
using TAESBuffer = std::array<uint8_t, 16>;

// The decryption schedule of AES-128: 44 words, round key r in words 4r..4r+3. Each word
// holds four key bytes with the first one in the high byte, as the words of FIPS-197.
// Round keys 1 to 9 carry the inverse MixColumns transformation (the equivalent inverse
// cipher), round keys 0 and 10 are those of the plain key expansion.
using TAESExpandedKey128 = std::array<uint32_t, 44>;

// Failure of the CBC routine. Messages: "Invalid buffer size for decryption",
// "Stream read error", "Stream write error".
class EAESError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read-only memory stream: the bytes and a current position, which moves on as bytes
// are read.
struct TAESReadStream {
    std::span<const uint8_t> Bytes;
    size_t Position = 0;
};

// A memory stream of fixed size that is written from its current position. A write that
// does not fit is short; nothing is written past the end. Writing into the very bytes that
// are being decrypted (the same span as the source, at the same position) is allowed,
// since each ciphertext block is read before its plaintext is written.
struct TAESWriteStream {
    std::span<uint8_t> Bytes;
    size_t Position = 0;
};

TAESExpandedKey128 InvKeySchedule(const uint8_t Key[16]) noexcept;

// Decrypts one block in place with a schedule made by InvKeySchedule.
void InvCipherBlock(uint8_t Block[16], const TAESExpandedKey128 &Schedule) noexcept;

// CBC decryption of Count bytes from the source's current position. When Count is 0 the
// source is set back to its start and all of it is taken; otherwise at most the bytes left
// in the source are taken (the source is never read past its end). A count of 0 returns
// at once; a count that is not a multiple of 16 raises EAESError "Invalid buffer size for
// decryption" before any byte is read or written. The key schedule is made afresh for
// every call. The source position moves on by the bytes decrypted.
//
// This form appends the plaintext to Destination (one reservation per call, none per
// block).
void CbcDecryptStream(TAESReadStream &Source, int32_t Count, const uint8_t Key[16], std::vector<uint8_t> &Destination,
                      const uint8_t IV[16]);

// This form writes the plaintext into a fixed stream from its position and moves the
// position on; a block that does not fit raises EAESError "Stream write error" after the
// blocks before it were written. It allocates nothing.
void CbcDecryptStream(TAESReadStream &Source, int32_t Count, const uint8_t Key[16], TAESWriteStream &Destination,
                      const uint8_t IV[16]);

}  // namespace korvex::aes
