#include "decode/long_frame.h"

#include "decode/decoder.h"
#include "decode/names.h"

#include <cstdio>
#include <utility>

namespace korvex {

namespace {

std::string Hex_Byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

bool Refuse(std::string *reason, std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return false;
}

}  // namespace

bool Check_Long_Frame(const uint8_t *frame, size_t length, std::string *reason) {
    if (frame == nullptr || length < Min_Long_Frame_Length)
        return Refuse(reason, "too short: " + std::to_string(frame == nullptr ? 0 : length) +
                                  " bytes, a long frame has at least " + std::to_string(Min_Long_Frame_Length));
    if (frame[0] != 0x68) return Refuse(reason, "start byte " + Hex_Byte(frame[0]) + " is not 0x68");
    if (frame[3] != 0x68) return Refuse(reason, "second start byte " + Hex_Byte(frame[3]) + " is not 0x68");
    if (frame[1] != frame[2])
        return Refuse(reason, "length fields differ: " + Hex_Byte(frame[1]) + " and " + Hex_Byte(frame[2]));
    if (frame[length - 1] != 0x16) return Refuse(reason, "stop byte " + Hex_Byte(frame[length - 1]) + " is not 0x16");
    unsigned sum = 0;
    for (size_t i = 4; i + 2 < length; ++i) sum += frame[i];
    if ((sum & 0xFFu) != frame[length - 2])
        return Refuse(reason, "checksum " + Hex_Byte(frame[length - 2]) + " does not match the sum " + Hex_Byte(sum) +
                                  " of the bytes from the C field on");
    return true;
}

bool Decode_Long_Frame_Block(const TDecoder &decoder, const uint8_t *frame, size_t length, TVariableList &list) {
    if (frame == nullptr || length < Min_Long_Frame_Length) return true;
    const auto last_index = static_cast<int32_t>(length - Long_Frame_Block_Start - 3);  // before CS and 16
    return decoder.Decode_Data_Block(list, last_index, frame + Long_Frame_Block_Start);
}

bool Decode_Long_Frame(const TDecoder &decoder, const uint8_t *frame, size_t length, TSlave_MBus &slave) {
    if (frame == nullptr || length < Long_Frame_Block_Start) return true;
    Decode_Wired_Header(frame, slave);
    return Decode_Long_Frame_Block(decoder, frame, length, slave.List_Var);
}

// Bytes 7..16 of the frame: identification number (BCD, least significant byte first),
// manufacturer, version, medium, access number (not kept) and status.
void Decode_Wired_Header(const uint8_t *frame, TSlave_MBus &slave) {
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
