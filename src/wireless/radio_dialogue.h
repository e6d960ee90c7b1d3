// IRadioDialogue: what one make of radio module brings to the wireless scan: its set-up,
// the loading of a meter key, how it hands telegrams on (length and signal strength) and,
// for a make with a key table, the table position a meter's key takes. Each make is one
// class behind this interface, listed once in the table of makes (radio_makes.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "decode/records.h"

namespace korvex::wireless {

class TWirelessScan;

class IRadioDialogue {
public:
    virtual ~IRadioDialogue() = default;

    virtual std::string_view Name() const = 0;
    // Where the make's set-up begins, where it receives and where a key's loading begins.
    virtual int32_t Setup_State() const = 0;
    virtual int32_t Receive_State() const = 0;
    virtual int32_t Key_State() const = 0;
    // Performs the step of one of the make's states through the scan's exchange functions;
    // false for a state that is not its own.
    virtual bool Step(TWirelessScan &scan, int32_t state) = 0;

    // The datagram length of a telegram with this L-field as the module frames it, and the
    // signal strength in dBm from the byte the module appends.
    virtual size_t Telegram_Length(uint8_t l_field) const = 0;
    virtual int8_t RSSI(uint8_t signal) const = 0;
    // A key handed in for this meter; false when the module has no room for it. A make
    // with a key table gives the meter its position here, for the rest of the scan.
    virtual bool Assign_Key_Slot(TSlave_wMBus &slave) = 0;
};

// The state numbers of one make's dialogue, from its first to its last. Each make keeps to
// a range of its own, apart from the machine's (wireless_scan.h: 0 to 3, and 500 to 503 for
// the end phase, which the machine steps before it asks the make) and from every other
// make's: radio_makes.cpp checks that for every row when it is compiled.
struct TStateRange {
    int32_t First;
    int32_t Last;
};

// One row per make: the gateway's answer to the type query, the dialogue it selects and
// that dialogue's states.
struct TRadioMake {
    std::string_view Type_Answer;
    std::unique_ptr<IRadioDialogue> (*Make)();
    TStateRange States;
};
std::span<const TRadioMake> Radio_Makes();

}  // namespace korvex::wireless
