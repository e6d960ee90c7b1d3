#include "wired_bus.h"

#include <algorithm>

namespace gwsim {

namespace {

constexpr uint8_t kSelectedAddress = 253;
constexpr uint8_t kTestAddress = 254;  // every slave answers
constexpr uint8_t kBroadcast = 255;    // no slave answers

bool Valid_Short(const Bytes &f) { return f.size() == 5 && f[0] == 0x10 && f[4] == 0x16 && f[3] == Checksum(f, 1, 3); }

bool Valid_Long(const Bytes &f) {
    return f.size() >= 9 && f[0] == 0x68 && f[3] == 0x68 && f[1] == f[2] && f.size() == size_t(f[1]) + 6 &&
           f.back() == 0x16 && f[f.size() - 2] == Checksum(f, 4, f.size() - 2);
}

// Passes the host's RSP_UD test: longer than 21 bytes, both start bytes, equal L fields, stop
// byte and checksum (L is not compared with the length).
bool Passes_Long_Frame_Test(const Bytes &f) {
    const size_t n = f.size();
    return n > 21 && f[0] == 0x68 && f[3] == 0x68 && f[1] == f[2] && f[n - 1] == 0x16 &&
           f[n - 2] == Checksum(f, 4, n - 2);
}

bool Digit_Matches(uint8_t pattern, uint8_t value) { return pattern == 0xF || pattern == value; }

// EN 13757-3 selection: each BCD nibble of the number may be the wildcard F; manufacturer
// FFFF, version FF and medium FF match anything.
bool Selection_Matches(const Bytes &f, const Identity &id) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t p = f[7 + i];
        const uint8_t v = static_cast<uint8_t>(id.id >> (8 * i));
        if (!Digit_Matches(p & 0xF, v & 0xF) || !Digit_Matches(p >> 4, v >> 4)) return false;
    }
    const uint16_t man = static_cast<uint16_t>(f[11] | f[12] << 8);
    return (man == 0xFFFF || man == id.manufacturer) && (f[13] == 0xFF || f[13] == id.version) &&
           (f[14] == 0xFF || f[14] == id.medium);
}

// Several slaves at once: the bus is a wired AND (a slave sending a 0 bit draws current and
// wins), shorter answers leave the line idle (1 bits). The gateway hands on whatever it read.
Bytes Collide(const std::vector<Bytes> &answers) {
    size_t n = 0;
    for (const auto &a : answers) n = std::max(n, a.size());
    Bytes out(n, 0xFF);
    for (const auto &a : answers)
        for (size_t i = 0; i < a.size(); ++i) out[i] &= a[i];
    // Two identical frames would AND to a clean one; a real overlap is never that well aligned.
    if (Passes_Long_Frame_Test(out)) out[n - 2] = static_cast<uint8_t>(out[n - 2] + 1);
    return out;
}

}  // namespace

Bytes No_Slave_Text() { return {'N', 'O', '_', 'S', 'L', 'A', 'V', 'E', 0x0A, 0x0D}; }

double Answer_Delay_Seconds(size_t request_bytes, size_t answer_bytes, int baud) {
    const double bits = double(kBitsPerByte) * double(request_bytes + answer_bytes) + kReactionBits;
    return bits / double(baud > 0 ? baud : 300);
}

double No_Answer_Delay_Seconds(int baud) { return 330.0 / double(baud > 0 ? baud : 300) + 0.050; }

WiredBus::WiredBus(const std::vector<WiredSlave> &slaves, int baud, bool no_slave_text_for_empty,
                   const GatewayFaults &faults)
    : baud_(baud), no_slave_text_(no_slave_text_for_empty), faults_(faults), rng_(faults.seed) {
    slaves_.reserve(slaves.size());
    for (const auto &s : slaves) slaves_.push_back(Slave{&s, s.Header_Identity()});
}

void WiredBus::Set_Faults(const GatewayFaults &faults) {
    if (faults.seed != faults_.seed) rng_.seed(faults.seed);
    faults_ = faults;
}

bool WiredBus::Draw(double rate) {
    if (rate <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < rate;
}

std::vector<WiredBus::Slave *> WiredBus::Targets(uint8_t address) {
    std::vector<Slave *> out;
    for (auto &s : slaves_) {
        const bool hit = address == kBroadcast || address == kTestAddress ||
                         (address == kSelectedAddress ? s.selected : s.def->primary_address == address);
        if (hit) out.push_back(&s);
    }
    return out;
}

std::optional<BusReply> WiredBus::Nobody(uint8_t address) const {
    if (!no_slave_text_ || address == kBroadcast) return std::nullopt;
    return BusReply{No_Slave_Text(), Sent::NoSlave, No_Answer_Delay_Seconds(baud_)};
}

std::optional<BusReply> WiredBus::Acknowledge(const std::vector<Slave *> &from, size_t request_len, uint8_t address) {
    if (address == kBroadcast) return std::nullopt;
    if (from.empty()) return Nobody(address);
    if (from.size() == 1) return BusReply{{0xE5}, Sent::Ack, Answer_Delay_Seconds(request_len, 1, baud_)};
    // Acknowledgements of several slaves overlap into more than one character.
    Bytes garbled(from.size(), 0xE5);
    return BusReply{garbled, Sent::Collision, Answer_Delay_Seconds(request_len, garbled.size(), baud_)};
}

// EN 13757-2 frame count bit: a REQ_UD2 whose FCB differs from the previous one confirms the
// telegram received and asks for the next; the same FCB asks for the last one again. After
// a reset the first REQ_UD2 reads the first telegram whatever its FCB. After the last
// telegram the read-out starts over.
//
// A slave answers with its own primary address in the A-field, whatever address the
// captured frame had; a frame that is not a valid long frame goes out as it is.
Bytes WiredBus::Next_Telegram(Slave &s, bool fcb) {
    const size_t count = s.def->telegrams.size();
    if (s.fresh) {
        s.pos = 0;
        s.fresh = false;
    } else if (s.def->ignore_fcb || fcb != s.last_fcb) {
        s.pos = (s.pos + 1) % count;
    }
    s.last_fcb = fcb;
    Bytes t = s.def->telegrams[s.pos];
    if (Valid_Long(t) && t[5] != s.def->primary_address) {
        t[5] = static_cast<uint8_t>(s.def->primary_address);
        t[t.size() - 2] = Checksum(t, 4, t.size() - 2);
    }
    return t;
}

BusResult WiredBus::Handle(const Bytes &f) {
    BusResult r;
    const size_t n = f.size();
    if (Valid_Short(f)) {
        const uint8_t c = f[1], a = f[2];
        if (c == 0x40) {
            r.kind = Request::SndNke;
            auto targets = Targets(a);
            for (auto *s : targets) s->fresh = true;
            r.reply = Acknowledge(targets, n, a);
            // SND_NKE to the selection address also ends the selection.
            if (a == kSelectedAddress)
                for (auto *s : targets) s->selected = false;
        } else if ((c & 0xDF) == 0x5B) {
            r.kind = Request::ReqUd2;
            if (a != kBroadcast) {
                auto targets = Targets(a);
                std::vector<Bytes> answers;
                for (auto *s : targets) answers.push_back(Next_Telegram(*s, (c & 0x20) != 0));
                if (answers.empty()) {
                    r.reply = Nobody(a);
                } else if (answers.size() == 1) {
                    Bytes t = answers[0];
                    if (t.size() >= 2 && Draw(faults_.corrupt_checksum_rate)) {
                        t[t.size() - 2] = static_cast<uint8_t>(t[t.size() - 2] + 1);
                        r.corrupted = true;
                    }
                    r.reply = BusReply{t, Sent::RspUd, Answer_Delay_Seconds(n, t.size(), baud_)};
                } else {
                    Bytes g = Collide(answers);
                    r.reply = BusReply{g, Sent::Collision, Answer_Delay_Seconds(n, g.size(), baud_)};
                }
            }
        } else {
            r.kind = Request::OtherFrame;
        }
    } else if (Valid_Long(f) && (f[4] & 0xDF) == 0x53) {
        const uint8_t a = f[5], ci = f[6], l = f[1];
        if (ci == 0x50 && l == 3) {
            r.kind = Request::AppReset;
            auto targets = Targets(a);
            for (auto *s : targets) s->fresh = true;
            r.reply = Acknowledge(targets, n, a);
        } else if (ci == 0x52 && l == 0x0B && a == kSelectedAddress) {
            r.kind = Request::Select;
            std::vector<Slave *> matched;
            for (auto &s : slaves_) {
                s.selected = Selection_Matches(f, s.ident);
                if (s.selected) {
                    s.fresh = true;  // a new read-out begins with the selection
                    matched.push_back(&s);
                }
            }
            if (matched.empty())
                r.reply = BusReply{No_Slave_Text(), Sent::NoSlave, No_Answer_Delay_Seconds(baud_)};
            else
                r.reply = Acknowledge(matched, n, a);
        } else {
            r.kind = Request::OtherFrame;
        }
    } else if (Valid_Long(f)) {
        r.kind = Request::OtherFrame;
    } else {
        r.kind = Request::BadFrame;
    }
    if (r.reply && Draw(faults_.drop_rate)) {
        r.dropped_kind = r.reply->kind;
        r.reply.reset();
        r.dropped = true;
    }
    return r;
}

}  // namespace gwsim
