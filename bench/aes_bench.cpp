// AES-128 decryption throughput: whole telegrams as the wireless decoder passes them (the key
// schedule made afresh for each), and long buffers for the raw block rate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "wireless/aes/el_aes.h"

namespace {

const uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                          0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIV[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
    return v;
}

// In place into a fixed stream, as a telegram is decrypted: no allocation.
void BM_AesCbcDecryptInPlace(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> bytes = Pattern(n);
    for (auto _ : state) {
        korvex::aes::TAESReadStream source{bytes};
        korvex::aes::TAESWriteStream destination{bytes};
        korvex::aes::CbcDecryptStream(source, static_cast<int32_t>(n), kKey, destination, kIV);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_AesCbcDecryptInPlace)->Arg(32)->Arg(240)->Arg(64 * 1024);

// Appending to a vector that keeps its capacity between runs.
void BM_AesCbcDecryptToVector(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> bytes = Pattern(n);
    std::vector<uint8_t> out;
    out.reserve(n);
    for (auto _ : state) {
        out.clear();
        korvex::aes::TAESReadStream source{bytes};
        korvex::aes::CbcDecryptStream(source, static_cast<int32_t>(n), kKey, out, kIV);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_AesCbcDecryptToVector)->Arg(240)->Arg(64 * 1024);

void BM_AesInvKeySchedule(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(korvex::aes::InvKeySchedule(kKey));
}
BENCHMARK(BM_AesInvKeySchedule);

void BM_AesInvCipherBlock(benchmark::State &state) {
    const auto schedule = korvex::aes::InvKeySchedule(kKey);
    uint8_t block[16] = {};
    for (auto _ : state) {
        korvex::aes::InvCipherBlock(block, schedule);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_AesInvCipherBlock);

}  // namespace
