// What the wired and the wireless gateway configuration files share: the document frame
// (new or appended), the "Variabile" element and the Modbus register arithmetic.
#pragma once

#include <cstdint>
#include <functional>

#include "decode/records.h"
#include "xml/save_conf.h"
#include "xml/xml_document.h"
#include "xml/xml_writer.h"

namespace korvex::xml {

// Data-size code ("Dim") of a data field and the 16-bit registers its value takes.
struct TDataSize {
    int32_t Dim;
    int32_t Registers;
};
constexpr int32_t Dim_Variable_Length = 7;
TDataSize Data_Size(uint8_t dimension, int32_t nbyte);

// Registers of a variable-length value: (nbyte + 1) / 2 rounded to the nearest integer,
// a half going to the even neighbour.
int32_t Variable_Length_Registers(int32_t nbyte);

// The gateway numbers maximum and minimum the other way round: 1 -> 2, 2 -> 1.
int32_t Fun_Field_Code(uint16_t function_fild);

// The running register counter. It wraps like a 32-bit integer instead of overflowing.
struct TRegisterCounter {
    uint32_t R;
    explicit TRegisterCounter(int32_t start) : R(static_cast<uint32_t>(start)) {}
    int32_t Value() const { return static_cast<int32_t>(R); }
    void Advance(int32_t registers) { R += static_cast<uint32_t>(registers); }
};

// Writes "Variabile" inside the open "Nodo" with its attributes; "ModReg" takes the
// counter, which then advances by the variable's registers.
void Write_Conf_Variable(IXmlOut &out, const TVariable_MBus &var, bool enable, int64_t position, bool check_bcd,
                         TRegisterCounter &counter);

// The frame of both writers: a new file with the root "M-Bus_Network", or with Append 1
// the file at File_Name loaded and its root taken as the parent; nodes writes the nodes
// into it, and the file is written to File_Name as it is made. False when loading or
// saving fails or anything else goes wrong (the file then stays as it was); nothing escapes.
bool Write_Conf_File(const TSaveConfXML &DataIn,
                     const std::function<void(IXmlOut &, TRegisterCounter &)> &nodes) noexcept;

}  // namespace korvex::xml
