// The four EN 13757-2 requests of the wired scan and the tests of what comes back.
// Builders only fill Req_Array; the state machine sends it.
#include <algorithm>

#include "decode/long_frame.h"
#include "engine/engine.h"

namespace korvex {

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
uint8_t SND_UD_C(const TMBusScanDecode &e) {
    if (e.Fix_C_Field) return e.Fix_C_Field_Value == 0 ? C_SND_UD : C_SND_UD_FCB;
    return C_SND_UD_FCB;
}

// BCD digit of the selection; a negative index is the wildcard nibble.
uint8_t Nibble(int32_t index) { return index < 0 ? 0x0F : static_cast<uint8_t>(index & 0x0F); }

size_t Answer_Length(const TMBusScanDecode &e) {
    return static_cast<size_t>(std::clamp<int32_t>(e.Ans_Len, 0, static_cast<int32_t>(Ans_Array_Size)));
}

}  // namespace

void TMBusScanDecode::Build_SND_NKE(uint8_t address) {
    Req_Array = {Short_Start, C_SND_NKE, address, static_cast<uint8_t>(C_SND_NKE + address), Stop_Byte};
}

// Unless fixed, the FCB alternates from telegram to telegram of one read-out, starting set,
// so that the slave tells a new request from a repeated one.
void TMBusScanDecode::Build_REQ_UD2(uint8_t address, int32_t Frame_Count) {
    uint8_t c;
    if (Fix_C_Field)
        c = Fix_C_Field_Value == 0 ? C_REQ_UD2 : C_REQ_UD2_FCB;
    else
        c = (Frame_Count % 2 == 0) ? C_REQ_UD2_FCB : C_REQ_UD2;
    Req_Array = {Short_Start, c, address, static_cast<uint8_t>(c + address), Stop_Byte};
}

void TMBusScanDecode::Build_App_Reset(uint8_t address) {
    const uint8_t c = SND_UD_C(*this);
    Req_Array = {Long_Start, 0x03, 0x03, Long_Start, c, address, CI_App_Reset,
                 static_cast<uint8_t>(c + address + CI_App_Reset), Stop_Byte};
}

// Identification number as BCD, least significant byte first; manufacturer, version and
// medium are always wildcards.
void TMBusScanDecode::Build_Select_Secondary() {
    const auto byte_of = [](int32_t high, int32_t low) {
        return static_cast<uint8_t>(Nibble(high) << 4 | Nibble(low));
    };
    Req_Array = {Long_Start,          0x0B, 0x0B, Long_Start, SND_UD_C(*this), Address_Selected, CI_Select,
                 byte_of(Index_G, Index_H), byte_of(Index_E, Index_F), byte_of(Index_C, Index_D),
                 byte_of(Index_A, Index_B), 0xFF, 0xFF, 0xFF, 0xFF};
    Req_Array.push_back(Sum(Req_Array, 4, Req_Array.size()));
    Req_Array.push_back(Stop_Byte);
}

bool TMBusScanDecode::Is_Ack() const { return Answer_Length(*this) == 1 && Ans_Array[0] == Ack; }

bool TMBusScanDecode::Is_Valid_Long_Frame() const { return Check_Long_Frame(Ans_Array, Answer_Length(*this)); }

bool TMBusScanDecode::Is_No_Slave() const {
    return Answer_Length(*this) == sizeof No_Slave_Text && std::equal(std::begin(No_Slave_Text), std::end(No_Slave_Text), Ans_Array);
}

}  // namespace korvex
