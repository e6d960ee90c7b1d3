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
    decoder.Now = [] { return TLocalDateTime{2024, 3, 5, 14, 7, 9, 0}; };
}

// Data bytes from index 0 and zero after them, VIFE bytes likewise.
inline void Load_Record(TRecordBytes &record, const Bytes &data, const Bytes &vifes = {}) {
    std::memset(record.Data, 0, sizeof record.Data);
    std::memset(record.Vife, 0, sizeof record.Vife);
    std::copy_n(data.begin(), std::min(data.size(), sizeof record.Data), record.Data);
    std::copy_n(vifes.begin(), std::min(vifes.size(), sizeof record.Vife), record.Vife);
}

}  // namespace korvex::testing
