// Decoding speed of the wired corpus: per frame the fixed header into a new slave, every
// data record into a variable with its description and value text, as a wired scan does.
// Reported as frames/s and records/s on one thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/long_frame.h"
#include "scanner/decoder_host.h"

namespace {

std::vector<std::vector<uint8_t>> Corpus_Frames() {
    std::vector<std::vector<uint8_t>> frames;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(KORVEX_CORPUS_DIR) + "/wired")) {
        if (entry.path().extension() != ".hex") continue;
        std::ifstream file(entry.path());
        std::vector<uint8_t> frame;
        std::string token;
        while (file >> token) frame.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
        frames.push_back(std::move(frame));
    }
    return frames;
}

void Decode_Corpus(benchmark::State &state, korvex::TDecoder &decoder) {
    const auto frames = Corpus_Frames();
    size_t records = 0;
    for (auto _ : state) {
        for (const auto &frame : frames) {
            korvex::TSlave_MBus slave;
            korvex::Decode_Long_Frame(decoder, frame.data(), frame.size(), slave);
            records += slave.List_Var.size();
            benchmark::DoNotOptimize(slave.List_Var.data());
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames.size()), benchmark::Counter::kIsRate);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}

// As the library runs: the host's clock and regional settings.
void BM_Decode_Corpus(benchmark::State &state) {
    korvex::TDecoder decoder;
    decoder.Regional = korvex::Host_Regional_Settings();
    decoder.Now = korvex::Host_Local_Now;
    Decode_Corpus(state, decoder);
}
BENCHMARK(BM_Decode_Corpus);

// With a clock that costs nothing, to see the decoder's own share.
void BM_Decode_Corpus_Fixed_Clock(benchmark::State &state) {
    korvex::TDecoder decoder;
    decoder.Now = [] { return korvex::TLocalDateTime{2026, 3, 14, 9, 26, 53, 0}; };
    Decode_Corpus(state, decoder);
}
BENCHMARK(BM_Decode_Corpus_Fixed_Clock);

}  // namespace
