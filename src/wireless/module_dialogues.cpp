// What every radio module exchange shares: the Radiocrafts byte command builders, sending
// with the exchange's time-out, and judging an answer in a waiting step.
#include <algorithm>
#include <mutex>

#include "wireless/wireless_dialogue.h"

namespace korvex {

// Eight (address, value) pairs of the module's configuration memory; only the first
// depends on the radio mode, the channel plays no part with this make.
void TMBusScanDecode::Build_RadioCrafts_Setup() {
    Req_Array = {0x03, wireless::RadioCrafts_Mode_Setting(wMBusMode),
                 0x04, 0x00,
                 0x05, 0x01,
                 0x12, 0x01,
                 0x16, 0x17,
                 0x3A, 0x01,
                 0x3D, 0x02,
                 0x37, 0x01};
}

void TMBusScanDecode::Build_RadioCrafts_Empty_Entry() { Req_Array.assign(8, 0x00); }

// A Radiocrafts table entry takes the address first, then manufacturer, version, type.
bool TMBusScanDecode::Build_RadioCrafts_Entry_Id() {
    wireless::TKeyTarget t;
    if (!wireless::Key_Target(*this, t)) return false;
    Req_Array = {static_cast<uint8_t>(t.Address), static_cast<uint8_t>(t.Address >> 8),
                 static_cast<uint8_t>(t.Address >> 16), static_cast<uint8_t>(t.Address >> 24),
                 static_cast<uint8_t>(t.Manufacturer), static_cast<uint8_t>(t.Manufacturer >> 8),
                 t.Version, t.DeviceType};
    return true;
}

bool TMBusScanDecode::Build_RadioCrafts_Entry_Key() {
    std::lock_guard<std::mutex> lock(Lists.Wireless.Lock);
    const auto &items = Lists.Wireless.Items;
    if (Wireless_Key_Index < 0 || static_cast<size_t>(Wireless_Key_Index) >= items.size()) return false;
    const TSlave_wMBus &s = *items[static_cast<size_t>(Wireless_Key_Index)];
    Req_Array.assign(s.Key, s.Key + 16);
    return true;
}

}  // namespace korvex

namespace korvex::wireless {

uint8_t RadioCrafts_Mode_Setting(int32_t mode) {
    switch (mode) {
        case 5: return 0x01;
        case 11: return 0x0A;
        case 15: return 0x11;
        case 17: return 0x10;
        default: return 0x03;
    }
}

bool Key_Target(TMBusScanDecode &e, TKeyTarget &target) {
    std::lock_guard<std::mutex> lock(e.Lists.Wireless.Lock);
    const auto &items = e.Lists.Wireless.Items;
    if (e.Wireless_Key_Index < 0 || static_cast<size_t>(e.Wireless_Key_Index) >= items.size()) return false;
    const TSlave_wMBus &s = *items[static_cast<size_t>(e.Wireless_Key_Index)];
    target.Manufacturer = s.ALA_Manufacturer;
    target.Address = static_cast<uint32_t>(s.ALA_Address);
    target.Version = s.ALA_Version;
    target.DeviceType = s.ALA_DeviceType;
    target.Position = s.RadioCrafts_Ind_Tab_Decript;
    return true;
}

void Send_Text(TMBusScanDecode &e, std::string_view cmd, int32_t timeout_ms, int32_t next_state) {
    e.TimeOut_Calc = e.Add_TimeOut + timeout_ms;
    e.Step_Scan = next_state;
    e.Send_Command(std::string(cmd), e.Port_Wireless);
}

void Send_Bytes(TMBusScanDecode &e, std::initializer_list<uint8_t> bytes, int32_t timeout_ms, int32_t next_state) {
    e.Req_Array.assign(bytes.begin(), bytes.end());
    Send_Request(e, timeout_ms, next_state);
}

void Send_Request(TMBusScanDecode &e, int32_t timeout_ms, int32_t next_state) {
    e.TimeOut_Calc = e.Add_TimeOut + timeout_ms;
    e.Step_Scan = next_state;
    e.Send_Command(e.Port_Wireless);
}

namespace {

bool Accepts(const uint8_t *a, int32_t n, TAccept accept) {
    switch (accept) {
        case TAccept::Ok_Text:
            return n == static_cast<int32_t>(Ans_OK.size()) && std::equal(Ans_OK.begin(), Ans_OK.end(), a);
        case TAccept::One_Prompt: return n == 1 && a[0] == RC_Prompt;
        case TAccept::Starts_With_Prompt: return n >= 1 && a[0] == RC_Prompt;
        case TAccept::Table_Dump: return n == 257 && a[256] == RC_Prompt;
    }
    return false;
}

// Judges the stored answer, when there is one. Scan_Decode_Wireless holds the answer
// buffer's lock for the step, so a datagram arriving meanwhile cannot change these bytes.
template <class Judge>
TVerdict Judge_Answer(TMBusScanDecode &e, Judge judge) {
    bool judged = false;
    bool matched = false;
    if (e.Answer_Arrived) {
        const int32_t n = std::clamp<int32_t>(e.Ans_Len, 0, static_cast<int32_t>(Ans_Array_Size));
        judged = true;
        matched = judge(e.Ans_Array, n);
    }
    // The time-out test comes after the answer and overrides it.
    if (e.TimeOut_Elapsed()) return TVerdict::Failed;
    if (!judged) return TVerdict::Waiting;
    return matched ? TVerdict::Passed : TVerdict::Failed;
}

}  // namespace

TVerdict Wait_For(TMBusScanDecode &e, TAccept accept) {
    return Judge_Answer(e, [accept](const uint8_t *a, int32_t n) { return Accepts(a, n, accept); });
}

TVerdict Wait_For_Text(TMBusScanDecode &e, std::string_view text) {
    return Judge_Answer(e, [text](const uint8_t *a, int32_t n) {
        return n == static_cast<int32_t>(text.size()) && std::equal(text.begin(), text.end(), a);
    });
}

TVerdict Wait_For_Texts(TMBusScanDecode &e, std::initializer_list<std::string_view> texts, size_t &which) {
    return Judge_Answer(e, [&](const uint8_t *a, int32_t n) {
        which = 0;
        for (std::string_view text : texts) {
            if (n == static_cast<int32_t>(text.size()) && std::equal(text.begin(), text.end(), a)) return true;
            ++which;
        }
        return false;
    });
}

TVerdict Wait_Optional(TMBusScanDecode &e) {
    if (e.Answer_Arrived) return TVerdict::Passed;
    if (e.TimeOut_Elapsed()) return TVerdict::Passed;
    return TVerdict::Waiting;
}

void Fail(TMBusScanDecode &e) {
    e.FResult = 2;
    e.Step_Scan = St_End;
}

bool Advance(TMBusScanDecode &e, TVerdict verdict, int32_t next_state) {
    switch (verdict) {
        case TVerdict::Passed: e.Step_Scan = next_state; return true;
        case TVerdict::Failed: Fail(e); return false;
        case TVerdict::Waiting: return false;
    }
    return false;
}

}  // namespace korvex::wireless
