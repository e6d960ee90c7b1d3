// The Radiocrafts module: its set-up by single-byte commands with the clearing of its key
// table (states 300 to 320), and the loading of one meter's table entry (states 400 to 419).
// A prompt is the byte 0x3E; after a bare position byte the module need not answer.
#include <array>
#include <optional>

#include "wireless/wireless_dialogue.h"

namespace korvex::wireless {

namespace {

// How a sending state fills Req_Array; false when the meter of the key is gone.
enum class TPayload { Byte_00, Byte_30, Byte_4D, Byte_FF, Byte_42, Byte_4B, Byte_41, Pair_00_40,
                      Setting_List, Entry_Id, Entry_Key, Position };

struct TExchange {
    int32_t state;       // sending state; the waiting state is the next number
    TPayload payload;
    int32_t timeout_ms;
    std::optional<TAccept> accept;  // none: optional exchange
    int32_t next;        // after the wait
};

// The fixed part of the set-up and the whole key loading; the table clearing (310 to 317)
// has counters and is written out below.
const std::array<TExchange, 14> Exchanges = {{
    {300, TPayload::Byte_00, TimeOut_Normal, TAccept::One_Prompt, 302},
    {302, TPayload::Byte_30, TimeOut_Normal, TAccept::Table_Dump, 304},
    {304, TPayload::Byte_4D, TimeOut_Normal, TAccept::One_Prompt, 306},
    {306, TPayload::Setting_List, TimeOut_Setting_List, std::nullopt, 308},
    {308, TPayload::Byte_FF, TimeOut_Normal, TAccept::One_Prompt, St_RC_Erase_Loop},
    {400, TPayload::Byte_00, TimeOut_Normal, TAccept::One_Prompt, 402},
    {402, TPayload::Byte_42, TimeOut_Normal, TAccept::One_Prompt, 404},
    {404, TPayload::Position, TimeOut_Position, std::nullopt, 406},
    {406, TPayload::Entry_Id, TimeOut_Normal, TAccept::Starts_With_Prompt, 408},
    {408, TPayload::Byte_4B, TimeOut_Normal, TAccept::One_Prompt, 410},
    {410, TPayload::Position, TimeOut_Position, std::nullopt, 412},
    {412, TPayload::Entry_Key, TimeOut_Normal, TAccept::Starts_With_Prompt, 414},
    {414, TPayload::Byte_41, TimeOut_Normal, TAccept::One_Prompt, 416},
    {416, TPayload::Position, TimeOut_Position, std::nullopt, 418},
}};
const TExchange Last_Key_Exchange = {418, TPayload::Pair_00_40, TimeOut_Normal, TAccept::One_Prompt, St_RC_Resume};

bool Fill(TMBusScanDecode &e, TPayload payload) {
    switch (payload) {
        case TPayload::Byte_00: e.Req_Array = {0x00}; return true;
        case TPayload::Byte_30: e.Req_Array = {0x30}; return true;
        case TPayload::Byte_4D: e.Req_Array = {0x4D}; return true;
        case TPayload::Byte_FF: e.Req_Array = {0xFF}; return true;
        case TPayload::Byte_42: e.Req_Array = {0x42}; return true;
        case TPayload::Byte_4B: e.Req_Array = {0x4B}; return true;
        case TPayload::Byte_41: e.Req_Array = {0x41}; return true;
        case TPayload::Pair_00_40: e.Req_Array = {0x00, 0x40}; return true;
        case TPayload::Setting_List: e.Build_RadioCrafts_Setup(); return true;
        case TPayload::Entry_Id: return e.Build_RadioCrafts_Entry_Id();
        case TPayload::Entry_Key: return e.Build_RadioCrafts_Entry_Key();
        case TPayload::Position: {
            TKeyTarget t;
            if (!Key_Target(e, t)) return false;
            e.Req_Array = {static_cast<uint8_t>(t.Position)};  // the low byte of the position
            return true;
        }
    }
    return false;
}

// One step of a tabled exchange; false when the state is not in the tables.
bool Exchange_Step(TMBusScanDecode &e, int32_t state) {
    auto run = [&](const TExchange &x) {
        if (state == x.state) {
            if (x.state == St_RC_Setup) e.Index_RadioCrafts_Position_Used = 1;
            if (x.state == St_RC_Key) e.Wireless_Receive_Message = false;
            if (!Fill(e, x.payload)) {
                Fail(e);
                return;
            }
            // The table entry's key: sixteen bytes the trace does not show.
            if (x.payload == TPayload::Entry_Key) e.Trace_Mask = {0, e.Req_Array.size()};
            Send_Request(e, x.timeout_ms, x.state + 1);
            return;
        }
        const TVerdict v = x.accept ? Wait_For(e, *x.accept) : Wait_Optional(e);
        // 0xFF answered: the clearing loop starts at position 0.
        if (Advance(e, v, x.next) && x.state == 308) e.Index_RadioCrafts_Erase_Position = 0;
    };
    for (const TExchange &x : Exchanges) {
        if (state == x.state || state == x.state + 1) {
            run(x);
            return true;
        }
    }
    if (state == Last_Key_Exchange.state || state == Last_Key_Exchange.state + 1) {
        run(Last_Key_Exchange);
        return true;
    }
    return false;
}

// The table clearing: positions 1 to 63, seven passes each.
bool Erase_Step(TMBusScanDecode &e, int32_t state) {
    int32_t &p = e.Index_RadioCrafts_Erase_Position;
    switch (state) {
        case St_RC_Erase_Loop:
            if (p >= 63) {
                e.Step_Scan = St_RC_Resume;
            } else {
                Send_Bytes(e, {0x42}, TimeOut_Normal, 311);
            }
            return true;
        case 311: Advance(e, Wait_For(e, TAccept::One_Prompt), 313); return true;
        case 313:
            if (p >= 64) {
                e.Step_Scan = St_RC_Resume;
            } else {
                ++p;
                e.Step_Scan = 314;
            }
            return true;
        case 314: Send_Bytes(e, {static_cast<uint8_t>(p)}, TimeOut_Position, 315); return true;
        case 315: Advance(e, Wait_Optional(e), 316); return true;
        case 316:
            e.Build_RadioCrafts_Empty_Entry();
            Send_Request(e, TimeOut_Normal, 317);
            return true;
        case 317: Advance(e, Wait_For(e, TAccept::Starts_With_Prompt), St_RC_Erase_Loop); return true;
        default: return false;
    }
}

}  // namespace

bool RadioCrafts_Step(TMBusScanDecode &e, int32_t state) {
    switch (state) {
        case St_RC_Resume:
            // Not awaited: the module answers with telegrams from now on.
            Send_Bytes(e, {0x58}, 0, 319);
            return true;
        case 319:
            e.Wireless_Receive_Message = true;
            e.Step_Scan = St_RC_Receive;
            return true;
        case St_RC_Receive: return true;  // reception: telegrams are decoded on the receive thread
        default: return Exchange_Step(e, state) || Erase_Step(e, state);
    }
}

}  // namespace korvex::wireless
