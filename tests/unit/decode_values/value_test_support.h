// A decoder with fixed regional settings and a fixed clock, and a way to load the data
// and VIFE bytes of one record the way the data block parser hands them over.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/decoder.h"

namespace korvex::testing {

using Bytes = std::vector<uint8_t>;

inline void Configure(TDecoder &decoder, char decimal_separator = '.') {
    decoder.Regional.short_date_format = "%d/%m/%Y";
    decoder.Regional.long_time_format = "%H:%M:%S";
    decoder.Regional.decimal_separator = decimal_separator;
    decoder.Now = [] { return platform::LocalDateTime{2024, 3, 5, 14, 7, 9, 0}; };
}

// Data bytes from index 0 and zero after them, VIFE bytes likewise.
inline void Load_Record(TDecoder &decoder, const Bytes &data, const Bytes &vifes = {}) {
    std::memset(decoder.App_Data_Val, 0, sizeof decoder.App_Data_Val);
    std::memset(decoder.App_Vife_Val, 0, sizeof decoder.App_Vife_Val);
    std::copy_n(data.begin(), std::min(data.size(), sizeof decoder.App_Data_Val), decoder.App_Data_Val);
    std::copy_n(vifes.begin(), std::min(vifes.size(), sizeof decoder.App_Vife_Val), decoder.App_Vife_Val);
}

}  // namespace korvex::testing
