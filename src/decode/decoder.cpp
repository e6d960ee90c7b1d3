// The current date and time texts, in the host's formats and from its clock.
#include "decode/decoder.h"

#include "decode/date_time_text.h"

namespace korvex {

Text TDecoder::Current_Date_Text() const { return Format_Clock(Now, Regional.short_date_format); }

Text TDecoder::Current_Time_Text() const { return Format_Clock(Now, Regional.long_time_format); }

}  // namespace korvex
