// The pure M-Bus data decoder: names, the variable data block parser, value information
// texts and values. The engine derives from it, so the state machines call these methods
// unchanged; tests construct it alone with fixed regional settings and a fixed clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "decode/records.h"
#include "platform/platform.h"

namespace korvex {

class TDecoder {
public:
    TDecoder();
    virtual ~TDecoder() = default;

    // ---- inputs of the decoder ----
    TMBusType MBusType = mtWired;
    platform::RegionalSettings Regional = platform::Regional_Settings();
    std::function<platform::LocalDateTime()> Now = platform::Local_Now;

    // Data bytes and VIFE bytes of the record being decoded.
    uint8_t App_Data_Val[256] = {};
    uint8_t App_Vife_Val[10] = {};

    // ---- manufacturer and medium names ----
    Text Trova_Man(int32_t code) const;               // exactly three characters
    Text Manufacturer_Letter(int32_t code) const;     // "A".."Z" or "?"
    Text Medium_Text(int32_t medium) const;

    // ---- data block parser ----
    // Decodes the records of data[0..last_index] into list. False when a DIF 0x1F was met
    // (more records follow in a further telegram). Never reads past data[last_index].
    bool Decode_Data_Block(TVariableList &list, int32_t last_index, const uint8_t *data);

    // ---- value information texts ----
    void Decode_Value_Info(uint8_t vif, uint8_t first_vife, uint8_t data_field, uint8_t lvar,
                           int32_t nbyte, TVariable_MBus &var);

    // ---- values ----
    int64_t Power_Of_Ten(int32_t n) const;
    int64_t BCD_To_Int64(int32_t n) const;            // first n bytes of App_Data_Val
    Text Two_Digit_Text(int32_t i) const;
    long double Raw_Value(uint8_t data_field, uint8_t lvar) const;  // from App_Data_Val
    Text Number_Text(long double value) const;        // 15 significant digits, host separator
    // Number_Text written at out, which has room for Number_Text_Capacity characters; returns
    // the length.
    static constexpr size_t Number_Text_Capacity = 48;
    size_t Write_Number_Text(long double value, char *out) const;
    // Date/time text of the type a data field carries: 2 G, 3 J, 4 F, 6 I; empty otherwise.
    Text Date_Time_Text(uint8_t data_field) const;   // from App_Data_Val
    // The same written at out (room for 32 characters); returns the length.
    size_t Write_Date_Time_Text(uint8_t data_field, char *out) const;

    // The current date and time in the host's short date and long time formats.
    Text Current_Date_Text() const;
    Text Current_Time_Text() const;

    // ---- fixed header of a wired RSP_UD long frame (bytes 7..16 of the frame) ----
    // Fills Primary_Addresss .. descmedium of a new slave from a frame of at least 19 bytes.
    void Decode_Wired_Header(const uint8_t *frame, TSlave_MBus &slave) const;
};

}  // namespace korvex
