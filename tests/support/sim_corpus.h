// Corpus frames and telegrams made into slaves and meters of the gateway simulator: shared
// by the tests that run a simulated gateway against the library or the command-line host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/scenario.h"

namespace sim_corpus {

using gwsim::Bytes;

inline std::string Read_Text(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline Bytes Wired_Corpus_Frame(const std::string &name) {
    return gwsim::Parse_Hex(Read_Text(std::filesystem::path(KORVEX_CORPUS_DIR) / "wired" / (name + ".hex")));
}

// The frame answered at `primary` (the A-field, which the slave record takes its primary
// address from) and, when id is not 0, with that identification number (BCD digits).
inline Bytes Wired_Frame(const std::string &name, uint8_t primary, uint32_t id = 0) {
    Bytes f = Wired_Corpus_Frame(name);
    f[5] = primary;
    if (id != 0) {
        for (int i = 0; i < 4; ++i) f[7 + i] = static_cast<uint8_t>(id >> (8 * i));
    }
    gwsim::Fix_Long_Frame(f);
    return f;
}

inline gwsim::WiredSlave Slave(const std::string &name, int primary, std::vector<Bytes> telegrams) {
    gwsim::WiredSlave s;
    s.name = name;
    s.primary_address = primary;
    s.telegrams = std::move(telegrams);
    return s;
}

inline gwsim::CorpusTelegram Wireless_Corpus(const std::string &row) {
    return gwsim::Read_Corpus_Telegram((std::filesystem::path(KORVEX_CORPUS_DIR) / "wireless" / "telegrams.tsv").string(),
                                       row);
}

}  // namespace sim_corpus
