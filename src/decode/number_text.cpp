// The number text of a value: 15 significant digits, plain notation for moderate
// exponents and scientific notation otherwise, with the host's decimal separator.
//
// The 15 digits are the correctly rounded digits of the extended-precision value (ties to
// even). For the magnitudes meters send (1e-12 up to 1e15) they are computed exactly in
// integer arithmetic from the value's binary mantissa, which is several times
// faster than formatting; other values take the C library's exact conversion ("%.14Le"),
// which rounds the same way. mingw-w64 needs its own stdio for long double formatting.
#if defined(__MINGW32__) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1
#endif
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "decode/decoder.h"

namespace korvex {

namespace {

constexpr int kSignificantDigits = 15;
constexpr uint64_t kTenTo14 = 100000000000000ULL;
constexpr uint64_t kTenTo15 = 1000000000000000ULL;

// ---- exact rounding to 15 digits ----

// Unsigned 128-bit number; 32-bit targets have no native type for it.
struct U128 {
    uint64_t hi, lo;
};

U128 Multiply(uint64_t a, uint64_t b) {
    const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
    const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (ll & 0xFFFFFFFFu) | (mid << 32)};
}

bool Bit(const U128 &x, int i) { return i < 64 ? (x.lo >> i) & 1 : (x.hi >> (i - 64)) & 1; }

// True when any of the bits 0 .. count-1 is set.
bool Any_Low_Bits(const U128 &x, int count) {
    if (count <= 0) return false;
    if (count < 64) return (x.lo & ((uint64_t{1} << count) - 1)) != 0;
    if (x.lo != 0) return true;
    if (count == 64) return false;
    return (x.hi & ((uint64_t{1} << (count - 64)) - 1)) != 0;
}

// x / 2^shift (1 <= shift <= 127) rounded to nearest, ties to even; false when the
// quotient needs more than 63 bits.
bool Shift_Rounded(const U128 &x, int shift, uint64_t &result) {
    uint64_t q;
    if (shift < 64) {
        if ((x.hi >> shift) != 0) return false;
        q = (x.lo >> shift) | (x.hi << (64 - shift));
    } else {
        q = x.hi >> (shift - 64);
    }
    if (q >> 63) return false;
    if (Bit(x, shift - 1) && (Any_Low_Bits(x, shift - 1) || (q & 1))) ++q;
    result = q;
    return true;
}

constexpr auto Powers_Of_Five() {
    struct Table {
        uint64_t p[28];
    } t{};
    t.p[0] = 1;
    for (int k = 1; k < 28; ++k) t.p[k] = t.p[k - 1] * 5;
    return t;
}
constexpr auto kPowersOfFive = Powers_Of_Five();

// The value (> 0, finite) as m * 2^q exactly; false when long double has no 64-bit
// mantissa. On x86 the bits are read directly from the 80-bit format (mantissa with its
// explicit leading bit, then sign and biased exponent), which is much cheaper than frexp.
bool Decompose(long double value, uint64_t &m, int &q) {
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        return false;
    } else {
#if defined(__i386__) || defined(__x86_64__)
        uint16_t sign_exponent = 0;
        std::memcpy(&m, &value, sizeof m);
        std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char *>(&value) + 8, sizeof sign_exponent);
        const int biased = sign_exponent & 0x7FFF;
        q = (biased == 0 ? 1 : biased) - 16383 - 63;
        return m != 0;
#else
        int binary_exponent = 0;
        const long double fraction = std::frexp(value, &binary_exponent);  // [0.5, 1)
        m = static_cast<uint64_t>(std::ldexp(fraction, 64));
        q = binary_exponent - 64;
        return true;
#endif
    }
}

// Rounds m * 2^q (> 0) to 15 significant digits: the value ~ digits * 10^(exponent - 15)
// with digits in [10^14, 10^15). value * 10^k = m * 5^k * 2^(q+k) is exact in 128 bits
// for k <= 27. False outside the range this covers.
bool Round_Exactly(uint64_t m, int q, uint64_t &digits, int &exponent) {
    // First guess of the decimal exponent from the binary one (the value lies in
    // [2^(b-1), 2^b)); it is low by at most one, and rounding may carry one more.
    const int b = q + 64;
    int e = static_cast<int>(std::floor((b - 1) * 0.30102999566398120)) + 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int k = kSignificantDigits - e;
        const int shift = -(q + k);
        if (k < 0 || k > 27 || shift < 1 || shift > 127) return false;
        uint64_t n = 0;
        if (!Shift_Rounded(Multiply(m, kPowersOfFive.p[k]), shift, n)) return false;
        if (n >= kTenTo15) {
            ++e;
        } else if (n < kTenTo14) {
            --e;
        } else {
            digits = n;
            exponent = e;
            return true;
        }
    }
    return false;
}

// Longest text: "-0.000" and 15 digits, or "-d.", 14 digits, "E-" and the exponent.
constexpr int kTextCapacity = 48;

// Writes 0.d1d2...dk * 10^exponent (d1 != 0, no trailing zeros) at out; returns the end.
char *Write_Digits(char *out, const char *digits, int count, int exponent, char separator) {
    if (exponent >= -3 && exponent <= 15) {
        if (exponent <= 0) {
            *out++ = '0';
        } else {
            for (int k = 0; k < exponent; ++k) *out++ = k < count ? digits[k] : '0';
        }
        if (count > exponent) {
            *out++ = separator;
            for (int k = exponent; k < 0; ++k) *out++ = '0';
            for (int k = exponent > 0 ? exponent : 0; k < count; ++k) *out++ = digits[k];
        }
    } else {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = separator;
            for (int k = 1; k < count; ++k) *out++ = digits[k];
        }
        *out++ = 'E';
        out = std::to_chars(out, out + 8, exponent - 1).ptr;
    }
    return out;
}

}  // namespace

size_t TDecoder::Write_Decimal_Text(int64_t whole, int exponent, char *text) const {
    // whole * 10^exponent has at most 15 significant digits, and the long double nearest to
    // it is within a few units of the 64th bit: rounded to 15 digits it gives back exactly
    // the digits of whole. Outside that range nothing is written and the long double
    // decides.
    const uint64_t magnitude = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    if (magnitude >= kTenTo15 || exponent < -27 || exponent > 27) return 0;
    if (magnitude == 0) {
        text[0] = '0';
        return 1;
    }
    char *end = text;
    if (whole < 0) *end++ = '-';
    // The digits, then room to read 16 bytes from any of them: every piece below is moved
    // with one fixed-size copy and the end set after it (the text has room for it).
    char digits[kSignificantDigits + 16];
    const int count = static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    const int point = count + exponent;  // digits before the separator
    if (exponent >= 0 && point <= 15) {  // a whole number: its digits and the zeros after them
        std::memcpy(end, digits, 16);
        end += count;
        std::memset(end, '0', 16);
        return static_cast<size_t>(end + exponent - text);
    }
    int significant = count;
    while (significant > 1 && digits[significant - 1] == '0') --significant;
    if (point < -3 || point > 15) {
        end = Write_Digits(end, digits, significant, point, Regional.decimal_separator);
        return static_cast<size_t>(end - text);
    }
    // Plain notation: the whole part (or "0"), then the separator, the zeros after it and
    // the remaining digits when there is a fraction.
    if (significant <= point) {
        std::memcpy(end, digits, 16);
        end += point;
    } else if (point <= 0) {
        *end++ = '0';
        *end++ = Regional.decimal_separator;
        std::memset(end, '0', 4);
        end -= point;
        std::memcpy(end, digits, 16);
        end += significant;
    } else {
        std::memcpy(end, digits, 16);
        end += point;
        *end++ = Regional.decimal_separator;
        std::memcpy(end, digits + point, 16);
        end += significant - point;
    }
    return static_cast<size_t>(end - text);
}

Text TDecoder::Number_Text(long double value) const {
    char text[Number_Text_Capacity];
    return Text(text, Write_Number_Text(value, text));
}

size_t TDecoder::Write_Number_Text(long double value, char *text) const {
    static_assert(Number_Text_Capacity >= kTextCapacity);
    auto fixed = [text](std::string_view word) {
        std::memcpy(text, word.data(), word.size());
        return word.size();
    };
    if (std::isnan(value)) return fixed(std::signbit(value) ? "-NAN" : "NAN");
    if (std::isinf(value)) return fixed(value < 0 ? "-INF" : "INF");
    if (value == 0) return fixed("0");
    char *end = text;
    if (value < 0) {
        *end++ = '-';
        value = -value;
    }

    char digits[kSignificantDigits + 1];
    int count = 0;
    int exponent = 0;

    uint64_t m = 0;
    int q = 0;
    uint64_t n = 0;
    const bool exact = Decompose(value, m, q);
    if (exact && q < 0 && q > -64 && (m & ((uint64_t{1} << -q) - 1)) == 0 && (m >> -q) < kTenTo15) {
        // Most meter values are whole numbers of at most 15 digits: their decimal text as it
        // is (plain notation, no separator).
        return static_cast<size_t>(std::to_chars(end, text + Number_Text_Capacity, m >> -q).ptr - text);
    } else if (exact && Round_Exactly(m, q, n, exponent)) {
        for (int k = kSignificantDigits - 1; k >= 0; --k) {
            digits[k] = static_cast<char>('0' + n % 10);
            n /= 10;
        }
        count = kSignificantDigits;
    } else {
        // "d.dddddddddddddde+XX": the first digit, 14 more, and the exponent of the first.
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.*Le", kSignificantDigits - 1, value);
        digits[count++] = buffer[0];
        for (int k = 2; k < kSignificantDigits + 1; ++k) digits[count++] = buffer[k];
        exponent = std::atoi(buffer + kSignificantDigits + 2) + 1;
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    end = Write_Digits(end, digits, count, exponent, Regional.decimal_separator);
    return static_cast<size_t>(end - text);
}

}  // namespace korvex
