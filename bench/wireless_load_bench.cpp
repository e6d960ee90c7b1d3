// Sustained wireless load through the real exports: Init_Scan and Start_Scan_Wireless against
// the gateway simulator on loopback (a Telit module), with 2,000 distinct meters each sending
// one telegram a second, their first telegrams spread evenly over the second: 2,000
// telegrams/s for 30 s. A host thread meanwhile reads every record four times a second, as a
// live meter table does, and saves the scan result file once half-way.
//
// Every telegram the simulator sends must come back as exactly one callback for its meter's
// record. A telegram can be lost in two places, and the benchmark tells them apart:
//   - in the kernel, when the library's socket queue is full (the socket's drop count in
//     /proc/net/udp): the receive thread fell behind for longer than the queue holds;
//   - in the library, after the socket delivered it: everything else that was sent but
//     never reported.
// Reported: telegrams sent, callbacks, lost_in_socket, lost_in_library (target 0 for both),
// meters whose count differs, callbacks/s, CPU time of the process and how it splits between
// the library's threads (receive thread apart), the simulator's, the host's reads and the
// measuring itself (all run in this process), the longest socket queue seen, the longest time
// between two callbacks (the receive thread held up, for instance by the save holding the
// list) and how long the save took.
//
// The run takes the set-up plus 30 s, so it is left out of an ordinary run; set
// KORVEX_BENCH_LOAD=1 to register it. KORVEX_BENCH_LOAD_SECONDS=N shortens (or lengthens) the
// load, KORVEX_BENCH_LOAD_METERS=N changes the number of meters (and so the rate, N/s), and
// KORVEX_BENCH_LOAD_HOST=0 leaves out the host thread's reads and the save.
#include <benchmark/benchmark.h>

#if defined(KORVEX_BENCH_HAS_SIM) && defined(__linux__)

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "gateway_sim/gateway_sim.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using gwsim::Bytes;

constexpr const char *Gateway_Ip = "127.0.0.95";
constexpr uint16_t Radio_Port = 47295;

int Env_Int(const char *name, int fallback) {
    const char *v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    const int n = std::atoi(v);
    return n > 0 ? n : fallback;
}

double Seconds(timespec ts) { return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9; }

double Process_Cpu_Seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return Seconds(ts);
}

// The process's threads, and each one's CPU time (user + system, in clock ticks of the kernel's
// accounting), so that the library's threads can be told from the simulator's and the host's.
std::set<int> Tasks() {
    std::set<int> tids;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/task", ec))
        tids.insert(std::atoi(e.path().filename().c_str()));
    return tids;
}

double Task_Cpu_Seconds(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    double ticks = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k)  // fields 14 and 15: utime, stime
        if (k >= 14) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<int, double> Task_Cpu_Snapshot() {
    std::map<int, double> cpu;
    for (int tid : Tasks()) cpu[tid] = Task_Cpu_Seconds(tid);
    return cpu;
}

int This_Tid() { return static_cast<int>(syscall(SYS_gettid)); }

// ---- the meters ---------------------------------------------------------------------------

// Ten records a heat or water meter typically sends: energy, volume, power, flow, two
// temperatures, a date, an on-time, a historic volume and an error word.
const Bytes Records = {
    0x04, 0x06, 0x2B, 0x01, 0x00, 0x00,  // energy kWh
    0x04, 0x13, 0x89, 0xE2, 0x01, 0x00,  // volume l
    0x02, 0x2B, 0x10, 0x00,              // power W
    0x02, 0x3B, 0x22, 0x01,              // flow l/h
    0x02, 0x5A, 0x2C, 0x02,              // flow temperature 0.1 C
    0x02, 0x5E, 0xF4, 0x01,              // return temperature 0.1 C
    0x04, 0x6D, 0x24, 0x34, 0x45, 0x35,  // date and time
    0x04, 0x22, 0x10, 0x27, 0x00, 0x00,  // on time h
    0x44, 0x13, 0x10, 0xA0, 0x01, 0x00,  // volume at the set date
    0x01, 0xFD, 0x17, 0x00,              // error flags
};

// Identification number 3xxxxxxx in BCD, the four bytes least significant first.
std::array<uint8_t, 4> Bcd_Id(int i) {
    const int n = 30000000 + i;
    std::array<uint8_t, 4> b{};
    int v = n;
    for (auto &byte : b) {
        byte = static_cast<uint8_t>((v % 10) | ((v / 10) % 10) << 4);
        v /= 100;
    }
    return b;
}

int32_t Id_Value(int i) {
    const auto b = Bcd_Id(i);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

enum class Kind { Short, Long, Encrypted };
Kind Kind_Of(int i) { return i % 3 == 0 ? Kind::Long : i % 3 == 1 ? Kind::Short : Kind::Encrypted; }

// A third of the meters each: CI 0x7A with the ten records; CI 0x72 with its own transport
// address (another manufacturer than the radio link's) and the ten records behind 2F 2F
// (without them an unencrypted CI 0x72 block counts as encrypted); CI 0x8C / 0x7A
// mode 5 with five encrypted blocks, whose key the host never hands in (the record stays
// Cripted). As radio tools print them: L-field first, exactly L + 1 bytes.
Bytes Telegram(int i) {
    const auto id = Bcd_Id(i);
    Bytes t = {0x00, 0x44, 0x2D, 0x2C, id[0], id[1], id[2], id[3], 0x1B, 0x07};
    const uint8_t access = static_cast<uint8_t>(i);
    switch (Kind_Of(i)) {
        case Kind::Short:
            t.insert(t.end(), {0x7A, access, 0x00, 0x00, 0x00});
            t.insert(t.end(), Records.begin(), Records.end());
            break;
        case Kind::Long:
            t.insert(t.end(),
                     {0x72, id[0], id[1], id[2], id[3], 0xB4, 0x09, 0x01, 0x07, access, 0x00, 0x00, 0x00, 0x2F, 0x2F});
            t.insert(t.end(), Records.begin(), Records.end());
            break;
        case Kind::Encrypted: {
            t.insert(t.end(), {0x8C, 0x20, access, 0x7A, access, 0x00, 0x50, 0x05});
            uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
            for (int k = 0; k < 80; ++k) {
                x = x * 1664525u + 1013904223u;
                t.push_back(static_cast<uint8_t>(x >> 24));
            }
            if (t[18] == 0x2F) t[18] = 0x30;  // not "already decrypted"
            break;
        }
    }
    t[0] = static_cast<uint8_t>(t.size() - 1);
    return t;
}

// ---- what the library reports ---------------------------------------------------------------

struct Callbacks {
    std::unique_ptr<std::atomic<uint32_t>[]> per_index;
    size_t size = 0;
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> out_of_range{0};
    std::atomic<int> receive_tid{0};
    // The longest time between two callbacks: how long the receive thread was held up.
    Clock::time_point last{};
    std::atomic<int64_t> longest_gap_us{0};
};
Callbacks *g_callbacks = nullptr;

void KORVEX_CALL On_Telegram(int32_t index) {
    Callbacks &c = *g_callbacks;
    const auto now = Clock::now();
    if (c.receive_tid.load(std::memory_order_relaxed) == 0) {
        c.receive_tid.store(This_Tid());
    } else {
        const int64_t gap = std::chrono::duration_cast<std::chrono::microseconds>(now - c.last).count();
        if (gap > c.longest_gap_us.load(std::memory_order_relaxed)) c.longest_gap_us.store(gap);
    }
    c.last = now;
    if (index >= 0 && static_cast<size_t>(index) < c.size)
        c.per_index[static_cast<size_t>(index)].fetch_add(1, std::memory_order_relaxed);
    else
        c.out_of_range.fetch_add(1, std::memory_order_relaxed);
    c.total.fetch_add(1, std::memory_order_relaxed);
}

// ---- the library's socket in the kernel's table -------------------------------------------------

// Sockets bound to the radio port on any address but the gateway's: the library's.
struct Socket_Figures {
    bool found = false;
    uint64_t rx_queue_bytes = 0;
    uint64_t drops = 0;
};

Socket_Figures Library_Socket(uint16_t port, const std::string &gateway_hex) {
    Socket_Figures f;
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode, ref, pointer;
        uint64_t drops = 0;
        if (!(s >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode >> ref >> pointer >>
              drops))
            continue;
        const size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
        if (local.substr(0, colon) == gateway_hex) continue;
        const size_t q = queues.find(':');
        f.found = true;
        if (q != std::string::npos) f.rx_queue_bytes += std::strtoull(queues.c_str() + q + 1, nullptr, 16);
        f.drops += drops;
    }
    return f;
}

// An IPv4 address as /proc/net/udp writes it: the 32-bit value in host order, in hex.
std::string Proc_Hex(const char *dotted) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dotted, "%u.%u.%u.%u", &a, &b, &c, &d);
    char out[9];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X", d, c, b, a);
    return out;
}

bool Wait_Until(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

void BM_WirelessSustainedLoad(benchmark::State &state) {
    const int seconds = Env_Int("KORVEX_BENCH_LOAD_SECONDS", 30);
    const int meters = Env_Int("KORVEX_BENCH_LOAD_METERS", 2000);
    const char *host_env = std::getenv("KORVEX_BENCH_LOAD_HOST");
    const bool host_reads = host_env == nullptr || std::string(host_env) != "0";

    gwsim::Scenario scenario;
    scenario.radio = gwsim::RadioMake::Telit;
    scenario.wireless_port = Radio_Port;
    for (int i = 0; i < meters; ++i) {
        gwsim::WirelessMeter m;
        m.name = "load " + std::to_string(i);
        m.telegrams = {Telegram(i)};
        m.interval_ms = 1000;
        m.offset_ms = static_cast<uint32_t>(static_cast<int64_t>(i) * 1000 / meters);
        m.count = static_cast<uint32_t>(seconds);
        m.rssi_dbm = -40 - i % 50;
        scenario.meters.push_back(std::move(m));
    }
    gwsim::Options options;
    options.address = Gateway_Ip;
    options.time_scale = 0.0;
    gwsim::GatewaySimulator sim(scenario, options);
    const std::set<int> before_sim = Tasks();
    try {
        sim.Start();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }

    Callbacks callbacks;
    callbacks.size = static_cast<size_t>(meters) * 2;
    callbacks.per_index = std::make_unique<std::atomic<uint32_t>[]>(callbacks.size);
    g_callbacks = &callbacks;
    std::set<int> sim_tids;
    for (int tid : Tasks())
        if (before_sim.count(tid) == 0) sim_tids.insert(tid);
    if (Init_Scan() != 1) {
        state.SkipWithError("Init_Scan failed");
        return;
    }
    const std::u16string ip = u"127.0.0.95";
    const std::u16string no_file = u"";
    const std::string save_path = "/tmp/korvex_wireless_load_" + std::to_string(getpid()) + ".xml";
    const std::u16string save_file(save_path.begin(), save_path.end());
    const std::string gateway_hex = Proc_Hex(Gateway_Ip);
    const uint64_t expected = static_cast<uint64_t>(meters) * static_cast<uint64_t>(seconds);

    for (auto _ : state) {
        TScanWirelessDataIn in{};
        in.Port = Radio_Port;
        in.wMBus_Mode = 1;
        in.wMBus_Radio_Channel = 3;
        in.IP_COM = ip.c_str();
        in.Proc_Wireless = &On_Telegram;
        in.SaveXMLFile = no_file.c_str();
        if (Start_Scan_Wireless(in) != 1) {
            state.SkipWithError("Start_Scan_Wireless refused");
            break;
        }
        // Set-up through the module dialogue, then the first telegram.
        if (!Wait_Until([&] { return callbacks.total.load() > 0 || In_Scan(nullptr) != 1; }, 60s) ||
            callbacks.total.load() == 0) {
            state.SkipWithError("no telegram arrived (set-up failed or the radio port is taken)");
            break;
        }
        const Socket_Figures socket_before = Library_Socket(Radio_Port, gateway_hex);
        const double cpu0 = Process_Cpu_Seconds();
        const std::map<int, double> tasks0 = Task_Cpu_Snapshot();
        std::atomic<int> host_tid{0};
        const auto t0 = Clock::now();

        // The host: reads every record four times a second and saves the file half-way.
        std::atomic<bool> host_stop{false};
        std::atomic<uint64_t> host_reads_done{0};
        std::atomic<double> save_seconds{0.0};
        std::atomic<int32_t> save_result{-1};
        std::thread host([&] {
            host_tid = This_Tid();
            if (!host_reads) return;
            bool saved = false;
            while (!host_stop.load()) {
                const int32_t n = Num_MBus_Wireless_Device(nullptr);
                for (int32_t k = 0; k < n; ++k) {
                    TSlaveWirelessID id{};
                    Get_ID_MBus_Wireless(k, &id);
                }
                ++host_reads_done;
                if (!saved && Clock::now() - t0 > std::chrono::milliseconds(seconds * 500)) {
                    saved = true;
                    const auto s0 = Clock::now();
                    save_result = Save_Slaves_Wireless_XML(save_file.c_str());
                    save_seconds = std::chrono::duration<double>(Clock::now() - s0).count();
                }
                std::this_thread::sleep_for(250ms);
            }
        });
        // The longest queue the socket shows, sampled every 10 ms.
        uint64_t max_queue = 0;
        bool socket_seen = socket_before.found;
        const auto sample = [&] {
            const Socket_Figures f = Library_Socket(Radio_Port, gateway_hex);
            socket_seen = socket_seen || f.found;
            max_queue = std::max(max_queue, f.rx_queue_bytes);
        };

        // Until the simulator has sent everything, then until the library has said all it will.
        const auto send_limit = t0 + std::chrono::seconds(seconds + 10);
        while (Clock::now() < send_limit && sim.Get_Stats().Count(gwsim::Sent::Telegram) < expected) {
            sample();
            std::this_thread::sleep_for(10ms);
        }
        const double send_s = std::chrono::duration<double>(Clock::now() - t0).count();
        uint64_t last = callbacks.total.load();
        auto quiet_since = Clock::now();
        while (Clock::now() - quiet_since < 500ms) {
            sample();
            std::this_thread::sleep_for(10ms);
            const uint64_t now = callbacks.total.load();
            if (now != last) {
                last = now;
                quiet_since = Clock::now();
            }
        }
        const double wall_s = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu_s = Process_Cpu_Seconds() - cpu0;
        host_stop = true;
        const std::map<int, double> tasks1 = Task_Cpu_Snapshot();
        host.join();
        // By thread: the simulator's, the host's reads, this measuring thread, and the rest,
        // which are the library's (its engine thread and the socket's receive thread).
        double receive_cpu_s = 0, library_cpu_s = 0, simulator_cpu_s = 0, host_cpu_s = 0, bench_cpu_s = 0;
        for (const auto &[tid, end] : tasks1) {
            const auto start = tasks0.find(tid);
            const double used = end - (start == tasks0.end() ? 0.0 : start->second);
            if (sim_tids.count(tid))
                simulator_cpu_s += used;
            else if (tid == host_tid.load())
                host_cpu_s += used;
            else if (tid == This_Tid())
                bench_cpu_s += used;
            else if (before_sim.count(tid) == 0) {
                library_cpu_s += used;
                if (tid == callbacks.receive_tid.load()) receive_cpu_s = used;
            } else {
                bench_cpu_s += used;
            }
        }
        const Socket_Figures socket_after = Library_Socket(Radio_Port, gateway_hex);
        const gwsim::Stats st = sim.Get_Stats();

        // Each meter's record by its identification number, and its callbacks.
        const int32_t records = Num_MBus_Wireless_Device(nullptr);
        std::vector<int64_t> reported(static_cast<size_t>(meters), 0);
        int64_t unknown_records = 0, decoded_wrong = 0;
        for (int32_t k = 0; k < records; ++k) {
            TSlaveWirelessID id{};
            if (Get_ID_MBus_Wireless(k, &id) != 1) continue;
            // 3xxxxxxx in BCD back to the meter's number.
            int n = 0;
            for (int shift = 28; shift >= 0; shift -= 4)
                n = n * 10 + ((static_cast<uint32_t>(id.ALA_Address) >> shift) & 0xF);
            const int i = n - 30000000;
            if (i < 0 || i >= meters || id.ALA_Address != Id_Value(i)) {
                ++unknown_records;
                continue;
            }
            reported[static_cast<size_t>(i)] += callbacks.per_index[static_cast<size_t>(k)].load();
            if ((id.Cripted == 1) != (Kind_Of(i) == Kind::Encrypted)) ++decoded_wrong;
        }
        int64_t meters_differing = 0, lost_per_meter = 0, extra_per_meter = 0;
        for (int i = 0; i < meters; ++i) {
            const int64_t sent = static_cast<int64_t>(st.telegrams_per_meter[static_cast<size_t>(i)]);
            const int64_t got = reported[static_cast<size_t>(i)];
            if (sent != got) ++meters_differing;
            if (got < sent) lost_per_meter += sent - got;
            if (got > sent) extra_per_meter += got - sent;
        }
        const uint64_t sent_total = st.Count(gwsim::Sent::Telegram);
        const uint64_t got_total = callbacks.total.load();
        const uint64_t socket_drops = socket_after.drops - socket_before.drops;
        const int64_t lost_total = static_cast<int64_t>(sent_total) - static_cast<int64_t>(got_total);

        state.SetIterationTime(wall_s);
        state.counters["meters"] = meters;
        state.counters["records"] = records;
        state.counters["telegrams_sent"] = static_cast<double>(sent_total);
        state.counters["callbacks"] = static_cast<double>(got_total);
        state.counters["lost_in_socket"] = static_cast<double>(socket_drops);
        state.counters["lost_in_library"] = static_cast<double>(lost_total - static_cast<int64_t>(socket_drops));
        state.counters["meters_differing"] = static_cast<double>(meters_differing);
        state.counters["lost_per_meter_sum"] = static_cast<double>(lost_per_meter);
        state.counters["extra_per_meter_sum"] = static_cast<double>(extra_per_meter);
        state.counters["records_unknown"] = static_cast<double>(unknown_records);
        state.counters["records_decoded_wrong"] = static_cast<double>(decoded_wrong);
        state.counters["callbacks_out_of_range"] = static_cast<double>(callbacks.out_of_range.load());
        state.counters["sent_per_s"] = static_cast<double>(sent_total) / send_s;
        state.counters["callbacks_per_s"] = static_cast<double>(got_total) / send_s;
        state.counters["cpu_s"] = cpu_s;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpu_s / wall_s;
        state.counters["library_cpu_s"] = library_cpu_s;
        state.counters["library_cpu_ms_per_s"] = 1000.0 * library_cpu_s / wall_s;
        state.counters["simulator_cpu_s"] = simulator_cpu_s;
        state.counters["host_reads_cpu_s"] = host_cpu_s;
        state.counters["measuring_cpu_s"] = bench_cpu_s;
        state.counters["receive_thread_cpu_s"] = receive_cpu_s;
        state.counters["receive_us_per_telegram"] =
            got_total ? 1e6 * receive_cpu_s / static_cast<double>(got_total) : 0;
        state.counters["socket_max_queue_bytes"] = static_cast<double>(max_queue);
        state.counters["socket_seen"] = socket_seen ? 1 : 0;
        state.counters["host_reads"] = static_cast<double>(host_reads_done.load());
        state.counters["save_ms"] = 1000.0 * save_seconds.load();
        state.counters["longest_gap_ms"] = static_cast<double>(callbacks.longest_gap_us.load()) / 1000.0;
        state.counters["save_result"] = save_result.load();
        std::fprintf(
            stderr,
            "wireless load: %d meters, %d s: %llu telegrams sent in %.2f s, %llu callbacks, %llu dropped by "
            "the socket, %lld lost in the library, %lld meters differing; CPU %.2f s, of it the library %.2f s "
            "(receive thread %.2f s), the simulator %.2f s, the host's reads %.2f s, the measuring %.2f s\n",
            meters, seconds, static_cast<unsigned long long>(sent_total), send_s,
            static_cast<unsigned long long>(got_total), static_cast<unsigned long long>(socket_drops),
            static_cast<long long>(lost_total - static_cast<int64_t>(socket_drops)),
            static_cast<long long>(meters_differing), cpu_s, library_cpu_s, receive_cpu_s, simulator_cpu_s, host_cpu_s,
            bench_cpu_s);

        Stop_Scan_Wireless();
        Wait_Until([] { return In_Scan(nullptr) != 1; }, 30s);
    }
    DeInit_Scan();
    g_callbacks = nullptr;
    sim.Stop();
    std::remove(save_path.c_str());
}

const bool registered = [] {
    const char *on = std::getenv("KORVEX_BENCH_LOAD");
    if (on == nullptr || std::string(on) != "1") return false;
    benchmark::RegisterBenchmark("BM_WirelessSustainedLoad", &BM_WirelessSustainedLoad)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace

#endif
