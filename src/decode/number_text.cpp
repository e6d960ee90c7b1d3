// The number text of a value: 15 significant digits, plain notation for moderate
// exponents and scientific notation otherwise, with the host's decimal separator.
//
// The digits come from the C library's exact conversion of the extended-precision value
// ("%.14Le"), which rounds correctly to 15 digits; the text is then rebuilt from those
// digits and the exponent. mingw-w64 needs its own stdio for long double formatting.
#if defined(__MINGW32__) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1
#endif
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "decode/decoder.h"

namespace korvex {

namespace {

constexpr int kSignificantDigits = 15;

// Writes 0.d1d2...dk * 10^exponent (d1 != 0, no trailing zeros) as the text.
void Append_Digits(Text &out, const char *digits, int count, int exponent, char separator) {
    if (exponent >= -3 && exponent <= 15) {
        if (exponent <= 0) {
            out.push_back('0');
        } else {
            for (int k = 0; k < exponent; ++k) out.push_back(k < count ? digits[k] : '0');
        }
        if (count > exponent) {
            out.push_back(separator);
            for (int k = exponent; k < 0; ++k) out.push_back('0');
            const int first = exponent > 0 ? exponent : 0;
            out.append(digits + first, static_cast<size_t>(count - first));
        }
    } else {
        out.push_back(digits[0]);
        if (count > 1) {
            out.push_back(separator);
            out.append(digits + 1, static_cast<size_t>(count - 1));
        }
        out.push_back('E');
        const int power = exponent - 1;
        char buffer[16];
        const int length = std::snprintf(buffer, sizeof buffer, "%d", power);
        out.append(buffer, static_cast<size_t>(length));
    }
}

}  // namespace

Text TDecoder::Number_Text(long double value) const {
    Text out;
    if (std::isnan(value)) return std::signbit(value) ? "-NAN" : "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }

    char digits[kSignificantDigits + 1];
    int count = 0;
    int exponent = 0;

    // Most meter values are whole numbers of at most 15 digits: exact without formatting.
    if (value < 1e15L && value == std::floor(value)) {
        auto whole = static_cast<unsigned long long>(value);
        char reversed[kSignificantDigits];
        int length = 0;
        while (whole != 0) {
            reversed[length++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        }
        exponent = length;
        for (int k = 0; k < length; ++k) digits[k] = reversed[length - 1 - k];
        count = length;
    } else {
        // "d.dddddddddddddde+XX": the first digit, 14 more, and the exponent of the first.
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.*Le", kSignificantDigits - 1, value);
        digits[count++] = buffer[0];
        for (int k = 2; k < kSignificantDigits + 1; ++k) digits[count++] = buffer[k];
        exponent = std::atoi(buffer + kSignificantDigits + 2) + 1;
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    Append_Digits(out, digits, count, exponent, Regional.decimal_separator);
    return out;
}

}  // namespace korvex
