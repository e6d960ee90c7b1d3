// Decoder construction, the current date and time texts, and the fixed data header of a
// wired RSP_UD answer.
#include "decode/decoder.h"

#include "decode/date_time_text.h"

namespace korvex {

TDecoder::TDecoder() = default;

Text TDecoder::Current_Date_Text() const { return Format_Clock(Now, Regional.short_date_format); }

Text TDecoder::Current_Time_Text() const { return Format_Clock(Now, Regional.long_time_format); }

// Bytes 7..16 of the frame: identification number (BCD, least significant byte first),
// manufacturer, version, medium, access number (not kept) and status.
void TDecoder::Decode_Wired_Header(const uint8_t *frame, TSlave_MBus &slave) const {
    slave.Primary_Addresss = frame[5];
    const uint32_t id = static_cast<uint32_t>(frame[7]) | static_cast<uint32_t>(frame[8]) << 8 |
                        static_cast<uint32_t>(frame[9]) << 16 | static_cast<uint32_t>(frame[10]) << 24;
    // Uppercase hex with at least two digits; the BCD digits of the number read as decimal.
    static constexpr char digits[] = "0123456789ABCDEF";
    char id_text[8];
    int length = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (id >> shift) & 0x0F;
        if (digit != 0 || length > 0 || shift <= 4) id_text[length++] = digits[digit];
    }
    slave.Secondary_Addresss = Text(id_text, static_cast<size_t>(length));
    slave.Manufacture = frame[11] + 256 * frame[12];
    slave.Version = frame[13];
    slave.Medium = frame[14];
    slave.Status = frame[16];
    slave.descmedium = Medium_Text(slave.Medium);
    slave.descManufacture = Trova_Man(slave.Manufacture);
}

}  // namespace korvex
