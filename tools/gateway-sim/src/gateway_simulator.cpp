// The gateway itself: two UDP services on one service thread, the gateway's own texts, the
// bus answers delayed as the bus would delay them, and the radio meters' telegrams on their
// own schedules while the module receives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <queue>
#include <thread>

#include "gateway_sim/gateway_sim.h"
#include "radio_module.h"
#include "wired_bus.h"

namespace gwsim {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds the history kept by Remember, so that a long run does not grow the statistics, which
// Get_Stats copies as a whole.
constexpr size_t kRecentDatagrams = 64;

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Compared with whole datagrams, so a command with an extra line end or in another case is not
// recognised.
const Bytes kEnableAnalyzer = Text("Korvex_Enable_Analyzer_Mode");
const Bytes kDisableAnalyzer = Text("Korvex_Disable_Analyzer_Mode");
const Bytes kEnableConfiguration = Text("Korvex_Enable_Configuration_Mode");
const Bytes kDisableConfiguration = Text("Korvex_Disable_Configuration_Mode");
const Bytes kTypeQuery = Text("Korvex_Type_Radio_Module");

std::string Peer(const sockaddr_in &a) {
    char buf[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

// Text when every byte is printable (line ends escaped), hex otherwise.
std::string Show(const Bytes &d) {
    bool text = !d.empty();
    for (uint8_t b : d)
        if (!(b == '\r' || b == '\n' || (b >= 0x20 && b < 0x7F))) text = false;
    // Fewer than three bytes are shown as hex even when printable: a lone '>' is logged as 3E,
    // while "OK" with its line end is logged as text.
    if (!text || d.size() < 3) return Hex(d);
    std::string s = "\"";
    for (uint8_t b : d) s += b == '\r' ? std::string("\\r") : b == '\n' ? std::string("\\n") : std::string(1, char(b));
    return s + "\"";
}

// A datagram with key bytes: a Telit key register command shows its register, never its
// value; anything else only its size.
std::string Show_Secret(const Bytes &d) {
    // Only the first seven characters are copied into the log; the rest is replaced by asterisks.
    // Handle_Radio uses this form whenever the module marks a datagram as secret.
    if (Is_Telit_Key_Register(d)) return "\"" + std::string(d.begin(), d.begin() + 7) + "**\\r\"";
    return "<" + std::to_string(d.size()) + " key bytes>";
}


// The hints restrict the lookup to IPv4, so the first result can be copied as a sockaddr_in. The
// port is set afterwards, because no service was given to the lookup.
sockaddr_in Resolve(const std::string &host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        throw std::runtime_error("cannot resolve the address " + host);
    sockaddr_in a{};
    std::memcpy(&a, res->ai_addr, sizeof a);
    freeaddrinfo(res);
    a.sin_port = htons(port);
    return a;
}

// The caller owns the returned descriptor. errno is saved before close, which may overwrite it and
// so spoil the message.
int Bind_Udp(const sockaddr_in &a) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        const int e = errno;
        close(fd);
        throw std::runtime_error("cannot bind " + Peer(a) + ": " + std::strerror(e));
    }
    return fd;
}

}  // namespace

// The empty default is used as a note by Handle_Wired, which then leaves out the parenthesis in
// the log.
const char *Request_Name(Request r) {
    switch (r) {
        case Request::SndNke: return "SND_NKE";
        case Request::ReqUd2: return "REQ_UD2";
        case Request::AppReset: return "application reset";
        case Request::Select: return "secondary selection";
        case Request::OtherFrame: return "other frame (not answered)";
        case Request::BadFrame: return "invalid frame (ignored)";
        default: return "";
    }
}

const char *Sent_Name(Sent s) {
    switch (s) {
        case Sent::Ack: return "acknowledgement";
        case Sent::RspUd: return "RSP_UD";
        case Sent::NoSlave: return "no slave";
        case Sent::Collision: return "collision";
        case Sent::GatewayText: return "gateway";
        case Sent::ModuleAnswer: return "module";
        case Sent::Telegram: return "telegram";
        default: return "";
    }
}

const char *Radio_Make_Name(RadioMake make) {
    const RadioMakeRow *row = Find_Radio_Make(make);
    return row ? row->name : "?";
}

const char *Module_State_Name(ModuleState state) {
    switch (state) {
        case ModuleState::Off: return "off";
        case ModuleState::Idle: return "idle";
        case ModuleState::Command: return "command";
        case ModuleState::Receiving: return "receiving";
        case ModuleState::Failed: return "failed";
    }
    return "";
}

// One service thread executes Run; callers come in through the public methods. mu guards the
// changing state, lifecycle keeps Start and Stop apart, and Stop takes lifecycle before mu. The
// descriptors are set before the thread is created and closed after it is joined, so the thread
// may read them without a lock.
struct GatewaySimulator::Impl {
    struct Outgoing {
        Clock::time_point due;
        uint64_t seq;
        int fd;
        sockaddr_in to;
        Bytes bytes;
        Sent kind;
        Service service;
        // With std::greater the priority queue yields the earliest answer first. The sequence
        // number decides between equal times, so answers due together leave in the order they were
        // queued.
        bool operator>(const Outgoing &o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };
    // Survives interruptions of reception: started is never reset, so a meter goes on with its
    // next telegram and its count after the module is set up again. next_due has a meaning only
    // once started is true.
    struct MeterRun {
        bool started = false;
        Clock::time_point next_due{};
        size_t next = 0;
        uint64_t sent = 0;
    };

    // Immutable after construction (the bus points into `scenario`).
    const Scenario scenario;
    const Options options;
    // A zero in the options selects the scenario's port; if that is zero as well, Start opens no
    // radio socket.
    const uint16_t wireless_port;

    mutable std::mutex mu;  // everything below
    // The faults in force. They begin as the scenario's and are replaced by Set_Faults, while
    // scenario.faults keeps the values given at construction.
    GatewayFaults faults;
    WiredBus bus;
    RadioModule module;
    Stats stats;
    bool analyzer = false;
    bool configuration = false;
    int analyzer_disables = 0;
    int configuration_disables = 0;
    bool have_radio_host = false;
    sockaddr_in radio_host{};
    std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<Outgoing>> queue;
    uint64_t seq = 0;
    std::vector<MeterRun> runs;
    bool was_receiving = false;
    // Filled under mu and emptied by Flush_Log, which calls the sink without the lock. A slow sink
    // therefore holds up no caller, and a sink may itself call Get_Stats.
    std::vector<std::string> log_lines;

    std::mutex lifecycle;  // Start and Stop
    int wired_fd = -1, radio_fd = -1, wake_r = -1, wake_w = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};

    // The comma expression validates the scenario before it is moved, so an invalid one throws
    // before any other member exists. The initialisers after it read the member and not the
    // moved-from parameter, which relies on scenario being declared first; bus also needs it to
    // outlive the bus.
    Impl(Scenario s, Options o)
        : scenario((s.Validate(), std::move(s))),
          options(std::move(o)),
          wireless_port(options.wireless_port ? options.wireless_port : scenario.wireless_port),
          faults(scenario.faults),
          bus(scenario.slaves, scenario.baud, scenario.no_slave_text_for_empty, scenario.faults),
          module(scenario.radio),
          runs(scenario.meters.size()) {
        stats.telegrams_per_meter.assign(scenario.meters.size(), 0);
        module.Set_Fault(faults.module_fault_at, faults.module_fault);
    }

    // Expects mu to be held. Without a sink the line is dropped at once, as nothing would ever
    // empty log_lines.
    void Log(std::string line) {
        if (options.log) log_lines.push_back(std::move(line));
    }

    // The same pair goes before and after the text: "Analyzer_Mode Enabled!" has 22 characters and
    // leaves as 26 bytes.
    Bytes Framed(const std::string &text) const {
        const std::string pair = faults.bad_text_framing ? "\r\n" : "\n\r";
        return Text(pair + text + pair);
    }

    // A delay of 0.05 s at time scale 2 is due 100 ms from now. With scale or delay zero the
    // answer is due at once and leaves with the Send_Due that Drain calls after each datagram.
    void Queue(Service service, const sockaddr_in &to, Bytes bytes, Sent kind, double delay_s) {
        const double scale = std::max(0.0, options.time_scale);
        auto due = Clock::now();
        if (scale > 0 && delay_s > 0)
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay_s * scale));
        queue.push(
            Outgoing{due, seq++, service == Service::Wired ? wired_fd : radio_fd, to, std::move(bytes), kind, service});
    }

    void Send(int fd, const sockaddr_in &to, const Bytes &bytes) {
        // A full socket buffer or an unreachable host loses the datagram, as UDP does.
        (void)sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }

    void Send_Due(Clock::time_point now) {
        while (!queue.empty() && queue.top().due <= now) {
            // A reference into the queue, so the entry may be popped only after the log line has
            // been built from it.
            const Outgoing &o = queue.top();
            Send(o.fd, o.to, o.bytes);
            ++stats.sent[size_t(o.kind)];
            Log(std::string(o.service == Service::Wired ? "wired -> " : "radio -> ") + Peer(o.to) + "  " +
                Show(o.bytes) + "  (" + Sent_Name(o.kind) + ")");
            queue.pop();
        }
    }

    void Remember(Service service, const Bytes &d) {
        stats.recent.push_back(ReceivedDatagram{service, d});
        while (stats.recent.size() > kRecentDatagrams) stats.recent.pop_front();
    }

    void Handle_Wired(const Bytes &d, const sockaddr_in &from) {
        Remember(Service::Wired, d);
        std::string note;
        if (d == kEnableAnalyzer) {
            ++stats.requests[size_t(Request::GatewayCommand)];
            // Each enable command starts the count of disable attempts anew, even when the fault
            // keeps it from being obeyed.
            analyzer_disables = 0;
            if (!faults.never_confirm_enable) {
                analyzer = true;
                Queue(Service::Wired, from, Framed("Analyzer_Mode Enabled!"), Sent::GatewayText, 0);
            } else {
                note = "not obeyed (fault)";
            }
        } else if (d == kDisableAnalyzer) {
            ++stats.requests[size_t(Request::GatewayCommand)];
            // The mode ends with the first disable command, whether or not it is confirmed. With
            // confirm_disable_at 3, attempts one and two get no answer and the third and later
            // ones do; with 0 none does.
            analyzer = false;
            ++analyzer_disables;
            if (faults.confirm_disable_at > 0 && analyzer_disables >= faults.confirm_disable_at)
                Queue(Service::Wired, from, Framed("Analyzer_Mode Disabled!"), Sent::GatewayText, 0);
            else
                note = "attempt " + std::to_string(analyzer_disables) + " not confirmed (fault)";
        } else if (!d.empty() && (d[0] == 0x10 || d[0] == 0x68) && analyzer) {
            BusResult r = bus.Handle(d);
            ++stats.requests[size_t(r.kind)];
            note = Request_Name(r.kind);
            if (r.dropped) {
                ++stats.answers_dropped;
                note += ", answer dropped (fault)";
            }
            if (r.corrupted) {
                ++stats.checksums_corrupted;
                note += ", checksum corrupted (fault)";
            }
            // No reply means silence on the bus, and the host is sent nothing. The delay computed
            // by the bus is scaled in Queue.
            if (r.reply) Queue(Service::Wired, from, std::move(r.reply->bytes), r.reply->kind, r.reply->delay_s);
        } else {
            ++stats.requests[size_t(Request::Ignored)];
            note = analyzer ? "ignored" : "ignored, not in analyzer mode";
        }
        Log("wired <- " + Peer(from) + "  " + Show(d) + (note.empty() ? "" : "  (" + note + ")"));
    }

    void Handle_Radio(const Bytes &d, const sockaddr_in &from, Clock::time_point now) {
        Remember(Service::Radio, d);
        // The sender of the latest radio datagram becomes the receiver of the telegrams, even if
        // that datagram is ignored below.
        radio_host = from;
        have_radio_host = true;
        std::string note;
        bool secret = false;
        if (d == kEnableConfiguration) {
            ++stats.requests[size_t(Request::GatewayCommand)];
            configuration_disables = 0;
            if (!faults.never_confirm_enable) {
                configuration = true;
                module.Enter_Configuration_Mode();
                Queue(Service::Radio, from, Framed("Configuration_Mode Enabled!"), Sent::GatewayText, 0);
            } else {
                note = "not obeyed (fault)";
            }
        } else if (d == kDisableConfiguration) {
            ++stats.requests[size_t(Request::GatewayCommand)];
            configuration = false;
            module.Leave_Configuration_Mode();
            ++configuration_disables;
            if (faults.confirm_disable_at > 0 && configuration_disables >= faults.confirm_disable_at)
                Queue(Service::Radio, from, Framed("Configuration_Mode Disabled!"), Sent::GatewayText, 0);
            else
                note = "attempt " + std::to_string(configuration_disables) + " not confirmed (fault)";
        } else if (d == kTypeQuery && configuration) {
            // Answered here without going through Handle, so the query neither disturbs a running
            // dialogue nor counts towards the module fault. The answer does not pass through
            // Framed, so the framing fault leaves it unchanged.
            ++stats.requests[size_t(Request::GatewayCommand)];
            const std::string_view answer = module.Type_Answer();
            Queue(Service::Radio, from, Bytes(answer.begin(), answer.end()), Sent::GatewayText, 0);
        } else if (configuration) {
            ++stats.requests[size_t(Request::ModuleCommand)];
            // Compared after the call to see whether this datagram caused an error; Last_Error
            // alone could still hold the text of an earlier one. An injected fault takes
            // precedence in the note.
            const uint64_t errors = module.Errors();
            RadioModule::Reply r = module.Handle(d);
            secret = r.secret;
            if (!r.fault.empty())
                note = "module fault: " + r.fault;
            else if (module.Errors() != errors)
                note = "module: " + module.Last_Error();
            if (r.answer) Queue(Service::Radio, from, std::move(*r.answer), Sent::ModuleAnswer, 0);
        } else {
            ++stats.requests[size_t(Request::Ignored)];
            note = "ignored, not in configuration mode";
        }
        Log("radio <- " + Peer(from) + "  " + (secret ? Show_Secret(d) : Show(d)) +
            (note.empty() ? "" : "  (" + note + ")"));
        // Runs after every radio datagram, because mode commands as well as module commands can
        // start or end reception.
        Track_Reception(now);
    }

    // Reception (re)starts: telegrams wait for the settling time, so that the host has taken
    // the module's last answer before the first telegram comes.
    void Track_Reception(Clock::time_point now) {
        const bool receiving = module.Receiving();
        // Only the change from not receiving to receiving counts; further datagrams during
        // reception leave the schedules alone.
        if (receiving && !was_receiving) {
            const auto settle = now + std::chrono::milliseconds(scenario.reception_settle_ms);
            for (size_t i = 0; i < runs.size(); ++i) {
                MeterRun &r = runs[i];
                if (!r.started) {
                    r.started = true;
                    r.next_due = settle + std::chrono::milliseconds(scenario.meters[i].offset_ms);
                } else {
                    // With a settling time of 500 ms, a meter due 200 ms from now is put off to
                    // 500 ms, while one due in 3 s keeps its time.
                    r.next_due = std::max(r.next_due, settle);
                }
            }
            Log(std::string("module receiving (") + Radio_Make_Name(module.Make()) + ")");
        }
        was_receiving = receiving;
    }

    void Stream_Due(Clock::time_point now) {
        if (!module.Receiving() || !have_radio_host || radio_fd < 0) return;
        sockaddr_in to = radio_host;
        // Only the address of the host is used; the port it sent from is replaced by the service's
        // own.
        to.sin_port = htons(wireless_port);
        for (size_t i = 0; i < runs.size(); ++i) {
            MeterRun &r = runs[i];
            const WirelessMeter &m = scenario.meters[i];
            // A count of zero means no limit.
            if (!r.started || (m.count && r.sent >= m.count) || r.next_due > now) continue;
            // Starts over after the last telegram; the modulo requires at least one telegram per
            // meter.
            const Bytes &t = m.telegrams[r.next % m.telegrams.size()];
            ++r.next;
            ++r.sent;
            // Adding to the due time instead of to now avoids drift: due at 1000 ms with an
            // interval of 1000 ms and served at 1030, the next is due at 2000. If that has passed
            // too, say at 2500, the line below sets 3500, so missed telegrams are not sent in a
            // burst.
            r.next_due += std::chrono::milliseconds(m.interval_ms);
            if (r.next_due <= now) r.next_due = now + std::chrono::milliseconds(m.interval_ms);
            bool decrypted = false;
            // An empty result means there is nothing to forward. The telegram has then used its
            // turn and counts towards the meter's limit, but not in the statistics.
            auto d = module.Forward(t, m.rssi_dbm, decrypted);
            if (!d) continue;
            Send(radio_fd, to, *d);
            ++stats.sent[size_t(Sent::Telegram)];
            ++stats.telegrams_per_meter[i];
            if (decrypted) ++stats.telegrams_decrypted;
            Log("radio -> " + Peer(to) + "  " + Hex(*d) + "  (" + m.name +
                (decrypted ? ", decrypted by the module" : "") + ")");
        }
    }

    int Timeout_Ms(Clock::time_point now) const {
        // The upper limit of a wait when nothing is due earlier.
        auto next = now + std::chrono::milliseconds(500);
        if (!queue.empty()) next = std::min(next, queue.top().due);
        // Meters that have reached their count are left out: their due time would soon lie in the
        // past, and poll would return at once again and again.
        if (module.Receiving() && have_radio_host)
            for (size_t i = 0; i < runs.size(); ++i)
                if (runs[i].started && (!scenario.meters[i].count || runs[i].sent < scenario.meters[i].count))
                    next = std::min(next, runs[i].next_due);
        if (next <= now) return 0;
        // Rounded up, since poll counts whole milliseconds: 0.4 ms cut to 0 would make the loop
        // spin until the time has come.
        return int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    }

    void Drain(int fd, Service service) {
        uint8_t buf[65536];
        // The limit lets the other socket and the due telegrams have their turn when datagrams
        // arrive without pause; what remains is read in the next round.
        for (int k = 0; k < 64; ++k) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
            // Covers the empty socket as well as real errors. A datagram of zero bytes is no error
            // and is handled like the others.
            if (n < 0) return;
            const Bytes d(buf, buf + n);
            const auto now = Clock::now();
            // Taken anew for each datagram, so Get_Stats and Set_Faults can get in between two of
            // them.
            std::lock_guard<std::mutex> lock(mu);
            try {
                if (service == Service::Wired)
                    Handle_Wired(d, from);
                else
                    Handle_Radio(d, from, now);
            } catch (const std::exception &e) {
                Log(std::string("error while handling a datagram: ") + e.what());
            }
            Send_Due(Clock::now());
            // Counted last and under the same lock, so whoever sees the new count also sees the
            // other effects of the datagram. One whose handling threw is counted too.
            ++stats.datagrams_handled;
        }
    }

    void Flush_Log() {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(mu);
            lines.swap(log_lines);
        }
        for (const auto &l : lines) {
            try {
                options.log(l);
            } catch (...) {
                // A failing log sink must not end the service.
            }
        }
    }

    void Run() {
        while (!stop.load()) {
            try {
                int timeout;
                {
                    // Held only for the computation; waiting in poll with the lock would block
                    // callers for up to half a second.
                    std::lock_guard<std::mutex> lock(mu);
                    timeout = Timeout_Ms(Clock::now());
                }
                pollfd fds[3] = {{wake_r, POLLIN, 0}, {wired_fd, POLLIN, 0}, {radio_fd, POLLIN, 0}};
                const int ready = poll(fds, radio_fd >= 0 ? 3 : 2, timeout);
                // Checked again after the wait, so that nothing received after a stop request is
                // handled. The byte in the wake pipe is never read, as it is written only to end
                // the loop.
                if (stop.load()) break;
                if (ready > 0) {
                    if (fds[1].revents) Drain(wired_fd, Service::Wired);
                    if (radio_fd >= 0 && fds[2].revents) Drain(radio_fd, Service::Radio);
                }
                {
                    std::lock_guard<std::mutex> lock(mu);
                    const auto now = Clock::now();
                    Send_Due(now);
                    Stream_Due(now);
                }
                Flush_Log();
            } catch (...) {
                // Out of memory or the like: go on with the next datagram rather than end the thread.
            }
        }
        Flush_Log();
    }

    void Close() {
        for (int *fd : {&wired_fd, &radio_fd, &wake_r, &wake_w})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }
};

GatewaySimulator::GatewaySimulator(Scenario scenario, Options options)
    : impl_(std::make_unique<Impl>(std::move(scenario), std::move(options))) {}

GatewaySimulator::~GatewaySimulator() { Stop(); }

void GatewaySimulator::Start() {
    Impl &m = *impl_;
    std::lock_guard<std::mutex> life(m.lifecycle);
    if (m.running) return;
    // Both services bind the same address, so they need different ports.
    if (m.wireless_port && m.wireless_port == m.options.wired_port)
        throw std::runtime_error("the radio service needs a port other than the wired one");
    // All sockets and the pipe are opened before the thread starts. If one fails, those already
    // open are closed, the object stays stopped, and Start may be tried again.
    try {
        m.wired_fd = Bind_Udp(Resolve(m.options.address, m.options.wired_port));
        if (m.wireless_port) m.radio_fd = Bind_Udp(Resolve(m.options.address, m.wireless_port));
        int p[2];
        if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        m.wake_r = p[0];
        m.wake_w = p[1];
    } catch (...) {
        m.Close();
        throw;
    }
    // Must be cleared before the thread is created: an earlier Stop leaves it true, and Run would
    // end at once.
    m.stop = false;
    m.thread = std::thread([&m] { m.Run(); });
    m.running = true;
}

void GatewaySimulator::Stop() {
    Impl &m = *impl_;
    std::lock_guard<std::mutex> life(m.lifecycle);
    // Makes a second call, and the one from the destructor, harmless.
    if (!m.running) return;
    m.stop = true;
    // Ends a waiting poll immediately instead of at its timeout.
    const uint8_t b = 1;
    (void)!write(m.wake_w, &b, 1);
    // Joined before mu is taken, because the thread may need mu to finish its round. For the same
    // reason Stop must not be called from the log sink, which runs on the thread being joined.
    m.thread.join();
    std::lock_guard<std::mutex> lock(m.mu);
    m.Close();
    // Answers not yet due are discarded; they hold descriptors that are closed now and would be
    // wrong after a new Start. Modes, statistics and meter schedules are kept.
    m.queue = {};
    m.running = false;
}

bool GatewaySimulator::Running() const { return impl_->running; }

Stats GatewaySimulator::Get_Stats() const {
    const Impl &m = *impl_;
    std::lock_guard<std::mutex> lock(m.mu);
    // The counters are copied as they are; modes and module state are added from the live objects
    // under the same lock, so the result is one consistent moment.
    Stats s = m.stats;
    s.analyzer_mode = m.analyzer;
    s.configuration_mode = m.configuration;
    s.module_state = m.module.State();
    s.module_mode = m.module.Mode();
    s.module_channel = m.module.Channel();
    s.module_keys = m.module.Keys();
    s.dialogue_errors = m.module.Errors();
    s.last_dialogue_error = m.module.Last_Error();
    return s;
}

void GatewaySimulator::Set_Faults(const GatewayFaults &faults) {
    Impl &m = *impl_;
    // Gateway, bus and module change together under the lock, so no datagram is handled with a
    // mixture of old and new faults. The counts of disable attempts go on.
    std::lock_guard<std::mutex> lock(m.mu);
    m.faults = faults;
    m.bus.Set_Faults(faults);
    m.module.Set_Fault(faults.module_fault_at, faults.module_fault);
}

uint16_t GatewaySimulator::Wireless_Port() const { return impl_->wireless_port; }

const Scenario &GatewaySimulator::Get_Scenario() const { return impl_->scenario; }

}  // namespace gwsim
