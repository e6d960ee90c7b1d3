// The Telit module: its set-up by AT commands (states 100 to 134) and the loading of a
// meter's identity and key into its registers (states 200 to 221). Every exchange accepts
// only "OK\r"; numbers go out in decimal without leading zeros.
#pragma once

#include "wireless/radio_dialogue.h"

namespace korvex::wireless {

enum TTelitState : int32_t {
    Telit_Setup = 100,         // "+++", then the registers, one exchange per two states
    Telit_Register_421 = 112,  // skipped in modes 15 and 17, like 442 and 454
    Telit_Register_442 = 124,
    Telit_Register_454 = 130,
    Telit_Resume = 132,  // "ATO\r": back to reception
    Telit_Resume_Wait = 133,
    Telit_Receive = 134,
    Telit_Key = 200,  // "+++"
    Telit_Key_Wait = 201,
    Telit_Key_Identity = 202,  // registers 461 to 468: sent at 202 + 2k, answered at 203 + 2k
    Telit_Key_Identity_Last_Wait = 217,
    Telit_Key_Byte = 218,  // registers 470 to 485
    Telit_Key_Byte_Wait = 219,
    Telit_Key_Enable = 220,  // "ATS460=5\r"
    Telit_Key_Enable_Wait = 221,
};

// Every state above, for the make's row in the table of makes (the rule: radio_dialogue.h).
inline constexpr TStateRange Telit_States{Telit_Setup, Telit_Key_Enable_Wait};

// Modes 15 and 17 leave Telit registers 421, 442 and 454 alone.
inline bool Telit_Skips_Registers(int32_t mode) { return mode == 15 || mode == 17; }

class TTelitDialogue final : public IRadioDialogue {
public:
    std::string_view Name() const override { return "Telit"; }
    int32_t Setup_State() const override { return Telit_Setup; }
    int32_t Receive_State() const override { return Telit_Receive; }
    int32_t Key_State() const override { return Telit_Key; }
    bool Step(TRadioExchange &x, int32_t state) override;
    // L-field plus the L-field byte itself, two bytes the module appends: L + 3.
    size_t Telegram_Length(uint8_t l_field) const override { return size_t{l_field} + 3; }
    int8_t RSSI(uint8_t signal) const override;
    // No key table: the module keeps keys by the meter's identity, and no meter ever has a
    // table position.
    void New_Record(TSlave_wMBus &slave) const override { slave.RadioCrafts_Ind_Tab_Decript = No_Key_Slot; }
    bool Assign_Key_Slot(TSlave_wMBus &) override { return true; }

    int32_t Next_Key_Byte() const { return Index_Key_Send; }

private:
    bool Setup_Step(TRadioExchange &x, int32_t state);
    bool Key_Step(TRadioExchange &x, int32_t state);
    bool Identity_Step(TRadioExchange &x, int32_t state);
    bool Key_Byte_Step(TRadioExchange &x, int32_t state);
    int32_t Index_Key_Send = 0;  // the next key byte, 0..15
};

}  // namespace korvex::wireless
