// A secondary search through a serial M-Bus master at 2400 baud: the real exports against
// the simulator's bus on a pseudo-terminal, paced at the baud rate. The floor is what the
// bus itself needs: for every request that is answered its bytes, the slave's reaction of
// 33 bit times and the answer's bytes (11 bits each); for every request nobody answers the
// time-out the scan must wait out (330 bit times plus 450 ms after a selection or SND_NKE).
// The benchmark reports the search's duration as a ratio to that floor.
//
// The search takes about 15 s; set KORVEX_BENCH_SERIAL_SEARCH=1 to register it.
#include <benchmark/benchmark.h>

#if defined(KORVEX_BENCH_HAS_SIM) && !defined(_WIN32)

#include <chrono>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "gateway_sim/scenario.h"
#include "gateway_sim/stream_bus.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBaud = 2400;

std::mutex g_lock;
std::vector<std::string> g_lines;

size_t Bytes_In(const std::string &line, const char *arrow) {
    const size_t from = line.find(arrow);
    if (from == std::string::npos) return 0;
    const size_t to = line.find("  (", from);
    size_t digits = 0;
    for (size_t i = from + 4; i < to && i < line.size(); ++i) digits += std::isxdigit(static_cast<unsigned char>(line[i])) != 0;
    return digits / 2;
}

// The floor, in seconds, of the exchanges the simulator logged.
double Floor_Seconds(const std::vector<std::string> &lines) {
    const double bit = 1.0 / kBaud;
    const double silent = (330000 / kBaud + 450) / 1000.0;  // the scan's time-out, as it computes it
    double floor = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t request = Bytes_In(lines[i], " <- ");
        if (request == 0) continue;
        const size_t answer = i + 1 < lines.size() ? Bytes_In(lines[i + 1], " -> ") : 0;
        floor += answer > 0 ? bit * (11.0 * double(request + answer) + 33) : silent;
    }
    return floor;
}

gwsim::Bytes Frame(uint8_t address, uint32_t id) {
    gwsim::Bytes data = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                         static_cast<uint8_t>(id >> 24), 0x2D, 0x2C, 0x01, 0x07, 0x01, 0x00, 0x00, 0x00,
                         0x04, 0x13, 0x10, 0x27, 0x00, 0x00};
    return gwsim::Long_Frame(0x08, address, 0x72, data);
}

void BM_SerialSecondarySearch(benchmark::State &state) {
    gwsim::Scenario scenario;
    scenario.baud = kBaud;
    // Numbers that share their first digits: the search refines three levels.
    const uint32_t ids[] = {0x31000001, 0x32000002, 0x31500003, 0x50000004};
    for (int i = 0; i < 4; ++i) {
        gwsim::WiredSlave s;
        s.name = "slave" + std::to_string(i);
        s.primary_address = 5 + i;
        s.telegrams = {Frame(static_cast<uint8_t>(5 + i), ids[i])};
        scenario.slaves.push_back(s);
    }
    gwsim::StreamOptions options;
    options.echo = true;
    options.log = [](const std::string &line) {
        std::lock_guard<std::mutex> lock(g_lock);
        g_lines.push_back(line);
    };
    gwsim::StreamBusSimulator bus(scenario, options);
    bus.Start();
    const std::u16string device(bus.Device().begin(), bus.Device().end());
    if (Init_Scan() != 1) {
        state.SkipWithError("Init_Scan failed");
        return;
    }
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_lines.clear();
        }
        TScanDataIn in{};
        in.ScanT = 2;
        in.Baud = kBaud;
        in.CutAfter = 3;
        in.IP_COM = device.c_str();
        in.SaveXMLFile = u"";
        TScanTransport t{};
        t.Size = sizeof t;
        t.Transport = KORVEX_TRANSPORT_SERIAL;
        const auto t0 = std::chrono::steady_clock::now();
        if (Start_Scan_Transport(in, &t) != 1) {
            state.SkipWithError("Start_Scan_Transport refused");
            break;
        }
        int32_t found = 0;
        while (In_Scan(&found) == 1) std::this_thread::sleep_for(5ms);
        const double search_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double floor_s = 0;
        size_t requests = 0;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            floor_s = Floor_Seconds(g_lines);
            for (const auto &l : g_lines) requests += Bytes_In(l, " <- ") > 0;
        }
        state.SetIterationTime(search_s);
        state.counters["slaves_found"] = found;
        state.counters["requests"] = static_cast<double>(requests);
        state.counters["floor_s"] = floor_s;
        state.counters["ratio_to_floor"] = floor_s > 0 ? search_s / floor_s : 0;
    }
    DeInit_Scan();
    bus.Stop();
}

const bool registered = [] {
    if (std::getenv("KORVEX_BENCH_SERIAL_SEARCH") == nullptr) return false;
    benchmark::RegisterBenchmark("BM_SerialSecondarySearch", &BM_SerialSecondarySearch)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace

#endif
