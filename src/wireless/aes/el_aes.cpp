// AES-128 decryption with the equivalent inverse cipher of FIPS-197: each round is four
// lookups per column in tables that combine InvSubBytes and InvMixColumns, which is why the
// round keys 1 to 9 carry InvMixColumns as well. The tables are computed at compile time
// from the field arithmetic, so there is no hand-typed constant to get wrong.
#include "wireless/aes/el_aes.h"

#include <algorithm>
#include <cstring>

namespace korvex::aes {

namespace {

// ---- GF(2^8) arithmetic modulo x^8 + x^4 + x^3 + x + 1 ------------------------------

constexpr uint8_t Xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1B : 0x00)); }

constexpr uint8_t Gf_Mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b != 0) {
        if ((b & 1) != 0) product ^= a;
        a = Xtime(a);
        b >>= 1;
    }
    return product;
}

// a^254 is the multiplicative inverse of a (and 0 for 0).
constexpr uint8_t Gf_Inverse(uint8_t a) {
    uint8_t result = 1;
    uint8_t base = a;
    for (unsigned e = 254; e != 0; e >>= 1) {
        if ((e & 1) != 0) result = Gf_Mul(result, base);
        base = Gf_Mul(base, base);
    }
    return a == 0 ? 0 : result;
}

constexpr uint8_t Rotl8(uint8_t v, unsigned n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }
constexpr uint32_t Rotr32(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }

struct Tables {
    uint8_t S[256] = {};       // forward S-box: key expansion and InvMixColumns of round keys
    uint8_t Si[256] = {};      // inverse S-box: last round
    uint32_t Td[4][256] = {};  // InvSubBytes followed by InvMixColumns, one table per row
};

constexpr Tables Make_Tables() {
    Tables t;
    for (unsigned x = 0; x < 256; ++x) {
        const uint8_t inv = Gf_Inverse(static_cast<uint8_t>(x));
        const uint8_t s =
            static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
        t.S[x] = s;
        t.Si[s] = static_cast<uint8_t>(x);
    }
    for (unsigned x = 0; x < 256; ++x) {
        const uint8_t si = t.Si[x];
        // Column of InvMixColumns for a byte in row 0: {0e, 09, 0d, 0b} from top to bottom.
        const uint32_t word = (uint32_t{Gf_Mul(si, 0x0E)} << 24) | (uint32_t{Gf_Mul(si, 0x09)} << 16) |
                              (uint32_t{Gf_Mul(si, 0x0D)} << 8) | uint32_t{Gf_Mul(si, 0x0B)};
        t.Td[0][x] = word;
        t.Td[1][x] = Rotr32(word, 8);
        t.Td[2][x] = Rotr32(word, 16);
        t.Td[3][x] = Rotr32(word, 24);
    }
    return t;
}

constexpr Tables kTables = Make_Tables();
static_assert(kTables.S[0x00] == 0x63 && kTables.S[0x53] == 0xED && kTables.Si[0x63] == 0x00);

inline uint32_t Load_Word(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void Store_Word(uint8_t *p, uint32_t w) {
    p[0] = static_cast<uint8_t>(w >> 24);
    p[1] = static_cast<uint8_t>(w >> 16);
    p[2] = static_cast<uint8_t>(w >> 8);
    p[3] = static_cast<uint8_t>(w);
}

inline uint32_t Sub_Word(uint32_t w) {
    return (uint32_t{kTables.S[w >> 24]} << 24) | (uint32_t{kTables.S[(w >> 16) & 0xFF]} << 16) |
           (uint32_t{kTables.S[(w >> 8) & 0xFF]} << 8) | uint32_t{kTables.S[w & 0xFF]};
}

// InvMixColumns of one column: Td undoes the S-box it contains when fed S[x].
inline uint32_t Inv_Mix_Column(uint32_t w) {
    return kTables.Td[0][kTables.S[w >> 24]] ^ kTables.Td[1][kTables.S[(w >> 16) & 0xFF]] ^
           kTables.Td[2][kTables.S[(w >> 8) & 0xFF]] ^ kTables.Td[3][kTables.S[w & 0xFF]];
}

// The inverse cipher on the four columns of the state, each a big-endian word.
inline void Decrypt_Words(uint32_t s[4], const TAESExpandedKey128 &k) {
    const auto &T = kTables.Td;
    uint32_t s0 = s[0] ^ k[40], s1 = s[1] ^ k[41], s2 = s[2] ^ k[42], s3 = s[3] ^ k[43];
    for (int round = 9; round >= 1; --round) {
        const uint32_t *rk = &k[static_cast<size_t>(round) * 4];
        // InvShiftRows moves row r of the state r columns to the right.
        const uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 0xFF] ^ T[2][(s2 >> 8) & 0xFF] ^ T[3][s1 & 0xFF] ^ rk[0];
        const uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 0xFF] ^ T[2][(s3 >> 8) & 0xFF] ^ T[3][s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 0xFF] ^ T[2][(s0 >> 8) & 0xFF] ^ T[3][s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 0xFF] ^ T[2][(s1 >> 8) & 0xFF] ^ T[3][s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // Last round: InvShiftRows and InvSubBytes only.
    const auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t key) {
        const auto &Si = kTables.Si;
        return ((uint32_t{Si[a >> 24]} << 24) | (uint32_t{Si[(b >> 16) & 0xFF]} << 16) |
                (uint32_t{Si[(c >> 8) & 0xFF]} << 8) | uint32_t{Si[d & 0xFF]}) ^
               key;
    };
    s[0] = last(s0, s3, s2, s1, k[0]);
    s[1] = last(s1, s0, s3, s2, k[1]);
    s[2] = last(s2, s1, s0, s3, k[2]);
    s[3] = last(s3, s2, s1, s0, k[3]);
}

// The part shared by both destinations: Write(block) returns false when it is short.
template <typename WriteBlock>
void Cbc_Decrypt(TAESReadStream &Source, int32_t Count, const uint8_t Key[16], const uint8_t IV[16],
                 WriteBlock &&write_block, const auto &before_first_block) {
    const size_t size = Source.Bytes.size();
    int64_t count;
    if (Count == 0) {
        Source.Position = 0;
        count = static_cast<int64_t>(size);
    } else {
        const size_t left = Source.Position < size ? size - Source.Position : 0;
        count = std::min<int64_t>(Count, static_cast<int64_t>(left));
    }
    if (count == 0) return;
    if (count % 16 != 0) throw EAESError("Invalid buffer size for decryption");
    // A negative count that is a whole number of blocks decrypts nothing.
    if (count < 0) return;

    const TAESExpandedKey128 schedule = InvKeySchedule(Key);
    before_first_block(static_cast<size_t>(count));
    uint32_t chain[4] = {Load_Word(IV), Load_Word(IV + 4), Load_Word(IV + 8), Load_Word(IV + 12)};
    for (int64_t done = 0; done < count; done += 16) {
        if (Source.Position > size || size - Source.Position < 16) throw EAESError("Stream read error");
        const uint8_t *in = Source.Bytes.data() + Source.Position;
        const uint32_t cipher[4] = {Load_Word(in), Load_Word(in + 4), Load_Word(in + 8), Load_Word(in + 12)};
        Source.Position += 16;
        uint32_t state[4] = {cipher[0], cipher[1], cipher[2], cipher[3]};
        Decrypt_Words(state, schedule);
        uint8_t plain[16];
        for (size_t i = 0; i < 4; ++i) {
            Store_Word(plain + 4 * i, state[i] ^ chain[i]);
            chain[i] = cipher[i];
        }
        if (!write_block(plain)) throw EAESError("Stream write error");
    }
}

}  // namespace

TAESExpandedKey128 InvKeySchedule(const uint8_t Key[16]) noexcept {
    TAESExpandedKey128 w{};
    for (size_t i = 0; i < 4; ++i) w[i] = Load_Word(Key + 4 * i);
    uint32_t rcon = 0x01;
    for (size_t i = 4; i < 44; ++i) {
        uint32_t temp = w[i - 1];
        if (i % 4 == 0) {
            temp = Sub_Word((temp << 8) | (temp >> 24)) ^ (rcon << 24);
            rcon = Xtime(static_cast<uint8_t>(rcon));
        }
        w[i] = w[i - 4] ^ temp;
    }
    for (size_t i = 4; i < 40; ++i) w[i] = Inv_Mix_Column(w[i]);
    return w;
}

void InvCipherBlock(uint8_t Block[16], const TAESExpandedKey128 &Schedule) noexcept {
    uint32_t state[4] = {Load_Word(Block), Load_Word(Block + 4), Load_Word(Block + 8), Load_Word(Block + 12)};
    Decrypt_Words(state, Schedule);
    for (size_t i = 0; i < 4; ++i) Store_Word(Block + 4 * i, state[i]);
}

void CbcDecryptStream(TAESReadStream &Source, int32_t Count, const uint8_t Key[16], std::vector<uint8_t> &Destination,
                      const uint8_t IV[16]) {
    Cbc_Decrypt(
        Source, Count, Key, IV,
        [&Destination](const uint8_t *plain) {
            Destination.insert(Destination.end(), plain, plain + 16);
            return true;
        },
        [&Destination](size_t count) { Destination.reserve(Destination.size() + count); });
}

void CbcDecryptStream(TAESReadStream &Source, int32_t Count, const uint8_t Key[16], TAESWriteStream &Destination,
                      const uint8_t IV[16]) {
    Cbc_Decrypt(
        Source, Count, Key, IV,
        [&Destination](const uint8_t *plain) {
            const size_t size = Destination.Bytes.size();
            if (Destination.Position > size || size - Destination.Position < 16) return false;
            std::memcpy(Destination.Bytes.data() + Destination.Position, plain, 16);
            Destination.Position += 16;
            return true;
        },
        [](size_t) {});
}

}  // namespace korvex::aes
