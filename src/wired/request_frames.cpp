#include "wired/request_frames.h"

#include <algorithm>

#include "decode/long_frame.h"

namespace korvex::wired {

namespace {

constexpr uint8_t Short_Start = 0x10;
constexpr uint8_t Long_Start = 0x68;
constexpr uint8_t Stop_Byte = 0x16;
constexpr uint8_t C_SND_NKE = 0x40;
constexpr uint8_t C_REQ_UD2_FCB = 0x7B;  // FCB set
constexpr uint8_t C_REQ_UD2 = 0x5B;      // FCB clear
constexpr uint8_t C_SND_UD_FCB = 0x73;
constexpr uint8_t C_SND_UD = 0x53;
constexpr uint8_t CI_App_Reset = 0x50;
constexpr uint8_t CI_Select = 0x52;
constexpr uint8_t Address_Selected = 0xFD;
constexpr uint8_t Ack = 0xE5;
constexpr uint8_t No_Slave_Text[] = {'N', 'O', '_', 'S', 'L', 'A', 'V', 'E', 0x0A, 0x0D};

uint8_t Sum(const std::vector<uint8_t> &frame, size_t from, size_t to_excl) {
    unsigned sum = 0;
    for (size_t i = from; i < to_excl; ++i) sum += frame[i];
    return static_cast<uint8_t>(sum);
}

// SND_UD carries the FCB set unless a fixed bit says otherwise.
uint8_t SND_UD_C(TFcbRule fcb) {
    if (fcb.Fix_C_Field) return fcb.Fix_C_Field_Value == 0 ? C_SND_UD : C_SND_UD_FCB;
    return C_SND_UD_FCB;
}

// BCD digit of the selection; a negative index is the wildcard nibble.
uint8_t Nibble(int32_t index) { return index < 0 ? 0x0F : static_cast<uint8_t>(index & 0x0F); }

}  // namespace

std::vector<uint8_t> Build_SND_NKE(uint8_t address) {
    return {Short_Start, C_SND_NKE, address, static_cast<uint8_t>(C_SND_NKE + address), Stop_Byte};
}

// Unless fixed, the FCB alternates from telegram to telegram of one read-out, starting set,
// so that the slave tells a new request from a repeated one.
std::vector<uint8_t> Build_REQ_UD2(uint8_t address, int32_t Frame_Count, TFcbRule fcb) {
    uint8_t c;
    if (fcb.Fix_C_Field)
        c = fcb.Fix_C_Field_Value == 0 ? C_REQ_UD2 : C_REQ_UD2_FCB;
    else
        c = (Frame_Count % 2 == 0) ? C_REQ_UD2_FCB : C_REQ_UD2;
    return {Short_Start, c, address, static_cast<uint8_t>(c + address), Stop_Byte};
}

std::vector<uint8_t> Build_App_Reset(uint8_t address, TFcbRule fcb) {
    const uint8_t c = SND_UD_C(fcb);
    return {Long_Start, 0x03,    0x03,         Long_Start,
            c,          address, CI_App_Reset, static_cast<uint8_t>(c + address + CI_App_Reset),
            Stop_Byte};
}

// Identification number as BCD, least significant byte first.
std::vector<uint8_t> Build_Select_Secondary(const std::array<int32_t, 8> &d, TFcbRule fcb) {
    const auto byte_of = [](int32_t high, int32_t low) {
        return static_cast<uint8_t>(Nibble(high) << 4 | Nibble(low));
    };
    std::vector<uint8_t> frame = {Long_Start,
                                  0x0B,
                                  0x0B,
                                  Long_Start,
                                  SND_UD_C(fcb),
                                  Address_Selected,
                                  CI_Select,
                                  byte_of(d[6], d[7]),
                                  byte_of(d[4], d[5]),
                                  byte_of(d[2], d[3]),
                                  byte_of(d[0], d[1]),
                                  0xFF,
                                  0xFF,
                                  0xFF,
                                  0xFF};
    frame.push_back(Sum(frame, 4, frame.size()));
    frame.push_back(Stop_Byte);
    return frame;
}

bool Is_Ack(const uint8_t *answer, size_t length) { return length == 1 && answer[0] == Ack; }

bool Is_Valid_Long_Frame(const uint8_t *answer, size_t length) { return Check_Long_Frame(answer, length); }

TFrameFault Long_Frame_Fault(const uint8_t *answer, size_t length) {
    if (Check_Long_Frame(answer, length)) return TFrameFault::None;
    const bool framed = answer != nullptr && length >= Min_Long_Frame_Length && answer[0] == 0x68 &&
                        answer[3] == 0x68 && answer[1] == answer[2] && answer[length - 1] == 0x16;
    return framed ? TFrameFault::Checksum : TFrameFault::Framing;
}

bool Is_No_Slave(const uint8_t *answer, size_t length) {
    return length == sizeof No_Slave_Text && std::equal(std::begin(No_Slave_Text), std::end(No_Slave_Text), answer);
}

}  // namespace korvex::wired
