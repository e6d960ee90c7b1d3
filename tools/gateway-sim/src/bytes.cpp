// Hex text and long-frame helpers.
#include <cctype>

#include "gateway_sim/scenario.h"

namespace gwsim {

namespace {
int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// high holds the first digit of a pair, or -1 between pairs. "68 1F" gives the bytes 68 and 1F, "6
// 8" throws because white space may stand only between whole bytes, and empty text gives no bytes.
Bytes Parse_Hex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        // The cast is needed: std::isspace is undefined for negative char values.
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (high >= 0) throw ScenarioError("hex text has a lone digit before white space");
            continue;
        }
        int d = Hex_Digit(c);
        if (d < 0) throw ScenarioError(std::string("not a hex digit: '") + c + "'");
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) throw ScenarioError("hex text has an odd number of digits");
    return out;
}

std::string Hex(const Bytes &bytes, bool spaced) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (spaced && i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// Sums the half-open range from..to, cut at the end of the data, and keeps the low eight bits: F0
// + 20 gives 10.
uint8_t Checksum(const Bytes &bytes, size_t from, size_t to) {
    unsigned sum = 0;
    for (size_t i = from; i < to && i < bytes.size(); ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// Length and checksum start as zeros and are filled in by Fix_Long_Frame, which throws for more
// than 252 data bytes.
Bytes Long_Frame(uint8_t c, uint8_t address, uint8_t ci, const Bytes &data) {
    Bytes f;
    f.reserve(data.size() + 9);
    for (uint8_t b : {uint8_t(0x68), uint8_t(0), uint8_t(0), uint8_t(0x68), c, address, ci}) f.push_back(b);
    for (uint8_t b : data) f.push_back(b);
    f.push_back(0);
    f.push_back(0x16);
    Fix_Long_Frame(f);
    return f;
}

// The length counts all but six bytes: the four of the start header, the checksum and the stop
// byte. A nine-byte frame gives 3. The sum runs from the C-field up to the checksum.
void Fix_Long_Frame(Bytes &frame) {
    if (frame.size() < 9 || frame.size() - 6 > 255) throw ScenarioError("not a long frame");
    const auto l = static_cast<uint8_t>(frame.size() - 6);
    frame[1] = frame[2] = l;
    frame[frame.size() - 2] = Checksum(frame, 4, frame.size() - 2);
}

Identity WiredSlave::Header_Identity() const {
    Identity ident;
    // Byte 14 is the last one read, so shorter telegrams leave the default identity.
    if (telegrams.empty() || telegrams[0].size() < 15) return ident;
    const Bytes &t = telegrams[0];
    // Lowest byte first: 78 56 34 12 becomes 0x12345678, whose hex digits read as the BCD number.
    ident.id = uint32_t(t[7]) | uint32_t(t[8]) << 8 | uint32_t(t[9]) << 16 | uint32_t(t[10]) << 24;
    ident.manufacturer = static_cast<uint16_t>(t[11] | t[12] << 8);
    ident.version = t[13];
    ident.medium = t[14];
    return ident;
}

}  // namespace gwsim
