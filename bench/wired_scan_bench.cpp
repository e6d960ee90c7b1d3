// A full primary scan of addresses 0..250 through the real exports against the gateway
// simulator on loopback, with a bus that answers "NO_SLAVE" at once for every address. The
// protocol's own floor is 251 x (500 ms pause + 3 loop passes of 40 ms); the benchmark
// reports the scan's duration as a ratio to it, and the CPU time the process uses per second
// while scanning and while idle after the scan (simulator included: it runs in this process).
//
// The scan takes about 2.6 minutes, so it is left out of an ordinary run; set
// KORVEX_BENCH_FULL_SCAN=1 to register it.
#include <benchmark/benchmark.h>

#if defined(KORVEX_BENCH_HAS_SIM) && !defined(_WIN32)

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Korvex_MBus_Scan.h"
#include "gateway_sim/gateway_sim.h"

namespace {

using namespace std::chrono_literals;

double Process_Cpu_Seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::atomic<int> g_addresses{0};
std::atomic<int> g_found{0};
void KORVEX_CALL Count(int32_t event, int32_t, int32_t found, int32_t) {
    if (event == 2) {
        ++g_addresses;
        g_found += found;
    }
}

void BM_WiredPrimaryScanNoSlave(benchmark::State &state) {
    gwsim::Scenario scenario;
    scenario.baud = 2400;
    scenario.no_slave_text_for_empty = true;
    gwsim::Options options;
    options.address = "127.0.0.61";
    options.time_scale = 0.0;  // answers at once
    gwsim::GatewaySimulator sim(scenario, options);
    sim.Start();
    if (Init_Scan() != 1) {
        state.SkipWithError("Init_Scan failed");
        return;
    }
    const double floor_s = 251 * (0.500 + 3 * 0.040);
    for (auto _ : state) {
        g_addresses = 0;
        g_found = 0;
        TScanDataIn in{};
        in.ScanT = 1;
        in.Baud = 2400;
        in.Par = 1;
        in.CutAfter = 3;
        in.IP_COM = u"127.0.0.61";
        in.Proc_Slave_List = &Count;
        in.SaveXMLFile = u"";
        const double cpu0 = Process_Cpu_Seconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (Start_Scan(in) != 1) {
            state.SkipWithError("Start_Scan refused");
            break;
        }
        int32_t n = 0;
        while (In_Scan(&n) == 1) std::this_thread::sleep_for(5ms);
        const double scan_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu_scan = Process_Cpu_Seconds() - cpu0;
        state.SetIterationTime(scan_s);
        state.counters["ratio_to_floor"] = scan_s / floor_s;
        state.counters["addresses_reported"] = g_addresses.load();
        state.counters["cpu_ms_per_s_scanning"] = 1000.0 * cpu_scan / scan_s;

        // Idle after the scan: the loop keeps polling every 10 ms.
        const double cpu1 = Process_Cpu_Seconds();
        const auto t1 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double idle_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        state.counters["cpu_ms_per_s_idle"] = 1000.0 * (Process_Cpu_Seconds() - cpu1) / idle_s;
    }
    DeInit_Scan();
    sim.Stop();
}

const bool registered = [] {
    if (std::getenv("KORVEX_BENCH_FULL_SCAN") == nullptr) return false;
    benchmark::RegisterBenchmark("BM_WiredPrimaryScanNoSlave", &BM_WiredPrimaryScanNoSlave)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    return true;
}();

}  // namespace

#endif
