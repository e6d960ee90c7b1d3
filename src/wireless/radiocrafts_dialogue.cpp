#include "wireless/radiocrafts_dialogue.h"

#include <array>
#include <vector>

#include "wireless/radio_exchange.h"

namespace korvex::wireless {

namespace {

// The module's answers: the prompt 0x3E alone, a prompt and whatever follows it, and the
// 256 bytes of its memory followed by a prompt.
constexpr uint8_t Prompt = 0x3E;
bool One_Prompt(const uint8_t *a, size_t n) { return n == 1 && a[0] == Prompt; }
bool Starts_With_Prompt(const uint8_t *a, size_t n) { return n >= 1 && a[0] == Prompt; }
bool Table_Dump(const uint8_t *a, size_t n) { return n == 257 && a[256] == Prompt; }

// How a sending state's bytes are made; false when the meter of the key is gone.
enum class TPayload {
    Byte_00,
    Byte_30,
    Byte_4D,
    Byte_FF,
    Byte_42,
    Byte_4B,
    Byte_41,
    Pair_00_40,
    Setting_List,
    Entry_Id,
    Entry_Key,
    Position
};

struct TExchange {
    int32_t state;  // sending state; the waiting state is the next number
    TPayload payload;
    int32_t timeout_ms;
    TAnswerRule awaited;  // none: optional exchange
    int32_t next;         // after the wait
};

// The fixed part of the set-up and the whole key loading; the table clearing has counters
// and is written out below.
const std::array<TExchange, 15> Exchanges = {{
    {RadioCrafts_Setup, TPayload::Byte_00, TimeOut_Normal, One_Prompt, RadioCrafts_Table_Dump},
    {RadioCrafts_Table_Dump, TPayload::Byte_30, TimeOut_Normal, Table_Dump, RadioCrafts_Memory},
    {RadioCrafts_Memory, TPayload::Byte_4D, TimeOut_Normal, One_Prompt, RadioCrafts_Setting_List},
    {RadioCrafts_Setting_List, TPayload::Setting_List, TimeOut_Setting_List, nullptr, RadioCrafts_Memory_End},
    {RadioCrafts_Memory_End, TPayload::Byte_FF, TimeOut_Normal, One_Prompt, RadioCrafts_Erase_Loop},
    {RadioCrafts_Key, TPayload::Byte_00, TimeOut_Normal, One_Prompt, 402},
    {402, TPayload::Byte_42, TimeOut_Normal, One_Prompt, 404},
    {404, TPayload::Position, TimeOut_Position, nullptr, 406},
    {406, TPayload::Entry_Id, TimeOut_Normal, Starts_With_Prompt, 408},
    {408, TPayload::Byte_4B, TimeOut_Normal, One_Prompt, 410},
    {410, TPayload::Position, TimeOut_Position, nullptr, 412},
    {412, TPayload::Entry_Key, TimeOut_Normal, Starts_With_Prompt, 414},
    {414, TPayload::Byte_41, TimeOut_Normal, One_Prompt, 416},
    {416, TPayload::Position, TimeOut_Position, nullptr, RadioCrafts_Key_Last},
    {RadioCrafts_Key_Last, TPayload::Pair_00_40, TimeOut_Normal, One_Prompt, RadioCrafts_Resume},
}};

// Eight (address, value) pairs of the module's configuration memory; only the first
// depends on the radio mode, the channel plays no part with this make.
uint8_t Mode_Setting(int32_t mode) {
    switch (mode) {
        case 5: return 0x01;
        case 11: return 0x0A;
        case 15: return 0x11;
        case 17: return 0x10;
        default: return 0x03;
    }
}

std::vector<uint8_t> Build_RadioCrafts_Setup(int32_t mode) {
    return {0x03, Mode_Setting(mode), 0x04, 0x00, 0x05, 0x01, 0x12, 0x01, 0x16, 0x17, 0x3A, 0x01, 0x3D, 0x02, 0x37,
            0x01};
}

// A table entry takes the address first, then manufacturer, version, type.
std::vector<uint8_t> Build_RadioCrafts_Entry_Id(const TKeyTarget &t) {
    return {static_cast<uint8_t>(t.Address),
            static_cast<uint8_t>(t.Address >> 8),
            static_cast<uint8_t>(t.Address >> 16),
            static_cast<uint8_t>(t.Address >> 24),
            static_cast<uint8_t>(t.Manufacturer),
            static_cast<uint8_t>(t.Manufacturer >> 8),
            t.Version,
            t.DeviceType};
}

bool Fill(const TRadioExchange &x, TPayload payload, std::vector<uint8_t> &out) {
    TKeyTarget t;
    switch (payload) {
        case TPayload::Byte_00: out = {0x00}; return true;
        case TPayload::Byte_30: out = {0x30}; return true;
        case TPayload::Byte_4D: out = {0x4D}; return true;
        case TPayload::Byte_FF: out = {0xFF}; return true;
        case TPayload::Byte_42: out = {0x42}; return true;
        case TPayload::Byte_4B: out = {0x4B}; return true;
        case TPayload::Byte_41: out = {0x41}; return true;
        case TPayload::Pair_00_40: out = {0x00, 0x40}; return true;
        case TPayload::Setting_List: out = Build_RadioCrafts_Setup(x.Mode()); return true;
        case TPayload::Entry_Id:
            if (!x.Key_Target(t)) return false;
            out = Build_RadioCrafts_Entry_Id(t);
            return true;
        case TPayload::Entry_Key:
            if (!x.Key_Target(t)) return false;
            out.assign(t.Key, t.Key + 16);
            return true;
        case TPayload::Position:
            if (!x.Key_Target(t)) return false;
            out = {static_cast<uint8_t>(t.Position)};  // the low byte of the position
            return true;
    }
    return false;
}

}  // namespace

// The signal strength from the byte the module appends to each telegram (a signed byte).
int8_t TRadioCraftsDialogue::RSSI(uint8_t signal) const {
    return static_cast<int8_t>(static_cast<int8_t>(signal) / 2 + 1);
}

bool TRadioCraftsDialogue::Assign_Key_Slot(TSlave_wMBus &slave) {
    if (slave.RadioCrafts_Ind_Tab_Decript > 0) return true;
    if (Index_RadioCrafts_Position_Used > RadioCrafts_Table_Positions) return false;
    slave.RadioCrafts_Ind_Tab_Decript = Index_RadioCrafts_Position_Used++;
    return true;
}

// One step of a tabled exchange; false when the state is not in the table.
bool TRadioCraftsDialogue::Exchange_Step(TRadioExchange &x, int32_t state) {
    for (const TExchange &row : Exchanges) {
        if (state == row.state) {
            if (row.state == RadioCrafts_Setup) Index_RadioCrafts_Position_Used = 1;
            if (row.state == RadioCrafts_Key) x.Set_Receiving(false);
            std::vector<uint8_t> bytes;
            if (!Fill(x, row.payload, bytes)) {
                x.Fail();
                return true;
            }
            // The table entry's key: sixteen bytes the trace does not show.
            if (row.payload == TPayload::Entry_Key) x.Mask_Next_Send({0, bytes.size()});
            x.Send_Request(bytes, row.timeout_ms, row.state + 1);
            return true;
        }
        if (state == row.state + 1) {
            const TVerdict v = row.awaited ? x.Wait_For(row.awaited) : x.Wait_Optional();
            // 0xFF answered: the clearing loop starts at position 0.
            if (x.Advance(v, row.next) && row.state == RadioCrafts_Memory_End) Index_RadioCrafts_Erase_Position = 0;
            return true;
        }
    }
    return false;
}

// The table clearing: positions 1 to 63, seven passes each.
bool TRadioCraftsDialogue::Erase_Step(TRadioExchange &x, int32_t state) {
    int32_t &p = Index_RadioCrafts_Erase_Position;
    switch (state) {
        case RadioCrafts_Erase_Loop:
            if (p >= 63)
                x.Go_To(RadioCrafts_Resume);
            else
                x.Send_Bytes({0x42}, TimeOut_Normal, RadioCrafts_Erase_Wait);
            return true;
        case RadioCrafts_Erase_Wait: x.Advance(x.Wait_For(One_Prompt), RadioCrafts_Erase_Next); return true;
        case RadioCrafts_Erase_Next:
            // Below 63 here (the loop state let it through): the next position.
            ++p;
            x.Go_To(RadioCrafts_Erase_Position);
            return true;
        case RadioCrafts_Erase_Position:
            x.Send_Bytes({static_cast<uint8_t>(p)}, TimeOut_Position, RadioCrafts_Erase_Position_Wait);
            return true;
        case RadioCrafts_Erase_Position_Wait: x.Advance(x.Wait_Optional(), RadioCrafts_Erase_Entry); return true;
        case RadioCrafts_Erase_Entry:
            x.Send_Request(std::vector<uint8_t>(8, 0x00), TimeOut_Normal, RadioCrafts_Erase_Entry_Wait);
            return true;
        case RadioCrafts_Erase_Entry_Wait:
            x.Advance(x.Wait_For(Starts_With_Prompt), RadioCrafts_Erase_Loop);
            return true;
        default: return false;
    }
}

bool TRadioCraftsDialogue::Step(TRadioExchange &x, int32_t state) {
    switch (state) {
        case RadioCrafts_Resume:
            // Not awaited: the module answers with telegrams from now on.
            x.Send_Bytes({0x58}, 0, RadioCrafts_Resume_Sent);
            return true;
        case RadioCrafts_Resume_Sent:
            x.Set_Receiving(true);
            x.Go_To(RadioCrafts_Receive);
            return true;
        case RadioCrafts_Receive: return true;  // reception: telegrams are decoded on the receive thread
        default: return Exchange_Step(x, state) || Erase_Step(x, state);
    }
}

}  // namespace korvex::wireless
