// The Radiocrafts module: its set-up by single-byte commands with the clearing of its key
// table (states 300 to 320), and the loading of one meter's table entry (states 400 to
// 419). A prompt is the byte 0x3E; after a bare position byte the module need not answer.
#pragma once

#include "wireless/radio_dialogue.h"

namespace korvex::wireless {

enum TRadioCraftsState : int32_t {
    RadioCrafts_Setup = 300,  // 0x00, then 0x30 (table dump), 0x4D, the setting list, 0xFF
    RadioCrafts_Table_Dump = 302,
    RadioCrafts_Memory = 304,
    RadioCrafts_Setting_List = 306,
    RadioCrafts_Memory_End = 308,
    RadioCrafts_Erase_Loop = 310,  // positions 1 to 63: 0x42, the position, eight zero bytes
    RadioCrafts_Erase_Wait = 311,
    RadioCrafts_Erase_Next = 313,
    RadioCrafts_Erase_Position = 314,
    RadioCrafts_Erase_Position_Wait = 315,
    RadioCrafts_Erase_Entry = 316,
    RadioCrafts_Erase_Entry_Wait = 317,
    RadioCrafts_Resume = 318,  // 0x58: back to reception, not awaited
    RadioCrafts_Resume_Sent = 319,
    RadioCrafts_Receive = 320,
    RadioCrafts_Key = 400,       // 0x00, then 0x42/0x4B/0x41 with position and entry, 00 40
    RadioCrafts_Key_Last = 418,  // 00 40, answered at 419
    RadioCrafts_Key_Last_Wait = 419,
};

// Every state above, for the make's row in the table of makes (the rule: radio_dialogue.h).
inline constexpr TStateRange RadioCrafts_States{RadioCrafts_Setup, RadioCrafts_Key_Last_Wait};

// A Radiocrafts key table has 64 positions; position 0 is never handed out.
constexpr int32_t RadioCrafts_Table_Positions = 64;

class TRadioCraftsDialogue final : public IRadioDialogue {
public:
    std::string_view Name() const override { return "Radiocrafts"; }
    int32_t Setup_State() const override { return RadioCrafts_Setup; }
    int32_t Receive_State() const override { return RadioCrafts_Receive; }
    int32_t Key_State() const override { return RadioCrafts_Key; }
    bool Step(TRadioExchange &x, int32_t state) override;
    // The L-field byte, L bytes and the signal strength byte: L + 1.
    size_t Telegram_Length(uint8_t l_field) const override { return size_t{l_field} + 1; }
    int8_t RSSI(uint8_t signal) const override;
    // A new meter has no table position until a key is handed in for it.
    void New_Record(TSlave_wMBus &slave) const override { slave.RadioCrafts_Ind_Tab_Decript = No_Key_Slot; }
    // A meter keeps the position it is given for the rest of the scan, even when its key
    // is then refused.
    bool Assign_Key_Slot(TSlave_wMBus &slave) override;

    int32_t Erase_Position() const { return Index_RadioCrafts_Erase_Position; }
    int32_t Positions_Used() const { return Index_RadioCrafts_Position_Used; }

private:
    bool Exchange_Step(TRadioExchange &x, int32_t state);
    bool Erase_Step(TRadioExchange &x, int32_t state);

    int32_t Index_RadioCrafts_Erase_Position = 0;
    int32_t Index_RadioCrafts_Position_Used = 0;  // next free table position
};

}  // namespace korvex::wireless
