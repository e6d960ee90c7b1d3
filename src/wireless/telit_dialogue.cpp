#include "wireless/telit_dialogue.h"

#include <array>
#include <string>

#include "wireless/radio_exchange.h"

namespace korvex::wireless {

namespace {

// Every exchange of this make is answered exactly "OK\r".
bool Ok_Text(const uint8_t *a, size_t n) { return n == 3 && a[0] == 'O' && a[1] == 'K' && a[2] == '\r'; }

std::string Register(int32_t reg, int64_t value) {
    return "ATS" + std::to_string(reg) + "=" + std::to_string(value) + "\r";
}

struct TSetupRow {
    int32_t state;          // sending state; the waiting state is the next number
    bool skipped_in_15_17;  // registers 421, 442, 454
    std::string (*text)(const TRadioExchange &x);
};

const std::array<TSetupRow, 17> Setup_Rows = {{
    {Telit_Setup, false, [](const TRadioExchange &) { return std::string("+++"); }},
    {102, false, [](const TRadioExchange &) { return std::string("ATR\r"); }},
    {104, false, [](const TRadioExchange &x) { return Register(400, x.Mode()); }},
    {106, false, [](const TRadioExchange &) { return Register(401, 0); }},
    {108, false, [](const TRadioExchange &) { return Register(402, 191); }},
    {110, false, [](const TRadioExchange &x) { return Register(420, x.Channel()); }},
    {Telit_Register_421, true, [](const TRadioExchange &) { return Register(421, 0); }},
    {114, false, [](const TRadioExchange &) { return Register(422, 3); }},
    {116, false, [](const TRadioExchange &) { return Register(430, 5); }},
    {118, false, [](const TRadioExchange &) { return Register(431, 5); }},
    {120, false, [](const TRadioExchange &) { return Register(440, 0); }},
    {122, false, [](const TRadioExchange &) { return Register(441, 0); }},
    {Telit_Register_442, true, [](const TRadioExchange &) { return Register(442, 0); }},
    {126, false, [](const TRadioExchange &) { return Register(452, 0); }},
    {128, false, [](const TRadioExchange &) { return Register(453, 0); }},
    {Telit_Register_454, true, [](const TRadioExchange &) { return Register(454, 0); }},
    {Telit_Resume, false, [](const TRadioExchange &) { return std::string("ATO\r"); }},
}};

// The sending state after row i, past the registers that the mode leaves alone.
int32_t Next_Setup_State(int32_t mode, size_t i) {
    for (size_t j = i + 1; j < Setup_Rows.size(); ++j)
        if (!(Setup_Rows[j].skipped_in_15_17 && Telit_Skips_Registers(mode))) return Setup_Rows[j].state;
    return Telit_Receive;
}

// Register 461 + k of the identity, k = 0..7: manufacturer low and high byte, the four
// address bytes least significant first, version, device type.
int64_t Identity_Register_Value(const TKeyTarget &t, int32_t k) {
    switch (k) {
        case 0: return t.Manufacturer & 0xFF;
        case 1: return t.Manufacturer >> 8;
        case 2:
        case 3:
        case 4:
        case 5: return (t.Address >> (8 * (k - 2))) & 0xFF;
        case 6: return t.Version;
        default: return t.DeviceType;
    }
}

}  // namespace

// The signal strength from the byte the module appends to each telegram.
int8_t TTelitDialogue::RSSI(uint8_t signal) const { return static_cast<int8_t>(static_cast<uint8_t>(254 - signal)); }

bool TTelitDialogue::Step(TRadioExchange &x, int32_t state) {
    if (state == Telit_Receive) return true;  // reception: telegrams are decoded on the receive thread
    return Setup_Step(x, state) || Key_Step(x, state);
}

bool TTelitDialogue::Setup_Step(TRadioExchange &x, int32_t state) {
    for (size_t i = 0; i < Setup_Rows.size(); ++i) {
        const TSetupRow &row = Setup_Rows[i];
        if (state == row.state) {
            x.Send_Text(row.text(x), TimeOut_Normal, row.state + 1);
            return true;
        }
        if (state == row.state + 1) {
            const int32_t next = Next_Setup_State(x.Mode(), i);
            // "ATO\r" answered: the module forwards telegrams from now on.
            if (x.Advance(x.Wait_For(Ok_Text), next) && next == Telit_Receive) x.Set_Receiving(true);
            return true;
        }
    }
    return false;
}

// "+++", the identity, the key bytes, "ATS460=5\r"; then "ATO\r" of the set-up resumes.
bool TTelitDialogue::Key_Step(TRadioExchange &x, int32_t state) {
    switch (state) {
        case Telit_Key:
            x.Set_Receiving(false);
            x.Send_Text("+++", TimeOut_Normal, Telit_Key_Wait);
            return true;
        case Telit_Key_Wait: x.Advance(x.Wait_For(Ok_Text), Telit_Key_Identity); return true;
        case Telit_Key_Enable: x.Send_Text(Register(460, 5), TimeOut_Normal, Telit_Key_Enable_Wait); return true;
        case Telit_Key_Enable_Wait:
            if (x.Advance(x.Wait_For(Ok_Text), Telit_Resume)) Index_Key_Send = 0;
            return true;
        default: return Identity_Step(x, state) || Key_Byte_Step(x, state);
    }
}

// Registers 461 to 468: sent at Telit_Key_Identity + 2k, answered at the next number.
bool TTelitDialogue::Identity_Step(TRadioExchange &x, int32_t state) {
    if (state < Telit_Key_Identity || state > Telit_Key_Identity_Last_Wait) return false;
    const int32_t k = (state - Telit_Key_Identity) / 2;
    if ((state - Telit_Key_Identity) % 2 == 0) {
        TKeyTarget t;
        if (!x.Key_Target(t)) {
            x.Fail();
            return true;
        }
        x.Send_Text(Register(461 + k, Identity_Register_Value(t, k)), TimeOut_Normal, state + 1);
    } else if (state == Telit_Key_Identity_Last_Wait) {
        if (x.Advance(x.Wait_For(Ok_Text), Telit_Key_Byte)) Index_Key_Send = 0;
    } else {
        x.Advance(x.Wait_For(Ok_Text), state + 1);
    }
    return true;
}

// Registers 470 to 485, one key byte each.
bool TTelitDialogue::Key_Byte_Step(TRadioExchange &x, int32_t state) {
    if (state == Telit_Key_Byte) {
        if (Index_Key_Send < 0 || Index_Key_Send > 15) {
            x.Fail();
            return true;
        }
        const std::string text = Register(470 + Index_Key_Send, x.Wireless_Key()[Index_Key_Send]);
        // The value after "=" is a key byte: the trace shows the register, not the byte.
        const size_t value = text.find('=') + 1;
        x.Mask_Next_Send({value, text.size() - 1 - value});
        x.Send_Text(text, TimeOut_Normal, Telit_Key_Byte_Wait);
        return true;
    }
    if (state == Telit_Key_Byte_Wait) {
        // The next state depends on the raised count, so judge first and route after.
        const TVerdict v = x.Wait_For(Ok_Text);
        if (v == TVerdict::Passed) {
            ++Index_Key_Send;
            x.Go_To(Index_Key_Send == 16 ? Telit_Key_Enable : Telit_Key_Byte);
        } else if (v == TVerdict::Failed) {
            x.Fail();
        }
        return true;
    }
    return false;
}

}  // namespace korvex::wireless
