// The decode date and time that every record of a block carries, and the clock's date or
// time as a text.
#pragma once

#include "decode/decoder.h"

namespace korvex {

// Reads the decoder's clock once and writes the date in the host's short date format and
// the time in its long time format. Formatting is remembered per thread for the last clock
// second and formats, so that a scan decoding many frames pays for it once a second.
void Decode_Date_Time(const TDecoder &decoder, TRecordText &date, TRecordText &time);

// The clock's current date or time in a strftime format; empty without a clock or format.
Text Format_Clock(const std::function<TLocalDateTime()> &now, const std::string &format);

}  // namespace korvex
