// A plain UDP peer for driving the gateway simulator over loopback, and the request frames
// and dialogues a host sends, written out here independently of the simulator.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_sim/gateway_sim.h"

namespace simtest {

using gwsim::Bytes;

inline Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Takes a dotted IPv4 address only. inet_pton does not resolve names, so "localhost" throws here
// instead of turning into a lookup.
inline sockaddr_in Address(const std::string &ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad address " + ip);
    return a;
}

// Owns one bound UDP socket from construction to destruction. Port 0 lets the system choose a free
// port, and since the socket is bound before the first send, answers to that source address reach
// the same object.
class UdpPeer {
public:
    explicit UdpPeer(const std::string &ip, uint16_t port = 0) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Address(ip, port);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("test peer cannot bind " + ip + ":" + std::to_string(port));
    }
    ~UdpPeer() { close(fd_); }
    // A copy would hold the same descriptor, and the second destructor would close a number that
    // may already belong to another socket.
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    void Send(const std::string &ip, uint16_t port, const Bytes &b) const {
        const sockaddr_in a = Address(ip, port);
        // A datagram is sent whole or not at all, so any count other than the full size is a
        // failure and needs no retry loop.
        if (sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof a) != ssize_t(b.size()))
            throw std::runtime_error("test peer cannot send");
    }

    // The next datagram, waiting at most `timeout_ms`.
    std::optional<Bytes> Receive(int timeout_ms = 5000) const {
        pollfd p{fd_, POLLIN, 0};
        // A time-out and a poll error both come back as "no datagram". With a time-out of 0 the
        // call looks once and returns, which is what Drain relies on.
        if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
        // recv cuts a datagram longer than this buffer to 4096 bytes. An empty datagram gives an
        // empty Bytes, which differs from nullopt.
        uint8_t buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return Bytes(buf, buf + n);
    }

    // Every datagram already waiting.
    std::vector<Bytes> Drain() const {
        std::vector<Bytes> out;
        while (auto d = Receive(0)) out.push_back(*d);
        return out;
    }

private:
    int fd_ = -1;
};

// Sends one datagram and returns what the simulator answered at once. The simulator raises
// `datagrams_handled` only after it has sent a datagram's immediate answers, and loopback
// delivery is synchronous, so "no answer" is known without waiting for a time-out.
inline std::vector<Bytes> Exchange(const gwsim::GatewaySimulator &sim, const UdpPeer &peer, const std::string &ip,
                                   uint16_t port, const Bytes &b) {
    // The count is read before sending. Read afterwards, it could already include this datagram,
    // and the loop below would wait for one that never comes.
    const uint64_t before = sim.Get_Stats().datagrams_handled;
    peer.Send(ip, port, b);
    // The limit stops a hanging test. In the normal case the loop ends as soon as the count has
    // risen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim.Get_Stats().datagrams_handled <= before) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the simulator did not handle the datagram";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return peer.Drain();
}

// ---- wired request frames, as EN 13757-2 defines them ----

inline Bytes Short(uint8_t c, uint8_t a) { return {0x10, c, a, uint8_t(c + a), 0x16}; }
inline Bytes Snd_Nke(uint8_t a) { return Short(0x40, a); }
// The two C fields differ in bit 0x20, the frame count bit: 0x5B with it clear, 0x7B with it set.
inline Bytes Req_Ud2(uint8_t a, bool fcb) { return Short(fcb ? 0x7B : 0x5B, a); }
// The length 3 counts C, address and CI, and the checksum covers the same three bytes modulo 256.
// Address 255 gives 0x73 + 0xFF + 0x50 = 0x1C2, sent as 0xC2.
inline Bytes App_Reset(uint8_t a) { return {0x68, 3, 3, 0x68, 0x73, a, 0x50, uint8_t(0x73 + a + 0x50), 0x16}; }

// Selection by 8 digits, most significant first; 'F' is the wildcard.
inline Bytes Select(const std::string &digits, uint16_t man = 0xFFFF, uint8_t ver = 0xFF, uint8_t med = 0xFF) {
    // Reads one hexadecimal digit, so 'F' becomes 0xF. The string needs eight digits; a shorter
    // one makes substr or stoi throw.
    auto nib = [&](size_t i) { return uint8_t(std::stoi(digits.substr(i, 1), nullptr, 16)); };
    Bytes f{0x68, 0x0B, 0x0B, 0x68, 0x73, 0xFD, 0x52};
    // Digit pairs go out last pair first, because the number travels low byte first: "12345678" is
    // sent as 78 56 34 12.
    for (int byte = 3; byte >= 0; --byte) f.push_back(uint8_t(nib(size_t(2 * byte)) << 4 | nib(size_t(2 * byte + 1))));
    f.push_back(uint8_t(man));
    f.push_back(uint8_t(man >> 8));
    f.push_back(ver);
    f.push_back(med);
    unsigned sum = 0;
    // The sum starts at index 4, behind the second 0x68, so the start and length bytes stay out of
    // it.
    for (size_t i = 4; i < f.size(); ++i) sum += f[i];
    f.push_back(uint8_t(sum));
    f.push_back(0x16);
    return f;
}

// The host's RSP_UD test.
inline bool Valid_Long_Frame(const Bytes &f) {
    const size_t n = f.size();
    // The size is tested first so that the indexes behind it exist. Framing, C, address, CI and
    // the 12-byte header take 21 bytes, so a frame passes only with at least one byte more.
    if (n <= 21 || f[0] != 0x68 || f[3] != 0x68 || f[1] != f[2] || f[n - 1] != 0x16) return false;
    unsigned sum = 0;
    for (size_t i = 4; i < n - 2; ++i) sum += f[i];
    return f[n - 2] == uint8_t(sum);
}

// An RSP_UD with the fixed header of CI 0x72 and the given records.
inline Bytes Rsp_Ud(uint8_t address, uint32_t id_bcd, uint16_t man, uint8_t ver, uint8_t med, uint8_t access,
                    const Bytes &records) {
    // The number and the manufacturer go low byte first: 0x31000001 becomes 01 00 00 31, the order
    // in which Select sends "31000001".
    Bytes data{uint8_t(id_bcd),
               uint8_t(id_bcd >> 8),
               uint8_t(id_bcd >> 16),
               uint8_t(id_bcd >> 24),
               uint8_t(man),
               uint8_t(man >> 8),
               ver,
               med,
               access,
               0x00,
               0x00,
               0x00};
    for (uint8_t b : records) data.push_back(b);
    return gwsim::Long_Frame(0x08, address, 0x72, data);
}

// ---- radio dialogues, as the host sends them ----

inline std::vector<Bytes> Telit_Setup(int mode, int channel) {
    // Modes 15 and 17 leave out registers 421, 442 and 454, which gives 14 commands instead of 17.
    // The order of the others is the same in both cases.
    const bool skip = mode == 15 || mode == 17;
    std::vector<std::string> t{"+++",        "ATR\r",        "ATS400=" + std::to_string(mode) + "\r",
                               "ATS401=0\r", "ATS402=191\r", "ATS420=" + std::to_string(channel) + "\r"};
    if (!skip) t.push_back("ATS421=0\r");
    for (const char *s : {"ATS422=3\r", "ATS430=5\r", "ATS431=5\r", "ATS440=0\r", "ATS441=0\r"}) t.push_back(s);
    if (!skip) t.push_back("ATS442=0\r");
    t.push_back("ATS452=0\r");
    t.push_back("ATS453=0\r");
    if (!skip) t.push_back("ATS454=0\r");
    t.push_back("ATO\r");
    std::vector<Bytes> out;
    for (const auto &s : t) out.push_back(Text(s));
    return out;
}

// The meter identity bytes of a radio telegram's application layer (M M A A A A V T).
struct MeterId {
    uint16_t man;
    uint32_t id;
    uint8_t ver, type;
};
// Expects a telegram with its length byte at index 0 and does not check the size: byte 10 must
// exist, and with 0x72 there the bytes up to index 18.
inline MeterId Meter_Of(const Bytes &t) {
    // With CI 0x72 the identity is taken from the header behind it, where the number comes before
    // the manufacturer. Otherwise it is taken from bytes 2 to 9, manufacturer first.
    if (t[10] == 0x72)
        return {uint16_t(t[15] | t[16] << 8), uint32_t(t[11] | t[12] << 8 | t[13] << 16 | uint32_t(t[14]) << 24), t[17],
                t[18]};
    return {uint16_t(t[2] | t[3] << 8), uint32_t(t[4] | t[5] << 8 | t[6] << 16 | uint32_t(t[7]) << 24), t[8], t[9]};
}

// Each register is written by a command of its own with a decimal value. Manufacturer 0x2C2D, for
// example, becomes ATS461=45 and ATS462=44.
inline std::vector<Bytes> Telit_Key_Loading(const MeterId &m, const gwsim::Key &key) {
    std::vector<std::string> t{"+++"};
    auto reg = [&](int r, int v) { t.push_back("ATS" + std::to_string(r) + "=" + std::to_string(v) + "\r"); };
    reg(461, m.man & 0xFF);
    reg(462, m.man >> 8);
    // The number fills registers 463 to 466 low byte first; the 16 key bytes below fill 470 to 485
    // in their own order.
    for (int i = 0; i < 4; ++i) reg(463 + i, int(m.id >> (8 * i)) & 0xFF);
    reg(467, m.ver);
    reg(468, m.type);
    for (int i = 0; i < 16; ++i) reg(470 + i, key[size_t(i)]);
    t.push_back("ATS460=5\r");
    t.push_back("ATO\r");
    std::vector<Bytes> out;
    for (const auto &s : t) out.push_back(Text(s));
    return out;
}

// Radiocrafts set-up; `mode_setting` is the value for address 0x03.
inline std::vector<Bytes> RadioCrafts_Setup(uint8_t mode_setting) {
    std::vector<Bytes> out{
        {0x00},
        {0x30},
        {0x4D},
        {0x03, mode_setting, 0x04, 0x00, 0x05, 0x01, 0x12, 0x01, 0x16, 0x17, 0x3A, 0x01, 0x3D, 0x02, 0x37, 0x01},
        {0xFF}};
    // Sends the same 0x42, number, eight bytes sequence as the key loading below, here with zeros,
    // for the numbers 1 to 63.
    for (int p = 1; p <= 63; ++p) {
        out.push_back({0x42});
        out.push_back({uint8_t(p)});
        // The parentheses matter: they make eight zero bytes, while braces would make the two
        // bytes 8 and 0.
        out.push_back(Bytes(8, 0x00));
    }
    out.push_back({0x58});
    return out;
}

// The identity goes out number first and manufacturer second, both low byte first, unlike the
// field order of MeterId. The same p has to appear in all three places.
inline std::vector<Bytes> RadioCrafts_Key_Loading(uint8_t p, const MeterId &m, const gwsim::Key &key) {
    return {{0x00},
            {0x42},
            {p},
            {uint8_t(m.id), uint8_t(m.id >> 8), uint8_t(m.id >> 16), uint8_t(m.id >> 24), uint8_t(m.man),
             uint8_t(m.man >> 8), m.ver, m.type},
            {0x4B},
            {p},
            Bytes(key.begin(), key.end()),
            {0x41},
            {p},
            {0x00, 0x40},
            {0x58}};
}

// The directory is a macro that the build must define as a string literal.
inline std::string Corpus(const std::string &rel) { return std::string(KORVEX_CORPUS_DIR) + "/" + rel; }

}  // namespace simtest
