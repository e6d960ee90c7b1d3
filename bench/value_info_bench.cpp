// Speed of the value information decoder: a mix of records as a heat meter sends them,
// and the number text on its two paths (whole numbers and rounded fractions).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "decode/decoder.h"

namespace {

struct BenchRecord {
    uint8_t vif;
    std::vector<uint8_t> vifes;
    uint8_t data_field;
    uint8_t lvar;
    std::vector<uint8_t> data;
};

// Twelve records of a typical heat meter read-out.
const std::vector<BenchRecord> &Heat_Meter_Records() {
    static const std::vector<BenchRecord> records = {
        {0x78, {}, 12, 0, {0x78, 0x56, 0x34, 0x12}},     // fabrication number
        {0x06, {}, 12, 0, {0x34, 0x12, 0x00, 0x00}},     // energy kWh, BCD
        {0x13, {}, 4, 0, {0x39, 0x30, 0x00, 0x00}},      // volume litres
        {0x2B, {}, 4, 0, {0x10, 0x27, 0x00, 0x00}},      // power W
        {0x3B, {}, 4, 0, {0x5A, 0x00, 0x00, 0x00}},      // volume flow
        {0x5A, {}, 2, 0, {0xC5, 0x02}},                  // flow temperature 0.1 °C
        {0x5E, {}, 2, 0, {0x2D, 0x01}},                  // return temperature
        {0x61, {}, 2, 0, {0x39, 0x30}},                  // temperature difference
        {0x6D, {}, 4, 0, {0x1E, 0x0C, 0x41, 0x21}},      // date and time (type F)
        {0x22, {}, 2, 0, {0x10, 0x27}},                  // on time hours
        {0xFD, {0x0E}, 1, 0, {0x05}},                    // firmware version
        {0x93, {0x3B}, 4, 0, {0x10, 0x27, 0x00, 0x00}},  // forward volume with remark
    };
    return records;
}

void Load(korvex::TRecordBytes &record, const BenchRecord &r) {
    record.Load(r.data.data(), r.data.size(), r.vifes.data(), r.vifes.size());
}

// One record per iteration into a fresh variable, as the parser does it.
void BM_Decode_Value_Info_Fresh_Variable(benchmark::State &state) {
    korvex::TDecoder decoder;
    korvex::TRecordBytes record;
    const auto &records = Heat_Meter_Records();
    size_t k = 0;
    for (auto _ : state) {
        const BenchRecord &r = records[k];
        k = (k + 1) % records.size();
        Load(record, r);
        korvex::TVariable_MBus var;
        decoder.Decode_Value_Info(record, r.vif, r.vifes.empty() ? 0 : r.vifes[0], r.data_field, r.lvar,
                                  static_cast<int32_t>(r.data.size()), var);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decode_Value_Info_Fresh_Variable);

// The same with one variable whose strings are reused: the decoder's own cost.
void BM_Decode_Value_Info_Reused_Variable(benchmark::State &state) {
    korvex::TDecoder decoder;
    korvex::TRecordBytes record;
    const auto &records = Heat_Meter_Records();
    korvex::TVariable_MBus var;
    size_t k = 0;
    for (auto _ : state) {
        const BenchRecord &r = records[k];
        k = (k + 1) % records.size();
        Load(record, r);
        decoder.Decode_Value_Info(record, r.vif, r.vifes.empty() ? 0 : r.vifes[0], r.data_field, r.lvar,
                                  static_cast<int32_t>(r.data.size()), var);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Decode_Value_Info_Reused_Variable);

void BM_Number_Text_Whole(benchmark::State &state) {
    korvex::TDecoder decoder;
    long double value = 12345678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        auto text = decoder.Number_Text(value);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_Number_Text_Whole);

void BM_Number_Text_Fraction(benchmark::State &state) {
    korvex::TDecoder decoder;
    long double value = 12345 * (1.0L / 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        auto text = decoder.Number_Text(value);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_Number_Text_Fraction);

}  // namespace
