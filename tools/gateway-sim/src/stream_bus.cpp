// The wired bus on a byte stream: one service thread reads the host's bytes from the
// pseudo-terminal or the TCP connection, cuts them into frames, hands each frame to the bus
// and writes the slaves' answer back at the pace the bus would carry it.
#include "gateway_sim/stream_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "stream_framer.h"
#include "stream_ports.h"
#include "wired_bus.h"

namespace gwsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRecentFrames = 64;
constexpr int kGapBits = 20;                                // silence that ends a frame in progress ...
constexpr auto kGapMargin = std::chrono::milliseconds(20);  // ... plus what a USB or TCP hop adds
constexpr int kIdlePollMs = 50;                             // longest poll, so that Stop() is seen at once anyway
constexpr auto kPause = std::chrono::milliseconds(50);      // after an error, instead of spinning
constexpr auto kWriteGiveUp = std::chrono::seconds(2);      // a host that reads nothing loses the rest
constexpr double kLongestScale = 1000.0;


// The line level `pos` bit times after a character's start bit: idle (1) before it, the start
// bit (0), 8 data bits from the lowest, the even parity bit, the stop bit and idle again (1).
int Line_Bit(uint8_t c, int pos) {
    if (pos < 0 || pos >= 10) return 1;
    if (pos == 0) return 0;
    if (pos <= 8) return (c >> (pos - 1)) & 1;
    return std::popcount(c) & 1;
}

// What a receiver that took the first slave's start bit reads when another slave sends the
// same character `shift` bit times later: the bus is a wired AND.
uint8_t Overlapped(uint8_t c, int shift) {
    uint8_t out = 0;
    for (int j = 0; j < 8; ++j)
        if (Line_Bit(c, j + 1) & Line_Bit(c, j + 1 - shift)) out = static_cast<uint8_t>(out | 1u << j);
    return out;
}

// Several slaves acknowledging one request never start on the same bit. On the line that
// reads as one character per slave, each as if the next slave had started a bit later than
// the one before: C0 85 21 ... for E5, never a lone E5 and never a frame's start byte.
Bytes Overlapping_Acknowledgements(size_t slaves) {
    Bytes out(std::max<size_t>(2, slaves));
    for (size_t i = 0; i < out.size(); ++i) out[i] = Overlapped(0xE5, int(i % 8) + 1);
    return out;
}

enum class Written { Done, Lost, Closed };
enum class Ended { Stopped, Closed, Dropped };

// The stream being served: the pty's master side or one TCP connection.
struct Link {
    int fd;
    bool socket;
    const char *name;
};

}  // namespace

struct StreamBusSimulator::Impl {
    // Immutable after construction (the bus points into `scenario`).
    const Scenario scenario;
    const StreamOptions options;
    const int baud;
    const double scale;
    const Clock::duration gap;

    mutable std::mutex mu;  // bus, stats, device, port
    WiredBus bus;
    Stats stats;
    std::string device;
    uint16_t port = 0;
    std::atomic<uint64_t> connections{0};

    std::mutex lifecycle;  // Start and Stop
    Pty pty;
    Fd listener;
    WakePipe wake;
    std::thread thread;
    bool running = false;

    std::mutex sleep_mu;  // `stop` is set under it, so that no sleeper misses it
    std::condition_variable sleep_cv;
    std::atomic<bool> stop{false};

    Impl(Scenario s, StreamOptions o)
        : scenario((s.Validate(), std::move(s))),
          options(std::move(o)),
          baud(options.baud > 0 ? options.baud : scenario.baud),
          scale(options.time_scale > 0 ? std::min(options.time_scale, kLongestScale) : 0.0),
          gap(Bits(kGapBits) + kGapMargin),
          bus(scenario.slaves, baud, false, scenario.faults) {}

    Clock::duration Bits(double bits) const {
        if (scale <= 0) return Clock::duration::zero();
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bits * scale / baud));
    }

    void Log(const std::string &line) const {
        if (!options.log) return;
        try {
            options.log(line);
        } catch (...) {
            // A failing log sink must not end the service.
        }
    }

    // False once stopped.
    bool Wait_Until(Clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(sleep_mu);
        return !sleep_cv.wait_until(lock, deadline, [this] { return stop.load(); });
    }
    void Pause() { Wait_Until(Clock::now() + kPause); }

    Written Write(const Link &link, const uint8_t *data, size_t n) {
        const auto give_up = Clock::now() + kWriteGiveUp;
        while (n > 0) {
            const ssize_t k =
                link.socket ? send(link.fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT) : write(link.fd, data, n);
            if (k > 0) {
                data += k;
                n -= size_t(k);
                continue;
            }
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Written::Closed;
            // The host is not reading: wait for room, as long as it is worth it.
            if (stop.load() || Clock::now() > give_up) return Written::Lost;
            pollfd fds[2] = {{link.fd, POLLOUT, 0}, {wake.read.Get(), POLLIN, 0}};
            (void)poll(fds, 2, kIdlePollMs);
        }
        return Written::Done;
    }

    // Byte k of the answer is written when it would have crossed the line completely:
    // (33 + 11 (k + 1)) bit times after the request. Deadlines are absolute, so a late wake-up
    // writes every byte already due at once and the frame as a whole is never slowed.
    Written Write_Answer(const Link &link, const Bytes &answer, Clock::time_point request_end) {
        if (scale <= 0) return Write(link, answer.data(), answer.size());
        const auto start = request_end + Bits(kReactionBits);
        auto due = [&](size_t k) { return start + Bits(double(kBitsPerByte) * double(k + 1)); };
        size_t i = 0;
        while (i < answer.size()) {
            if (!Wait_Until(due(i))) return Written::Lost;
            const auto now = Clock::now();
            size_t j = i + 1;
            while (j < answer.size() && due(j) <= now) ++j;
            const Written w = Write(link, answer.data() + i, j - i);
            if (w != Written::Done) return w;
            i = j;
        }
        return Written::Done;
    }

    void Remember(const Bytes &bytes) {
        stats.recent.push_back(ReceivedDatagram{Service::Wired, bytes});
        while (stats.recent.size() > kRecentFrames) stats.recent.pop_front();
    }

    // One frame (or a frame start given up) from the host; `answer` false leaves the slaves'
    // answer unwritten (the connection is about to be closed).
    Written Handle_Piece(const Link &link, const RequestFramer::Piece &piece, Clock::time_point request_end,
                         bool answer) {
        std::optional<BusReply> reply;
        std::string note;
        {
            std::lock_guard<std::mutex> lock(mu);
            Remember(piece.bytes);
            if (!piece.complete) {
                // A frame start that never became a frame: no slave could have taken it.
                ++stats.requests[size_t(Request::BadFrame)];
                note = "incomplete frame dropped";
            } else {
                BusResult r = bus.Handle(piece.bytes);
                ++stats.requests[size_t(r.kind)];
                note = Request_Name(r.kind);
                // The gateway's "nobody answered" text has no counterpart on a bare line.
                if (r.dropped && r.dropped_kind != Sent::NoSlave) {
                    ++stats.answers_dropped;
                    note += ", answer dropped (fault)";
                }
                if (r.corrupted) {
                    ++stats.checksums_corrupted;
                    note += ", checksum corrupted (fault)";
                }
                if (r.reply && r.reply->kind != Sent::NoSlave) {
                    reply = std::move(r.reply);
                    if (reply->kind == Sent::Collision && r.kind != Request::ReqUd2)
                        reply->bytes = Overlapping_Acknowledgements(reply->bytes.size());
                    if (!answer) note += ", closing the connection before the answer";
                }
            }
        }
        Log(std::string(link.name) + " <- " + Hex(piece.bytes) + "  (" + note + ")");
        Written w = Written::Done;
        if (reply && answer) {
            w = Write_Answer(link, reply->bytes, request_end);
            if (w == Written::Done) {
                std::lock_guard<std::mutex> lock(mu);
                ++stats.sent[size_t(reply->kind)];
            }
            Log(std::string(link.name) + " -> " + Hex(reply->bytes) + "  (" + Sent_Name(reply->kind) +
                (w == Written::Done ? ")" : ", not delivered)"));
        }
        std::lock_guard<std::mutex> lock(mu);
        ++stats.datagrams_handled;
        return w;
    }

    // Serves one stream until it closes, the frame limit is reached or the simulator stops.
    Ended Serve(const Link &link, uint64_t frame_limit) {
        RequestFramer framer(gap);
        std::vector<RequestFramer::Piece> pieces;
        uint64_t frames = 0;
        uint8_t buf[4096];
        while (!stop.load()) {
            auto now = Clock::now();
            pieces.clear();
            framer.Expire(now, pieces);
            for (const auto &p : pieces) Handle_Piece(link, p, now, false);
            int timeout = kIdlePollMs;
            if (framer.Deadline() != Clock::time_point::max()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(framer.Deadline() - now).count() + 1;
                timeout = int(std::clamp<int64_t>(left, 0, kIdlePollMs));
            }
            pollfd fds[2] = {{link.fd, POLLIN, 0}, {wake.read.Get(), POLLIN, 0}};
            const int ready = poll(fds, 2, timeout);
            if (stop.load()) break;
            if (ready < 0 && errno != EINTR) Pause();
            if (ready <= 0 || fds[0].revents == 0) continue;

            const ssize_t n =
                link.socket ? recv(link.fd, buf, sizeof buf, MSG_DONTWAIT) : read(link.fd, buf, sizeof buf);
            if (n == 0 && link.socket) return Ended::Closed;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) {
                if (link.socket) return Ended::Closed;
                Pause();  // a terminal error: wait rather than spin, the host may come back
                continue;
            }
            now = Clock::now();
            if (options.echo && Write(link, buf, size_t(n)) == Written::Closed && link.socket) return Ended::Closed;
            pieces.clear();
            for (ssize_t k = 0; k < n; ++k) framer.Push(buf[k], now, pieces);
            if (const size_t skipped = framer.Take_Skipped())
                Log(std::string(link.name) + " <- " + std::to_string(skipped) + " bytes skipped (no frame start)");
            bool answered = false;
            for (const auto &p : pieces) {
                const bool last = p.complete && frame_limit > 0 && ++frames >= frame_limit;
                const Written w = Handle_Piece(link, p, now, !last);
                if (last) return Ended::Dropped;
                if (w == Written::Closed && link.socket) return Ended::Closed;
                answered = true;
            }
            // Our own answer kept the line busy: silence counts from its end.
            if (answered) framer.Touch(Clock::now());
        }
        return Ended::Stopped;
    }

    void Accept_And_Serve() {
        pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wake.read.Get(), POLLIN, 0}};
        const int ready = poll(fds, 2, kIdlePollMs);
        if (stop.load() || ready == 0) return;
        if (ready < 0 || fds[0].revents == 0) {
            if (ready < 0 && errno != EINTR) Pause();
            return;
        }
        std::string peer;
        Fd conn = Accept_Tcp(listener.Get(), peer);
        if (!conn.Valid()) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Pause();  // out of descriptors, say
            return;
        }
        const uint64_t number = ++connections;
        Log("tcp connection " + std::to_string(number) + " from " + peer);
        const Ended e = Serve(Link{conn.Get(), true, "tcp"}, options.drop_after_requests);
        if (e == Ended::Dropped)
            Log("tcp connection " + std::to_string(number) + " closed after " +
                std::to_string(options.drop_after_requests) + " request frames");
        else if (e == Ended::Closed)
            Log("tcp connection " + std::to_string(number) + " closed by the host");
    }

    void Run() {
        while (!stop.load()) {
            try {
                if (options.kind == StreamKind::Serial)
                    Serve(Link{pty.master.Get(), false, "serial"}, 0);
                else
                    Accept_And_Serve();
            } catch (...) {
                // Out of memory or the like: the frame in progress is lost, the service goes on.
                Pause();
            }
        }
    }

    void Close() {
        pty = Pty{};
        listener.Reset();
        wake = WakePipe{};
    }
};

StreamBusSimulator::StreamBusSimulator(Scenario scenario, StreamOptions options)
    : impl_(std::make_unique<Impl>(std::move(scenario), std::move(options))) {}

StreamBusSimulator::~StreamBusSimulator() { Stop(); }

void StreamBusSimulator::Start() {
    Impl &m = *impl_;
    std::lock_guard<std::mutex> life(m.lifecycle);
    if (m.running) return;
    m.stop = false;
    try {
        m.wake = Open_Wake_Pipe();
        if (m.options.kind == StreamKind::Serial) {
            m.pty = Open_Pty();
            std::lock_guard<std::mutex> lock(m.mu);
            m.device = m.pty.path;
        } else {
            uint16_t bound = 0;
            m.listener = Listen_Tcp(m.options.tcp_address, m.options.tcp_port, bound);
            std::lock_guard<std::mutex> lock(m.mu);
            m.port = bound;
        }
        m.thread = std::thread([&m] { m.Run(); });
    } catch (...) {
        m.Close();
        throw;
    }
    m.running = true;
}

void StreamBusSimulator::Stop() {
    Impl &m = *impl_;
    std::lock_guard<std::mutex> life(m.lifecycle);
    if (!m.running) return;
    {
        std::lock_guard<std::mutex> lock(m.sleep_mu);
        m.stop = true;
    }
    m.sleep_cv.notify_all();
    const uint8_t b = 1;
    (void)!write(m.wake.write.Get(), &b, 1);
    m.thread.join();
    m.Close();
    m.running = false;
}

std::string StreamBusSimulator::Device() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->device;
}

uint16_t StreamBusSimulator::Tcp_Port() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->port;
}

Stats StreamBusSimulator::Get_Stats() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->stats;
}

void StreamBusSimulator::Set_Faults(const GatewayFaults &faults) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->bus.Set_Faults(faults);
}

uint64_t StreamBusSimulator::Connections() const { return impl_->connections.load(); }

}  // namespace gwsim
