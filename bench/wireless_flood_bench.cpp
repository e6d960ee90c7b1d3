// A transmitter that sends ever new identities: the library's memory and the scan result
// file stop growing once the wireless list is full. Each run feeds N telegrams of N distinct
// meters through the receive handler and reports the meters kept, the heap they hold, and
// the size and writing time of the scan result file. Past the cap the figures stay flat.
//   korvex_bench --benchmark_filter=WirelessFlood
#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wireless/telegram_decoder.h"
#include "wireless/telit_dialogue.h"
#include "xml/writers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A water meter's plain CI 0x7A telegram as a Telit module forwards it, identification i:
// volume, a date and a duration, as an ordinary meter sends. The largest one instead fills
// the whole L-field with the shortest records (one data byte each), the most variables a
// single telegram can give a record.
Bytes Flood_Datagram(uint32_t i, bool largest) {
    Bytes t = {0x00,
               0x44,
               0x2D,
               0x2C,
               static_cast<uint8_t>(i),
               static_cast<uint8_t>(i >> 8),
               static_cast<uint8_t>(i >> 16),
               static_cast<uint8_t>(i >> 24),
               0x01,
               0x07,
               0x7A,
               0x21,
               0x00,
               0x00,
               0x00};
    if (largest) {
        while (t.size() + 3 <= 256) t.insert(t.end(), {0x01, 0x13, 0x2A});
    } else {
        t.insert(t.end(), {0x04, 0x13, 0x10, 0x27, 0x00, 0x00, 0x42, 0x6C, 0x1F, 0x2C, 0x02, 0x22, 0x05, 0x00});
    }
    t[0] = static_cast<uint8_t>(t.size() - 1);
    t.push_back(0x00);
    t.push_back(0x60);
    return t;
}

size_t Heap_In_Use() {
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void Run_Flood(benchmark::State &state, bool largest) {
    const uint32_t identities = static_cast<uint32_t>(state.range(0));
    double heap_mb = 0, file_mb = 0, write_ms = 0, meters = 0, variables = 0;
    for (auto _ : state) {
        const size_t before = Heap_In_Use();
        auto lists = std::make_unique<korvex::TSlaveLists>();
        korvex::TDecoder decoder;
        decoder.MBusType = korvex::mtWireless;
        const korvex::wireless::TTelitDialogue module;
        for (uint32_t i = 0; i < identities; ++i) {
            // Straight into the receive path's decoder, as the link hands a Telit telegram on.
            const Bytes d = Flood_Datagram(0x10000000u + i, largest);
            korvex::wireless::Decode_Wireless_Telegram(lists->Wireless, decoder, module, d.data(),
                                                       static_cast<int32_t>(d.size()));
        }
        heap_mb = static_cast<double>(Heap_In_Use() - before) / (1024.0 * 1024.0);
        {
            std::lock_guard<std::mutex> lock(lists->Wireless.Lock);
            meters = static_cast<double>(lists->Wireless.Items.size());
            if (!lists->Wireless.Items.empty())
                variables = static_cast<double>(lists->Wireless.Items[0]->List_Var.size());
        }
        const std::string path =
            (std::filesystem::temp_directory_path() / ("korvex_flood_" + std::to_string(identities) + ".xml")).string();
        const auto start = std::chrono::steady_clock::now();
        korvex::xml::Save_Wireless_XML_File_DLL(lists->Wireless, path);
        write_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
        std::filesystem::remove(path);
    }
    state.counters["identities"] = identities;
    state.counters["meters_kept"] = meters;
    state.counters["variables_per_meter"] = variables;
    state.counters["heap_MB"] = heap_mb;
    state.counters["file_MB"] = file_mb;
    state.counters["file_write_ms"] = write_ms;
}
void BM_WirelessFlood(benchmark::State &state) { Run_Flood(state, false); }
// The bound the cap gives whatever the telegrams: every meter with the most variables.
void BM_WirelessFlood_LargestTelegrams(benchmark::State &state) { Run_Flood(state, true); }

BENCHMARK(BM_WirelessFlood)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WirelessFlood_LargestTelegrams)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(40000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
