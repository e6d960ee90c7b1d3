// The telegram's way into its meter's record: its layout, the find-or-create by
// application-layer identity, the library's own decryption and the decode decision.
#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "link/gateway_link.h"
#include "wireless/telegram_decoder.h"
#include "wireless/aes/el_aes.h"
#include "wireless/telegram_layout.h"

namespace korvex::wireless {

namespace {

// Decrypts a CI 0x8C / inner 0x7A mode 5 block in place. A block that would run past the
// telegram's end is left as it came: the decode decision then sees no 2F 2F and marks it.
void Decrypt_In_Place(uint8_t *b, const TTelegramLayout &t, const uint8_t key[16]) {
    constexpr int32_t From = 18;
    const int32_t length = Mode5_Length(b);
    if (length == 0 || From + length - 1 > t.End) return;
    uint8_t iv[16];
    Mode5_IV(b, iv);
    try {
        aes::TAESReadStream source{std::span<const uint8_t>(b + From, static_cast<size_t>(length)), 0};
        aes::TAESWriteStream destination{std::span<uint8_t>(b + From, static_cast<size_t>(length)), 0};
        aes::CbcDecryptStream(source, length, key, destination, iv);
    } catch (const std::exception &) {
        // Cannot happen with whole blocks in memory; if it did, the block stays undecoded.
    }
}

// The record of a meter heard for the first time: both identities as this telegram gives
// them, and the make's own fields in their starting state.
std::unique_ptr<TSlave_wMBus> New_Slave(const IRadioDialogue &module, uint8_t message_type,
                                        const TTelegramLayout &t, int8_t rssi) {
    const TAddress &ala = t.Application;
    auto created = std::make_unique<TSlave_wMBus>();
    created->Message_Type = message_type;
    created->ALA_Manufacturer = ala.Manufacturer;
    created->ALA_Manu_str = Trova_Man(ala.Manufacturer);
    created->ALA_Address = ala.Address;
    created->ALA_Version = ala.Version;
    created->ALA_DeviceType = ala.DeviceType;
    created->LLA_Manufacturer = t.Link.Manufacturer;
    created->LLA_Manu_str = Trova_Man(t.Link.Manufacturer);
    created->LLA_Address = t.Link.Address;
    created->LLA_Version = t.Link.Version;
    created->LLA_DeviceType = t.Link.DeviceType;
    created->RSSI = rssi;
    module.New_Record(*created);
    return created;
}

// The record takes this telegram: its time and signal, the decode decision and, for a
// decoded block, its variables (filled again in place).
void Refresh_Slave(TSlave_wMBus &slave, const TDecoder &decoder, const uint8_t *b, const TTelegramLayout &t,
                   double date_time, int8_t rssi) {
    slave.DateTime = date_time;
    slave.RSSI = rssi;
    slave.Cripted = true;
    TRadioJudgement judgement = Judge_Telegram(b, t, slave.Enable_Key);
    if (judgement.Verdict == TRadioVerdict::Decoded) {
        const int32_t last = t.End - t.Data_Start;
        try {
            // The variables of the last telegram are filled again in place: a meter heard
            // every few seconds keeps its storage instead of remaking it.
            if (last >= 0)
                decoder.Refill_Data_Block(slave.List_Var, last, b + t.Data_Start);
            else
                slave.Cancel_Var();
            slave.Cripted = false;
            if (last >= 0 && Block_Ends_Inside_Record(b + t.Data_Start, last)) {
                judgement.Verdict = TRadioVerdict::Incomplete;
                judgement.Detail = TRadioDetail::Record_Cut;
            }
        } catch (...) {
            // A block the parser gave up on leaves the record without variables.
            slave.Cancel_Var();
            judgement.Verdict = TRadioVerdict::Incomplete;
            judgement.Detail = TRadioDetail::Record_Cut;
        }
    } else {
        slave.Cancel_Var();
    }
    TRadioDiagnosis &diagnosis = slave.Diagnosis;
    static_cast<TRadioJudgement &>(diagnosis) = judgement;
    diagnosis.Key_Given = slave.Enable_Key;
    diagnosis.Records = static_cast<int32_t>(slave.List_Var.size());
}

}  // namespace

TTelegramOutcome Decode_Wireless_Telegram(TWirelessSlaveList &list, TDecoder &decoder, const IRadioDialogue &module,
                                          const uint8_t *data, int32_t length) {
    TTelegramOutcome outcome;
    if (data == nullptr || length < 3) return outcome;
    int32_t index = -1;
    TSlave_wMBus *slave = nullptr;
    // Nothing raised here may reach the receive thread: out of memory loses this telegram
    // (a record already made is still reported), reception goes on.
    try {
        const int32_t n = std::min<int32_t>(length, static_cast<int32_t>(link::Ans_Array_Size));
        // A private copy of the telegram proper, b[0 .. n - 3], and nothing more: decryption
        // works in place without touching the caller's buffer, and a sanitizer build sees
        // any read past the telegram's end.
        std::vector<uint8_t> b(data, data + (n - 2));
        const TTelegramLayout t = Read_Layout(b.data(), n);
        if (!t.Usable) return outcome;  // no identity to file it under

        const TLocalDateTime now = decoder.Now ? decoder.Now() : TLocalDateTime{};
        const double date_time =
            Days_Since_1899(now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond);
        const uint8_t signal = data[n - 1];
        const int8_t rssi = module.RSSI(signal);
        const TAddress &ala = t.Application;

        std::lock_guard<std::mutex> lock(list.Lock);
        index = list.Find(ala.Manufacturer, ala.Address, ala.Version, ala.DeviceType);
        // A full list takes no new meter: its telegram is dropped as if never heard.
        if (index < 0 && list.Full()) {
            outcome.Dropped_Full = true;
            return outcome;
        }
        outcome.Heard = true;
        bool refresh = true;
        if (index < 0) {
            const int32_t appended = list.Append(New_Slave(module, b[1], t, rssi));
            slave = list.Items[static_cast<size_t>(appended)].get();
            index = appended;
        } else {
            slave = list.Items[static_cast<size_t>(index)].get();
            if (slave->Enable_Key && Qualifies_For_Decryption(b.data(), t)) Decrypt_In_Place(b.data(), t, slave->Key);
            refresh = !Leaves_Record_Untouched(t);
        }
        TRadioDiagnosis &diagnosis = slave->Diagnosis;
        diagnosis.Telegrams += 1;
        if (diagnosis.Telegrams == 1) diagnosis.First_Heard = date_time;
        diagnosis.Last_Heard = date_time;
        if (refresh) Refresh_Slave(*slave, decoder, b.data(), t, date_time, rssi);
    } catch (...) {
        if (slave == nullptr) return outcome;
    }
    outcome.Index = index;
    return outcome;
}

}  // namespace korvex::wireless
