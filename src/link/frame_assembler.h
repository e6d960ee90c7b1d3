// TFrameAssembler: cuts the byte stream of a serial M-Bus master or a TCP converter into the
// answers a gateway datagram would have held.
//
// A slave sends its answer's bytes back to back, so an answer ends where the line falls
// silent: bytes go together until a gap of Gap_Ms without a byte. The M-Bus frame shapes
// decide what the bytes held at a gap are:
//   - exactly one frame (E5; 10 C A CS 16; 68 L L 68, L bytes, CS 16): the answer;
//   - anything else (a frame with more after it, bytes no frame starts with, a wrong stop
//     byte or second L): the garbled answer of several slaves at once, handed on as it is,
//     which the scan machine counts as a collision or refuses;
//   - the beginning of a frame still missing bytes: waited for up to Stall_Ms after the last
//     byte (a converter may forward a frame in pieces), then handed on incomplete.
// Waiting for the gap after a complete frame too is what tells one slave's E5 from two
// slaves' E5 E5.
//
// Many level converters send every byte the host sends back to it. With echo cancel on,
// the bytes of the last request are expected first and dropped as they match; the first
// byte that does not match ends the expectation (a master without echo costs nothing).
//
// Pure: the time is handed in, so tests step it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvex::link {

struct TStreamTiming {
    uint32_t Gap_Ms = 30;
    uint32_t Stall_Ms = 200;
};

// The gap and stall times for a line at `baud`: at least 11 bit times (one character) of
// silence, plus `allowance_ms` for what lies between the bus and the host.
TStreamTiming Stream_Timing(int32_t baud, uint32_t allowance_ms);

// What lies between the bus and us: a USB converter hands on what it received in packets,
// up to 16 ms apart on common chips; a TCP converter forwards it in segments over a network.
constexpr uint32_t Serial_Allowance_Ms = 20;
constexpr uint32_t Tcp_Allowance_Ms = 100;

enum class TFrameShape { Empty, Complete, Partial, Garbled };
// The shape of the bytes held: one whole frame, the beginning of one, or neither.
TFrameShape Frame_Shape(const uint8_t *bytes, size_t length);

class TFrameAssembler {
public:
    // The longest answer kept; the bytes beyond it are dropped and the answer handed on as
    // it stands (garbled, since no frame is that long).
    static constexpr size_t Max_Answer = 2051;

    explicit TFrameAssembler(TStreamTiming timing = {}, bool echo_cancel = true)
        : timing_(timing), echo_cancel_(echo_cancel) {}

    // A request goes out: the bytes held belong to the exchange before it and are dropped,
    // and with echo cancel its echo is expected.
    void Request_Sent(const uint8_t *request, size_t length);
    void Feed(const uint8_t *bytes, size_t length, uint32_t now);
    // An answer whose gap has passed at `now`, moved into `out`; false when none is due.
    bool Take(uint32_t now, std::vector<uint8_t> &out);
    // How long the reader may wait for more bytes before Take can be due, in ms; 0 when it
    // is due now, Idle when nothing is held.
    static constexpr uint32_t Idle = 0xFFFFFFFFu;
    uint32_t Wait_Ms(uint32_t now) const;

    uint64_t Echo_Bytes_Dropped() const { return echo_dropped_; }
    const std::vector<uint8_t> &Held() const { return held_; }

private:
    TStreamTiming timing_;
    bool echo_cancel_;
    std::vector<uint8_t> echo_;
    size_t echo_pos_ = 0;
    std::vector<uint8_t> held_;
    bool overflow_ = false;
    uint32_t last_byte_ = 0;
    uint64_t echo_dropped_ = 0;
};

}  // namespace korvex::link
