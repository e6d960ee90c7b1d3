// The simulated wired bus on a byte stream, driven as a host drives a level converter: over
// the pseudo-terminal (opened raw) and over a TCP connection to a port the system chose.
//
// Whether a request was answered or met silence is told without waiting for a time-out: the
// simulator raises `datagrams_handled` once a frame's answer has been written, and then a
// REQ_UD2 to a marker slave follows; everything read before the marker's frame is the answer.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "gateway_sim/stream_bus.h"
#include "sim_test_support.h"

namespace gwsim {
// Names the transport in the test's description.
inline void PrintTo(StreamKind kind, std::ostream *os) { *os << (kind == StreamKind::Serial ? "serial" : "tcp"); }
}  // namespace gwsim

namespace {

using namespace simtest;
using gwsim::GatewayFaults;
using gwsim::Request;
using gwsim::Scenario;
using gwsim::Sent;
using gwsim::StreamBusSimulator;
using gwsim::StreamKind;
using gwsim::StreamOptions;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 10000;  // against hanging only
// Must be the address of the third slave in Bus and must not be used by a test case, or the
// marker's frame could be mistaken for an answer.
constexpr uint8_t kMarkerAddress = 250;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The size comparison comes first, since going back further than the buffer is long would leave
// it.
bool Ends_With(const Bytes &b, const Bytes &tail) {
    return b.size() >= tail.size() && std::equal(tail.begin(), tail.end(), b.end() - ptrdiff_t(tail.size()));
}

// Polls at intervals of 200 microseconds and gives up after kTimeoutMs. The condition is tested
// before the deadline, so one that already holds succeeds at once.
bool Eventually(const std::function<bool()> &condition) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The slave has one telegram, so its answer is the same whatever the frame count bit. The value is
// the last record byte and differs from slave to slave, as the numbers do.
gwsim::WiredSlave Slave(int primary, uint32_t id, uint8_t value) {
    gwsim::WiredSlave s;
    s.primary_address = primary;
    s.telegrams = {Rsp_Ud(uint8_t(primary), id, 0x2C2D, 1, 7, 0, {0x01, 0xFD, 0x17, value})};
    return s;
}

// Slaves 1 and 2 share the first digits of their numbers; the marker answers at 250.
Scenario Bus(int baud = 2400) {
    Scenario sc;
    sc.baud = baud;
    sc.slaves = {Slave(1, 0x31000001, 1), Slave(2, 0x31000002, 2), Slave(kMarkerAddress, 0x90000250, 9)};
    return sc;
}
// The expected frames are taken from the scenario itself and so follow any change to Bus. Bus and
// Slave use no other file-scope object that needs construction, so initialisation order is no
// concern here.
const Bytes kFrame1 = Bus().slaves[0].telegrams[0];
const Bytes kFrame2 = Bus().slaves[1].telegrams[0];
const Bytes kMarkerFrame = Bus().slaves[2].telegrams[0];
// The fixed FCB does no harm: with a single telegram, a repeat and an advance give the same frame.
const Bytes kMarkerRequest = Req_Ud2(kMarkerAddress, false);
const Bytes kAck{0xE5};

// The host's end of the line: the opened terminal or a TCP connection.
class HostEnd {
public:
    static HostEnd Serial(const std::string &device) {
        // From here on h owns the descriptor, so the throw below closes it. O_NOCTTY keeps the
        // terminal from becoming the controlling terminal of the test process.
        HostEnd h(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        termios t{};
        if (tcgetattr(h.fd_, &t) != 0) throw std::runtime_error("not a terminal: " + device);
        // Raw mode is needed because the frames are binary. A terminal in its usual mode would
        // hold input back until a line end, translate carriage returns and act on control
        // characters.
        cfmakeraw(&t);
        tcsetattr(h.fd_, TCSANOW, &t);
        // Discards whatever is still queued in either direction, so that bytes from an earlier
        // opening are not read as an answer.
        tcflush(h.fd_, TCIOFLUSH);
        return h;
    }
    static HostEnd Tcp(uint16_t port) {
        HostEnd h(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;  // a request must not wait for the previous one's acknowledgement
        setsockopt(h.fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const sockaddr_in a = Address("127.0.0.1", port);
        if (connect(h.fd_, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        return h;
    }
    // The source is left with -1, so its destructor does not close the descriptor that has moved
    // here.
    HostEnd(HostEnd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    HostEnd &operator=(HostEnd &&o) noexcept {
        // The old descriptor goes to the source object, which closes it when it is destroyed.
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~HostEnd() {
        if (fd_ >= 0) close(fd_);
    }

    void Write(const Bytes &b) const {
        size_t done = 0;
        // write may take fewer bytes than offered, so the loop goes on behind the part already
        // accepted.
        while (done < b.size()) {
            const ssize_t n = write(fd_, b.data() + done, b.size() - done);
            if (n <= 0) throw std::runtime_error("the host cannot write");
            done += size_t(n);
        }
    }

    // Reads until `done` holds for everything read, the peer closes or the time-out passes.
    Bytes Read_Until(const std::function<bool(const Bytes &)> &done, bool *closed = nullptr) const {
        Bytes got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (!done(got)) {
            // The remaining time is worked out anew for each round, so the limit holds for the
            // whole read and a slow trickle of bytes cannot extend it.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
            uint8_t buf[4096];
            const ssize_t n = read(fd_, buf, sizeof buf);
            // 0 is an orderly end and a negative result an error such as a reset; both are
            // reported as closed. A time-out leaves *closed untouched, so the caller has to
            // initialise it.
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
    // May return more than n bytes when more have arrived together, and fewer after a time-out or
    // a close. Callers therefore compare the content.
    Bytes Read(size_t n) const {
        return Read_Until([n](const Bytes &b) { return b.size() >= n; });
    }

    // Closes with a reset instead of an orderly end.
    void Reset() {
        // Lingering switched on with a time of zero makes close discard unsent data and reset the
        // TCP connection.
        const linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        // The descriptor becomes -1 so that the destructor does not close it a second time.
        close(std::exchange(fd_, -1));
    }

private:
    explicit HostEnd(int fd) : fd_(fd) {
        if (fd_ < 0) throw std::runtime_error("the host cannot open its end");
    }
    int fd_;
};

// The simulator has to be started first, since the device name or the chosen port is asked for
// here.
HostEnd Open_Host(const StreamBusSimulator &sim, StreamKind kind) {
    return kind == StreamKind::Serial ? HostEnd::Serial(sim.Device()) : HostEnd::Tcp(sim.Tcp_Port());
}

// A time scale of 0 takes out the simulated waiting. Tests that depend on real timing build their
// StreamOptions themselves.
StreamOptions Fast(StreamKind kind) {
    StreamOptions o;
    o.kind = kind;
    o.time_scale = 0;
    return o;
}

// Writes a request (in pieces), waits until the simulator has handled `frames` frames, then
// reads the answer up to the marker's frame. With echo the marker request's echo precedes it.
// Nothing else may be in flight when it is called.
Bytes Exchange(const StreamBusSimulator &sim, const HostEnd &host, const std::vector<Bytes> &writes,
               uint64_t frames = 1, bool echo = false, const std::function<void()> &before_marker = {}) {
    // Read before the first byte is written; otherwise a quick answer could already be counted and
    // the wait below would miss it.
    const uint64_t before = sim.Get_Stats().datagrams_handled;
    for (const auto &w : writes) host.Write(w);
    if (!Eventually([&] { return sim.Get_Stats().datagrams_handled >= before + frames; })) {
        ADD_FAILURE() << "the simulator did not handle the request";
        return {};
    }
    // Runs when the answer is complete and the marker not yet requested. The fault test uses this
    // gap to switch its faults off, so that they do not hit the marker.
    if (before_marker) before_marker();
    host.Write(kMarkerRequest);
    // The marker request is echoed behind the answer under test, so with echo it belongs to the
    // part that is cut off.
    const Bytes tail = echo ? Cat({kMarkerRequest, kMarkerFrame}) : kMarkerFrame;
    Bytes got = host.Read_Until([&](const Bytes &b) { return Ends_With(b, tail); });
    if (!Ends_With(got, tail)) {
        ADD_FAILURE() << "the marker's answer did not come; read " << gwsim::Hex(got);
        return got;
    }
    // What remains is the answer, with the echo of the request in front if echo is on. Silence
    // leaves an empty result.
    got.resize(got.size() - tail.size());
    // The marker's frame is read before the simulator counts it: settle, so that the next
    // request is waited for by its own count and the stats are complete.
    if (!Eventually([&] { return sim.Get_Stats().datagrams_handled >= before + frames + 1; }))
        ADD_FAILURE() << "the simulator did not count the marker";
    return got;
}

// A selection with the other C field a host may use (SND_UD with FCB 0).
Bytes Select_53(const std::string &digits) {
    Bytes f = Select(digits);
    f[4] = 0x53;
    // The C field went from 0x73 to 0x53, so the sum falls by 0x20 as well, modulo 256.
    f[f.size() - 2] = uint8_t(f[f.size() - 2] - 0x20);
    return f;
}

// Each TEST_P of this fixture runs once for the serial and once for the TCP transport, as
// instantiated further down.
class StreamBus : public ::testing::TestWithParam<StreamKind> {};

// The cases run in order on one simulator and build on each other: a selection made in one is read
// at 253 in the next. The marker read in between goes to address 250 and leaves the selection as
// it is.
TEST_P(StreamBus, AnswersAsTheSlavesOnTheBusDo) {
    enum Want { kExact, kGarbledAcks, kCollidedFrames };
    struct Case {
        const char *name;
        std::vector<Bytes> writes;
        Want want;
        Bytes answer;  // with kExact; empty for silence
        uint64_t frames = 1;
    };
    Bytes bad_checksum = Snd_Nke(1);
    // Index 3 is the checksum of a short frame; for address 1 it turns from 0x41 into 0x40.
    bad_checksum[3] ^= 1;
    // The last case counts two frames: 68 05 06 is given up as bad because its length bytes
    // differ, and the SND_NKE behind it is handled by itself. Skipped bytes that start no frame
    // add nothing to the count.
    const std::vector<Case> cases = {
        {"REQ_UD2 gives the slave's long frame", {Req_Ud2(1, true)}, kExact, kFrame1},
        {"SND_NKE to a present address", {Snd_Nke(1)}, kExact, kAck},
        {"application reset to a present address", {App_Reset(2)}, kExact, kAck},
        {"SND_NKE to an absent address: silence", {Snd_Nke(7)}, kExact, {}},
        {"REQ_UD2 to an absent address: silence", {Req_Ud2(7, true)}, kExact, {}},
        {"broadcast: silence", {Snd_Nke(255)}, kExact, {}},
        {"selection of one slave", {Select("31000001")}, kExact, kAck},
        {"the selected slave answers at 253", {Req_Ud2(253, true)}, kExact, kFrame1},
        {"selection matched by nobody: silence", {Select("5FFFFFFF")}, kExact, {}},
        {"nobody selected: silence at 253", {Req_Ud2(253, false)}, kExact, {}},
        {"selection matched by two slaves", {Select("31FFFFFF")}, kGarbledAcks, {}},
        {"two selected slaves answer together", {Req_Ud2(253, true)}, kCollidedFrames, {}},
        {"SND_NKE to 253 is acknowledged by both", {Snd_Nke(253)}, kGarbledAcks, {}},
        {"and ends the selection", {Req_Ud2(253, false)}, kExact, {}},
        {"selection with C field 53", {Select_53("31000002")}, kExact, kAck},
        {"read out at 253", {Req_Ud2(253, true)}, kExact, kFrame2},
        {"bytes that start no frame are skipped", {Cat({{0x00, 0xFF, 0xE5, 0x16}, Snd_Nke(1)})}, kExact, kAck},
        {"a wrong checksum: silence", {bad_checksum}, kExact, {}},
        {"a long frame header gone wrong is given up, the frame behind it found",
         {Cat({{0x68, 0x05, 0x06}, Snd_Nke(2)})},
         kExact,
         kAck,
         2},
    };
    StreamBusSimulator sim(Bus(), Fast(GetParam()));
    sim.Start();
    const HostEnd host = Open_Host(sim, GetParam());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes got = Exchange(sim, host, c.writes, c.frames);
        switch (c.want) {
            case kExact: EXPECT_EQ(gwsim::Hex(got), gwsim::Hex(c.answer)); break;
            case kGarbledAcks:
                ASSERT_GE(got.size(), 2u);
                EXPECT_NE(got.front(), 0x10);
                EXPECT_NE(got.front(), 0x68);
                // For the first byte, E5 moved up by one bit is CA, and the bits set in both E5
                // and CA give C0.
                EXPECT_EQ(got, (Bytes{0xC0, 0x85})) << "as if the second E5 started one bit later";
                break;
            case kCollidedFrames:
                ASSERT_FALSE(got.empty());
                // The collided answer still starts like a long frame, so a host has to detect the
                // collision by the rest of the frame.
                EXPECT_EQ(got.front(), 0x68);
                EXPECT_FALSE(Valid_Long_Frame(got));
                break;
        }
    }
    const auto st = sim.Get_Stats();
    EXPECT_EQ(st.Count(Sent::NoSlave), 0u) << "silence is not counted as sent";
    // The three are the selection matched by two slaves, their common answer at 253 and their
    // common acknowledgement of SND_NKE.
    EXPECT_EQ(st.Count(Sent::Collision), 3u);
    EXPECT_EQ(st.Count(Request::Select), 4u);
    EXPECT_EQ(st.Count(Request::BadFrame), 2u);
    // The cases send 7 REQ_UD2 and their 19 markers one each, 26 in all. Three meet silence and
    // one collides, which leaves 22 answers.
    EXPECT_EQ(st.Count(Sent::RspUd), st.Count(Request::ReqUd2) - 4) << "four REQ_UD2 went unanswered or collided";
}

// The echo must repeat the host's bytes exactly, including those that start no frame, and must
// come before the answer. For an absent address the echo is the whole result.
TEST_P(StreamBus, EchoGivesTheHostsBytesBeforeTheAnswer) {
    struct Case {
        const char *name;
        Bytes request, answer;
    };
    const Bytes garbage_first = Cat({{0x00, 0x42}, Snd_Nke(1)});
    const std::vector<Case> cases = {
        {"acknowledged", Snd_Nke(1), kAck},
        {"silence", Snd_Nke(7), {}},
        {"long frame", Req_Ud2(2, true), kFrame2},
        {"skipped bytes are echoed too", garbage_first, kAck},
    };
    StreamOptions o = Fast(GetParam());
    o.echo = true;
    StreamBusSimulator sim(Bus(), o);
    sim.Start();
    const HostEnd host = Open_Host(sim, GetParam());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gwsim::Hex(Exchange(sim, host, {c.request}, 1, true)), gwsim::Hex(Cat({c.request, c.answer})));
    }
    EXPECT_EQ(sim.Get_Stats().Count(Sent::Ack), 2u) << "the echo is not counted";
}

// At 300 baud the gap that ends a frame is 87 ms: the pieces written back to back belong
// together. Each answer is one E5; a marker at the end shows that nothing else came.
TEST_P(StreamBus, RequestsSplitAcrossWritesAreAssembled) {
    // The cuts are rising end offsets within the frame; its size is appended so that the last
    // piece is not lost. Cuts 2, 9 and 16 split the 17-byte selection into 2, 7, 7 and 1 bytes.
    auto pieces = [](const Bytes &f, std::vector<size_t> cuts) {
        std::vector<Bytes> out;
        size_t from = 0;
        cuts.push_back(f.size());
        for (size_t to : cuts) {
            out.emplace_back(f.begin() + ptrdiff_t(from), f.begin() + ptrdiff_t(to));
            from = to;
        }
        return out;
    };
    struct Case {
        const char *name;
        std::vector<Bytes> writes;
    };
    const Bytes select = Select("31000002");
    const std::vector<Case> cases = {
        {"short frame byte by byte", pieces(Snd_Nke(1), {1, 2, 3, 4})},
        {"short frame in two", pieces(Snd_Nke(2), {2})},
        {"control frame cut after its header", pieces(App_Reset(1), {4})},
        {"long frame cut inside the header and the body", pieces(select, {2, 9, 16})},
        {"skipped bytes, then a frame in pieces", pieces(Cat({{0xE5, 0x16}, Snd_Nke(1)}), {1, 3, 5})},
    };
    // The time scale keeps its default here, because the test depends on the real gap between
    // bytes.
    StreamOptions o;
    o.kind = GetParam();
    StreamBusSimulator sim(Bus(300), o);
    sim.Start();
    const HostEnd host = Open_Host(sim, GetParam());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &w : c.writes) host.Write(w);
        // Waiting for the acknowledgement separates the cases: the next one starts when this frame
        // has been answered.
        EXPECT_EQ(gwsim::Hex(host.Read(1)), "E5");
    }
    // A frame start followed by silence is dropped; the next frame stands on its own.
    const uint64_t bad = sim.Get_Stats().Count(Request::BadFrame);
    // Three of the five bytes of a short frame. The wait for the BadFrame count is essential, as
    // bytes written earlier would be taken as the rest of this frame.
    host.Write({0x10, 0x40, 0x01});
    ASSERT_TRUE(Eventually([&] { return sim.Get_Stats().Count(Request::BadFrame) > bad; }));
    host.Write(Snd_Nke(1));
    EXPECT_EQ(gwsim::Hex(host.Read(1)), "E5");
    // With no writes and no frames to wait for, Exchange sends just the marker, so anything left
    // over from before would show up in front of its frame.
    EXPECT_TRUE(Exchange(sim, host, {}, 0).empty()) << "nothing but the answers came";
    // One acknowledgement for each of the five cases and one for the request after the dropped
    // start.
    EXPECT_EQ(sim.Get_Stats().Count(Sent::Ack), cases.size() + 1);
}

TEST_P(StreamBus, AnswersArePacedAtTheBaudRate) {
    StreamOptions o;
    o.kind = GetParam();
    StreamBusSimulator sim(Bus(2400), o);
    sim.Start();
    const HostEnd host = Open_Host(sim, GetParam());
    // The clock starts before the request is written, so the measured time includes it. Only a
    // lower bound is checked, which a slow machine cannot break: 25 bytes of 11 bits at 2400 baud
    // take about 115 ms.
    const auto start = Clock::now();
    host.Write(Req_Ud2(1, true));
    const Bytes got = host.Read(kFrame1.size());
    const std::chrono::duration<double> took = Clock::now() - start;
    EXPECT_EQ(got, kFrame1);
    EXPECT_GE(took.count(), double(kFrame1.size()) * 11 / 2400) << "11 bit times per byte at least";
}

TEST_P(StreamBus, FaultsApplyToTheAnswers) {
    GatewayFaults drop, corrupt;
    drop.drop_rate = 1;
    corrupt.corrupt_checksum_rate = 1;
    Bytes corrupted = kFrame1;
    // A corrupted checksum is the right one plus 1, modulo 256; the rest of the frame is
    // unchanged.
    corrupted[corrupted.size() - 2] = uint8_t(corrupted[corrupted.size() - 2] + 1);
    struct Case {
        const char *name;
        GatewayFaults faults;
        Bytes request, answer;
    };
    const std::vector<Case> cases = {
        {"a dropped acknowledgement", drop, Snd_Nke(1), {}},
        {"a dropped RSP_UD", drop, Req_Ud2(1, true), {}},
        {"a corrupted checksum", corrupt, Req_Ud2(1, false), corrupted},
        {"faults off again", {}, Req_Ud2(1, true), kFrame1},
    };
    StreamBusSimulator sim(Bus(), Fast(GetParam()));
    sim.Start();
    const HostEnd host = Open_Host(sim, GetParam());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim.Set_Faults(c.faults);
        // The faults are lifted before the marker is requested. Otherwise its frame would be
        // dropped or corrupted too, and Exchange would report a failure.
        EXPECT_EQ(Exchange(sim, host, {c.request}, 1, false, [&] { sim.Set_Faults({}); }), c.answer);
    }
    const auto st = sim.Get_Stats();
    EXPECT_EQ(st.answers_dropped, 2u);
    EXPECT_EQ(st.checksums_corrupted, 1u);
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamBus, ::testing::Values(StreamKind::Serial, StreamKind::Tcp),
                         [](const auto &info) { return info.param == StreamKind::Serial ? "Serial" : "Tcp"; });

TEST(StreamBusSerial, TheDeviceCanBeClosedAndOpenedAgain) {
    StreamBusSimulator sim(Bus(), Fast(StreamKind::Serial));
    sim.Start();
    // rfind with start position 0 looks at the beginning only, so this checks the prefix.
    EXPECT_EQ(sim.Device().rfind("/dev/", 0), 0u) << sim.Device();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        const HostEnd host = HostEnd::Serial(sim.Device());
        EXPECT_EQ(Exchange(sim, host, {Snd_Nke(1)}), kAck);
    }
    sim.Stop();
    // A second Stop must be harmless.
    sim.Stop();
}

TEST(StreamBusTcp, DropAfterRequestsClosesAndTheNextConnectionIsServed) {
    StreamOptions o = Fast(StreamKind::Tcp);
    o.drop_after_requests = 3;  // the request and the marker answered, the third not
    StreamBusSimulator sim(Bus(), o);
    sim.Start();
    for (uint64_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE("connection " + std::to_string(round));
        const HostEnd host = HostEnd::Tcp(sim.Tcp_Port());
        EXPECT_EQ(Exchange(sim, host, {Snd_Nke(1)}), kAck);
        host.Write(Req_Ud2(1, true));
        bool closed = false;
        // The condition never holds, so the read ends with the close or the time-out. The closed
        // flag tells the two apart, and the empty result shows that no part of an answer was sent.
        EXPECT_TRUE(host.Read_Until([](const Bytes &) { return false; }, &closed).empty()) << "not answered";
        EXPECT_TRUE(closed);
        EXPECT_EQ(sim.Connections(), round);
    }
    // On each of the two connections the marker and the unanswered request count, 2 x 2 = 4.
    EXPECT_EQ(sim.Get_Stats().Count(Request::ReqUd2), 4u) << "the unanswered request reached the bus";
}

TEST(StreamBusTcp, MisbehavingPeersNeverEndTheService) {
    Bytes noise(20000);
    // 37 is odd, so each run of 256 bytes contains every byte value once, the frame starts 0x10
    // and 0x68 among them.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
    struct Case {
        const char *name;
        std::function<void(HostEnd &)> act;
    };
    const std::vector<Case> cases = {
        {"connects and leaves", [](HostEnd &) {}},
        {"sends noise and leaves", [&](HostEnd &h) { h.Write(noise); }},
        {"sends half a frame and leaves",
         [](HostEnd &h) {
             h.Write({0x68, 0x0B, 0x0B, 0x68, 0x73});
         }},
        {"sends a request and leaves before the answer", [](HostEnd &h) { h.Write(Req_Ud2(1, true)); }},
        {"resets during an answer",
         [](HostEnd &h) {
             h.Write(Req_Ud2(2, true));
             h.Reset();
         }},
    };
    StreamOptions o;  // real timing, so that answers are still being written when peers leave
    o.kind = StreamKind::Tcp;
    StreamBusSimulator sim(Bus(9600), o);
    sim.Start();
    uint64_t expected = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner scope closes the bad peer's connection before the good one is opened.
            HostEnd bad = HostEnd::Tcp(sim.Tcp_Port());
            c.act(bad);
        }
        const HostEnd good = HostEnd::Tcp(sim.Tcp_Port());
        // An exact acknowledgement also shows that nothing meant for the previous peer reaches the
        // new connection.
        EXPECT_EQ(Exchange(sim, good, {Snd_Nke(1)}), kAck);
        // The bad and the good connection both count, including those closed without a request.
        expected += 2;
        EXPECT_EQ(sim.Connections(), expected);
    }
}

TEST(StreamBusStart, RefusesWhatCannotBeOpened) {
    StreamBusSimulator first(Bus(), Fast(StreamKind::Tcp));
    first.Start();
    // The port must be a real one, because the last case below tries to listen on it again.
    ASSERT_NE(first.Tcp_Port(), 0);
    struct Case {
        const char *name;
        std::string address;
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {"a name instead of an address", "localhost", 0},
        {"no address at all", "", 0},
        {"a port already listened on", "127.0.0.1", first.Tcp_Port()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamOptions o = Fast(StreamKind::Tcp);
        o.tcp_address = c.address;
        o.tcp_port = c.port;
        StreamBusSimulator sim(Bus(), o);
        EXPECT_THROW(sim.Start(), std::runtime_error);
        // A failed Start leaves the object usable for queries and for destruction.
        EXPECT_EQ(sim.Connections(), 0u);
    }
}

}  // namespace
