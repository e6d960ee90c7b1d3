// IRadioDialogue: what one make of radio module brings to the wireless scan: its set-up,
// the loading of a meter key, how it hands telegrams on (length and signal strength) and,
// for a make with a key table, the table position a meter's key takes. Each make is one
// class behind this interface, in a file of its own, listed once in the table of makes
// (radio_makes.cpp). The dialogue reaches the scan only through TRadioExchange
// (radio_exchange.h), and only within its own state range.
//
// What the machine takes for granted of every make: the module forwards each telegram as
// one datagram, the telegram itself and then two bytes of its own, the signal strength
// last (telegram_layout.h reads the telegram proper up to b[n - 3]). A make that frames
// telegrams otherwise needs the decoder's reading of that tail changed too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "decode/records.h"

namespace korvex::wireless {

class TRadioExchange;

// RadioCrafts_Ind_Tab_Decript of a meter that has no position in a module's key table.
constexpr int32_t No_Key_Slot = -1;

class IRadioDialogue {
public:
    virtual ~IRadioDialogue() = default;

    virtual std::string_view Name() const = 0;
    // Where the make's set-up begins, where it receives and where a key's loading begins.
    virtual int32_t Setup_State() const = 0;
    virtual int32_t Receive_State() const = 0;
    virtual int32_t Key_State() const = 0;
    // Performs the step of one of the make's states through the exchange; false for a state
    // that is not its own.
    virtual bool Step(TRadioExchange &exchange, int32_t state) = 0;

    // The datagram length of a telegram with this L-field as the module frames it, and the
    // signal strength in dBm from the byte the module appends.
    virtual size_t Telegram_Length(uint8_t l_field) const = 0;
    virtual int8_t RSSI(uint8_t signal) const = 0;
    // A meter heard for the first time: the make's own fields of its new record take their
    // starting values (RadioCrafts_Ind_Tab_Decript, the key table position).
    virtual void New_Record(TSlave_wMBus &slave) const = 0;
    // A key handed in for this meter; false when the module has no room for it. A make
    // with a key table gives the meter its position here, for the rest of the scan.
    virtual bool Assign_Key_Slot(TSlave_wMBus &slave) = 0;
};

// The state numbers of one make's dialogue, from its first to its last, declared once next
// to the make's state enumeration and named in its row of the table of makes. The rule,
// checked for every row when radio_makes.cpp is compiled:
//   - the numbers lie from Make_States_From (4) to Make_States_To (499): 0 to 3 are the
//     gateway dialogue's and 500 (End) to 503 the end phase's, both stepped by the machine
//     before it asks the make; and a step that throws at a number from 500 on is taken for
//     the end phase failing, which closes the scan at once instead of leaving
//     configuration mode;
//   - no two makes share a number: each make takes a block of its own (Telit 100 to 221,
//     Radiocrafts 300 to 419); a new one takes a free block, such as 230 to 299 or 420 to 499.
struct TStateRange {
    int32_t First;
    int32_t Last;
};
constexpr int32_t Make_States_From = 4;
constexpr int32_t Make_States_To = 499;

// One row per make: the gateway's answer to the type query, the dialogue it selects and
// that dialogue's states.
struct TRadioMake {
    std::string_view Type_Answer;
    std::unique_ptr<IRadioDialogue> (*Make)();
    TStateRange States;
};
std::span<const TRadioMake> Radio_Makes();

}  // namespace korvex::wireless
