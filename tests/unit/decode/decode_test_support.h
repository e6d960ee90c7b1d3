// Helpers of the decoder tests: blocks and frames written as hex text, corpus frames, and a
// decoder with fixed regional settings and a fixed clock.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder.h"
#include "decode/long_frame.h"

namespace korvex::parser_testing {

using Bytes = std::vector<uint8_t>;

// "04 13 78 56" -> bytes; blanks and line breaks between bytes.
inline Bytes Hex(std::string_view text) {
    Bytes bytes;
    std::istringstream in{std::string(text)};
    std::string token;
    while (in >> token) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

inline Bytes Corpus_Frame(const std::string &name) {
    std::ifstream file(std::string(KORVEX_CORPUS_DIR) + "/wired/" + name + ".hex");
    if (!file) throw std::runtime_error("missing corpus frame " + name);
    std::stringstream content;
    content << file.rdbuf();
    return Hex(content.str());
}

// 14 March 2026, 09:26:53, in the formats of the "C" locale.
inline void Configure(TDecoder &decoder, TMBusType type = mtWired) {
    decoder.MBusType = type;
    decoder.Regional.short_date_format = "%m/%d/%y";
    decoder.Regional.long_time_format = "%H:%M:%S";
    decoder.Regional.decimal_separator = '.';
    decoder.Now = [] { return TLocalDateTime{2026, 3, 14, 9, 26, 53, 0}; };
}

struct BlockResult {
    bool complete = true;
    TVariableList list;
};

inline BlockResult Decode_Block(const Bytes &block, TMBusType type = mtWired) {
    TDecoder decoder;
    Configure(decoder, type);
    BlockResult result;
    result.complete = decoder.Decode_Data_Block(result.list, static_cast<int32_t>(block.size()) - 1, block.data());
    return result;
}

// The whole wired frame: header into the slave, block from byte 19 to the byte before the
// checksum, as the wired answer decoder does it.
inline bool Decode_Frame(const Bytes &frame, TSlave_MBus &slave) {
    TDecoder decoder;
    Configure(decoder);
    return Decode_Long_Frame(decoder, frame.data(), frame.size(), slave);
}

}  // namespace korvex::parser_testing
