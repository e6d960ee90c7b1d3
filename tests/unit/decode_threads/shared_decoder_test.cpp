// One decoder used by several threads at once: it keeps no scratch between calls, so every
// thread gets exactly the records a lone thread gets. Runs in the TSan build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "decode/long_frame.h"
#include "unit/decode/decode_test_support.h"

namespace korvex {
namespace {

using parser_testing::Bytes;

// Every text and number of a slave's variables, in one string.
std::string Fingerprint(const TSlave_MBus &slave) {
    std::string out = slave.Secondary_Addresss + "|" + slave.descManufacture + "|" + slave.descmedium;
    for (const auto &v : slave.List_Var) {
        out += "\n" + v->DIF + v->DIFE + v->VIFE + v->totdati + "|" + v->Desc_Type_Data + "|" + v->ValueStr + "|" +
               v->DataFieldStr + "|" + v->FunctionFieldStr + "|" + v->descdim + "|" + v->VIF_ASCII + "|" + v->sterror +
               "|" + v->datagiorno + " " + v->tempo + "|" + std::to_string(v->storage_number) + "," +
               std::to_string(v->type_data) + "," + std::to_string(v->Type_Data_Vife);
    }
    return out;
}

TEST(SharedDecoder, ThreadsDecodingAtOnceGetWhatOneThreadGets) {
    std::vector<Bytes> frames;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(KORVEX_CORPUS_DIR) + "/wired"))
        if (entry.path().extension() == ".hex")
            frames.push_back(parser_testing::Corpus_Frame(entry.path().stem().string()));
    ASSERT_GT(frames.size(), 20u);

    TDecoder decoder;
    parser_testing::Configure(decoder);
    std::vector<std::string> expected;
    for (const Bytes &frame : frames) {
        TSlave_MBus slave;
        Decode_Long_Frame(decoder, frame.data(), frame.size(), slave);
        expected.push_back(Fingerprint(slave));
    }

    constexpr int Threads = 4;
    constexpr int Rounds = 20;
    std::vector<int> mismatches(Threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                // Each thread walks the corpus from another place, so that different
                // records are in flight at the same time.
                for (size_t k = 0; k < frames.size(); ++k) {
                    const size_t i = (k + static_cast<size_t>(t) * 7) % frames.size();
                    TSlave_MBus slave;
                    Decode_Long_Frame(decoder, frames[i].data(), frames[i].size(), slave);
                    if (Fingerprint(slave) != expected[i]) ++mismatches[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace korvex
