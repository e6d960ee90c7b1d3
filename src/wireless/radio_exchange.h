// TRadioExchange: everything a make's dialogue may do to the wireless scan it runs in, one
// exchange at a time. It sends a command with its time-out and the state that waits for the
// answer, judges the answer, moves on to another of its own states, reports a failed
// exchange, switches reception on and off, and reads the scan's radio settings and the key
// being loaded. The machine makes one for every step it hands to the dialogue, bound to the
// make's own state range (radio_makes.cpp). A state number outside that range is refused
// before anything is sent: the step fails and the scan goes through its end phase, so a
// dialogue can neither re-enter the gateway dialogue nor step over the end phase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "link/datagram_trace.h"
#include "wireless/radio_dialogue.h"

namespace korvex::wireless {

class TWirelessScan;

// Time-outs (ms, before Add_TimeOut).
constexpr int32_t TimeOut_Normal = 1000;
constexpr int32_t TimeOut_Setting_List = 500;
constexpr int32_t TimeOut_Position = 100;

// How a waiting step's answer is judged.
enum class TVerdict { Waiting, Passed, Failed };
// A make's rule for the answer a waiting step awaits: true when these are its bytes.
using TAnswerRule = bool (*)(const uint8_t *answer, size_t length);

// The identity of the meter whose key is being loaded.
struct TKeyTarget {
    uint16_t Manufacturer = 0;
    uint32_t Address = 0;
    uint8_t Version = 0;
    uint8_t DeviceType = 0;
    int32_t Position = 0;  // RadioCrafts_Ind_Tab_Decript
    uint8_t Key[16] = {};
};

class TRadioExchange {
public:
    TRadioExchange(TWirelessScan &scan, TStateRange own) : scan_(scan), own_(own) {}
    TRadioExchange(const TRadioExchange &) = delete;
    TRadioExchange &operator=(const TRadioExchange &) = delete;

    // ---- what the scan was started with, and the key being loaded ----
    int32_t Mode() const;     // wMBusMode
    int32_t Channel() const;  // wMBusRadioChannel
    // The meter of the key being loaded, read under the wireless list's lock; false when it
    // is gone.
    bool Key_Target(TKeyTarget &target) const;
    // The key as the host handed it in.
    const uint8_t *Wireless_Key() const;

    // ---- a sending step: time-out and next state first, then the datagram ----
    void Send_Text(std::string_view cmd, int32_t timeout_ms, int32_t next_state);
    void Send_Bytes(std::initializer_list<uint8_t> bytes, int32_t timeout_ms, int32_t next_state);
    void Send_Request(const std::vector<uint8_t> &bytes, int32_t timeout_ms, int32_t next_state);
    // Bytes of the next datagram that the trace does not show (a key).
    void Mask_Next_Send(trace::TMask mask);

    // ---- a waiting step ----
    // An exchange that can fail: a matching answer passes, any other fails; then, in the
    // same pass, an expired time-out fails even a matching answer.
    TVerdict Wait_For(TAnswerRule awaited);
    // An optional exchange: the first answer, whatever it holds, or the time-out ends it.
    TVerdict Wait_Optional();

    // ---- where the dialogue goes ----
    // Passed -> next state, Failed -> Fail, Waiting -> nothing; true when it passed.
    bool Advance(TVerdict verdict, int32_t next_state);
    // A step that moves on without an exchange.
    void Go_To(int32_t state);
    // The exchange failed: result 2, the exchange named in the scan's outcome, the end phase.
    void Fail();
    // Whether the module forwards telegrams now: on when its set-up or key loading hands
    // back to reception, off before a key loading begins.
    void Set_Receiving(bool on);

private:
    // The state itself when it is the make's own; throws otherwise.
    int32_t Own(int32_t state) const;

    TWirelessScan &scan_;
    const TStateRange own_;
};

}  // namespace korvex::wireless
