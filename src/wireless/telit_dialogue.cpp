// The Telit module: its set-up by AT commands (states 100 to 134) and the loading of a
// meter's identity and key into its registers (states 200 to 221). Every exchange accepts
// only "OK\r"; numbers go out in decimal without leading zeros.
#include <array>
#include <string>

#include "wireless/wireless_dialogue.h"

namespace korvex::wireless {

namespace {

std::string Register(int32_t reg, int64_t value) {
    return "ATS" + std::to_string(reg) + "=" + std::to_string(value) + "\r";
}

struct TSetupRow {
    int32_t state;           // sending state; the waiting state is the next number
    bool skipped_in_15_17;   // registers 421, 442, 454
    std::string (*text)(const TMBusScanDecode &e);
};

const std::array<TSetupRow, 17> Setup_Rows = {{
    {100, false, [](const TMBusScanDecode &) { return std::string("+++"); }},
    {102, false, [](const TMBusScanDecode &) { return std::string("ATR\r"); }},
    {104, false, [](const TMBusScanDecode &e) { return Register(400, e.wMBusMode); }},
    {106, false, [](const TMBusScanDecode &) { return Register(401, 0); }},
    {108, false, [](const TMBusScanDecode &) { return Register(402, 191); }},
    {110, false, [](const TMBusScanDecode &e) { return Register(420, e.wMBusRadioChannel); }},
    {112, true, [](const TMBusScanDecode &) { return Register(421, 0); }},
    {114, false, [](const TMBusScanDecode &) { return Register(422, 3); }},
    {116, false, [](const TMBusScanDecode &) { return Register(430, 5); }},
    {118, false, [](const TMBusScanDecode &) { return Register(431, 5); }},
    {120, false, [](const TMBusScanDecode &) { return Register(440, 0); }},
    {122, false, [](const TMBusScanDecode &) { return Register(441, 0); }},
    {124, true, [](const TMBusScanDecode &) { return Register(442, 0); }},
    {126, false, [](const TMBusScanDecode &) { return Register(452, 0); }},
    {128, false, [](const TMBusScanDecode &) { return Register(453, 0); }},
    {130, true, [](const TMBusScanDecode &) { return Register(454, 0); }},
    {St_Telit_Resume, false, [](const TMBusScanDecode &) { return std::string("ATO\r"); }},
}};

// The sending state after row i, past the registers that the mode leaves alone.
int32_t Next_Setup_State(const TMBusScanDecode &e, size_t i) {
    for (size_t j = i + 1; j < Setup_Rows.size(); ++j)
        if (!(Setup_Rows[j].skipped_in_15_17 && Telit_Skips_Registers(e.wMBusMode))) return Setup_Rows[j].state;
    return St_Telit_Receive;
}

bool Setup_Step(TMBusScanDecode &e, int32_t state) {
    for (size_t i = 0; i < Setup_Rows.size(); ++i) {
        const TSetupRow &row = Setup_Rows[i];
        if (state == row.state) {
            Send_Text(e, row.text(e), TimeOut_Normal, row.state + 1);
            return true;
        }
        if (state == row.state + 1) {
            const int32_t next = Next_Setup_State(e, i);
            // "ATO\r" answered: the module forwards telegrams from now on.
            if (Advance(e, Wait_For(e, TAccept::Ok_Text), next) && next == St_Telit_Receive)
                e.Wireless_Receive_Message = true;
            return true;
        }
    }
    return false;
}

// Register 461 + k of the identity, k = 0..7: manufacturer low and high byte, the four
// address bytes least significant first, version, device type.
int64_t Identity_Register_Value(const TKeyTarget &t, int32_t k) {
    switch (k) {
        case 0: return t.Manufacturer & 0xFF;
        case 1: return t.Manufacturer >> 8;
        case 2: case 3: case 4: case 5: return (t.Address >> (8 * (k - 2))) & 0xFF;
        case 6: return t.Version;
        default: return t.DeviceType;
    }
}

bool Key_Step(TMBusScanDecode &e, int32_t state) {
    if (state == St_Telit_Key) {
        e.Wireless_Receive_Message = false;
        Send_Text(e, "+++", TimeOut_Normal, 201);
        return true;
    }
    if (state == 201) {
        Advance(e, Wait_For(e, TAccept::Ok_Text), 202);
        return true;
    }
    if (state >= 202 && state <= 217) {
        const int32_t k = (state - 202) / 2;
        if (state % 2 == 0) {
            TKeyTarget t;
            if (!Key_Target(e, t)) {
                Fail(e);
                return true;
            }
            Send_Text(e, Register(461 + k, Identity_Register_Value(t, k)), TimeOut_Normal, state + 1);
        } else if (Advance(e, Wait_For(e, TAccept::Ok_Text), state == 217 ? St_Telit_Key_Byte : state + 1) &&
                   state == 217) {
            e.Index_Key_Send = 0;
        }
        return true;
    }
    if (state == St_Telit_Key_Byte) {
        if (e.Index_Key_Send < 0 || e.Index_Key_Send > 15) {
            Fail(e);
            return true;
        }
        const std::string text = Register(470 + e.Index_Key_Send, e.Wireless_Key[e.Index_Key_Send]);
        // The value after "=" is a key byte: the trace shows the register, not the byte.
        const size_t value = text.find('=') + 1;
        e.Trace_Mask = {value, text.size() - 1 - value};
        Send_Text(e, text, TimeOut_Normal, 219);
        return true;
    }
    if (state == 219) {
        // The next state depends on the raised count, so judge first and route after.
        const TVerdict v = Wait_For(e, TAccept::Ok_Text);
        if (v == TVerdict::Passed) {
            ++e.Index_Key_Send;
            e.Step_Scan = e.Index_Key_Send == 16 ? St_Telit_Key_Enable : St_Telit_Key_Byte;
        } else {
            Advance(e, v, 0);
        }
        return true;
    }
    if (state == St_Telit_Key_Enable) {
        Send_Text(e, Register(460, 5), TimeOut_Normal, 221);
        return true;
    }
    if (state == 221) {
        if (Advance(e, Wait_For(e, TAccept::Ok_Text), St_Telit_Resume)) e.Index_Key_Send = 0;
        return true;
    }
    return false;
}

}  // namespace

bool Telit_Step(TMBusScanDecode &e, int32_t state) {
    if (state == St_Telit_Receive) return true;  // reception: telegrams are decoded on the receive thread
    return Setup_Step(e, state) || Key_Step(e, state);
}

}  // namespace korvex::wireless
