// mbus-scan decode --wireless FILE...: radio telegrams as radio tools print them (L-field
// first, link-layer CRC blocks removed, L + 1 bytes) go through the library's own telegram
// decoder as if a Telit module had handed them on with signal strength byte 0, and the
// meter's record is printed as a table or as one JSON object per telegram.
//
// --key acts as a key handed in for the meter after its first telegram; what is printed is
// the record once the same telegram has come in again, with the library's diagnosis of it
// (decoded, or why not). The library itself decrypts CI 0x8C
// / inner 0x7A mode 5 telegrams; CI 0x7A and 0x72 mode 5 telegrams are decrypted by the
// radio module before it hands them on, so that is done here first, the module's way.
// Keys are never printed.
#include "decode_wireless.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "console.h"
#include "console_text.h"
#include "decode/diagnosis.h"
#include "wireless/telegram_decoder.h"
#include "wireless/telit_dialogue.h"
#include "frame_hex_reader.h"
#include "json_schema.h"
#include "library_host.h"
#include "renderings.h"
#include "table_layout.h"
#include "variable_output.h"
#include "wireless/aes/el_aes.h"

namespace mbus_scan {

namespace {

using Bytes = std::vector<uint8_t>;
using korvex::TSlave_wMBus;
using korvex::TVariable_MBus;

// The 32 hex digits of a key as the key list keeps them, as bytes.
void Key_Bytes(const std::string &hex, uint8_t key[16]) {
    for (size_t i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
}

// ---- the radio module's own decryption (EN 13757-4 security mode 5) ------------------------

struct ModuleBlock {
    size_t from = 0;
    size_t length = 0;
    uint8_t iv[16] = {};
};

// CI 0x7A: address of the link layer, access number b[11], configuration word b[13..14],
// block from b[15]. CI 0x72: the transport header's address in M A V T order, access number
// b[19], configuration word b[21..22], block from b[23]. Mode 5 only, whole blocks inside
// the telegram, and not when the block already starts with the 2F 2F check bytes.
std::optional<ModuleBlock> Module_Mode5_Block(const Bytes &b) {
    ModuleBlock m;
    size_t cw = 0;
    if (b.size() > 15 && b[10] == 0x7A) {
        std::copy(b.begin() + 2, b.begin() + 10, m.iv);
        std::fill(m.iv + 8, m.iv + 16, b[11]);
        cw = 13;
        m.from = 15;
    } else if (b.size() > 23 && b[10] == 0x72) {
        const uint8_t address[8] = {b[15], b[16], b[11], b[12], b[13], b[14], b[17], b[18]};
        std::copy(address, address + 8, m.iv);
        std::fill(m.iv + 8, m.iv + 16, b[19]);
        cw = 21;
        m.from = 23;
    } else {
        return std::nullopt;
    }
    if ((b[cw + 1] & 0x0F) != 5) return std::nullopt;
    m.length = 16u * (b[cw] >> 4);
    if (m.length == 0 || m.from + m.length > b.size()) return std::nullopt;
    if (b[m.from] == 0x2F && b[m.from + 1] == 0x2F) return std::nullopt;
    return m;
}

void Module_Decrypt(Bytes &telegram, const uint8_t key[16]) {
    const std::optional<ModuleBlock> m = Module_Mode5_Block(telegram);
    if (!m) return;
    const std::span<uint8_t> block(telegram.data() + m->from, m->length);
    korvex::aes::TAESReadStream source{block, 0};
    korvex::aes::TAESWriteStream destination{block, 0};
    korvex::aes::CbcDecryptStream(source, static_cast<int32_t>(m->length), key, destination, m->iv);
}

// The datagram a Telit module hands on: the telegram, one byte more and the signal strength.
Bytes Telit_Datagram(const Bytes &telegram) {
    Bytes d = telegram;
    d.push_back(0x00);
    d.push_back(0x00);
    return d;
}

// ---- output ------------------------------------------------------------------------------

struct Telegram_Source {
    std::string file;
    size_t number = 1, count = 1;  // its place among the telegrams of its file
};

// "FILE" or, for a file of several telegrams, "FILE, telegram 2".
std::string Source_Name(const Telegram_Source &source) {
    const std::string file = Terminal_Safe(source.file);
    return source.count > 1 ? file + ", telegram " + std::to_string(source.number) : file;
}

// The meter record as the rows every output shares. It did not come over the radio, so it
// has no signal strength.
Wireless_Meter_Row Meter_Row(const TSlave_wMBus &s) {
    Wireless_Meter_Row row;
    row.identification = Address_Text(static_cast<uint32_t>(s.ALA_Address));
    row.manufacturer = Latin1_To_Utf8(s.ALA_Manu_str);
    row.manufacturer_code = s.ALA_Manufacturer;
    row.version = s.ALA_Version;
    row.device_type = s.ALA_DeviceType;
    row.message_type = s.Message_Type;
    row.link_identification = Address_Text(static_cast<uint32_t>(s.LLA_Address));
    row.link_manufacturer = Latin1_To_Utf8(s.LLA_Manu_str);
    row.link_manufacturer_code = s.LLA_Manufacturer;
    row.link_version = s.LLA_Version;
    row.link_device_type = s.LLA_DeviceType;
    row.has_rssi = false;
    row.encrypted = s.Cripted;
    row.diagnosis_code = korvex::Radio_Verdict_Name(s.Diagnosis.Verdict);
    row.diagnosis_text = korvex::Radio_Diagnosis_Text(s.Diagnosis);
    row.security_mode = s.Diagnosis.Security_Mode;
    row.records = s.Diagnosis.Records;
    row.key_taken = s.Diagnosis.Key_Given;
    row.variables = Decoded_Variables(s.List_Var, true);
    return row;
}

Json Record_Json(const Telegram_Source &source, const Wireless_Meter_Row &row, bool all) {
    Json j;
    j["file"] = source.file;
    j["frame"] = source.number;
    const Json meter = Wireless_Meter_Json(row, all);
    for (auto it = meter.begin(); it != meter.end(); ++it) j[it.key()] = it.value();
    return j;
}

void Print_Record_Table(std::ostream &out, const Telegram_Source &source, const Wireless_Meter_Row &m,
                        const Table_Options &options) {
    const size_t width = options.width;
    char c_field[8];
    std::snprintf(c_field, sizeof c_field, "0x%02X", static_cast<unsigned>(m.message_type) & 0xFFu);
    const std::vector<Variable_Row> shown = Shown_Variables(m.variables, options.all);
    for (const std::string &line : Wrap_Text("== " + Source_Name(source), width)) out << line << '\n';
    Print_Field(out, "Meter", m.identification, width);
    Print_Field(out, "Manufacturer", Manufacturer_Label(m.manufacturer, m.manufacturer_code), width);
    Print_Field(out, "Version", std::to_string(m.version), width);
    Print_Field(out, "Medium", Medium_Label(m.device_type), width);
    Print_Field(out, "Sent by",
                m.link_identification + ", " + Manufacturer_Label(m.link_manufacturer, m.link_manufacturer_code) +
                    ", version " + std::to_string(m.link_version) + ", " + Medium_Label(m.link_device_type),
                width);
    Print_Field(out, "Message type", c_field, width);
    Print_Field(out, "Encrypted", m.encrypted ? "yes" : "no", width);
    Print_Field(
        out, "Diagnosis",
        m.diagnosis_text + (m.diagnosis_code == "no_key" ? "; " + Key_Option_Hint(m.identification) : std::string()),
        width);
    Print_Field(out, "Variables", std::to_string(shown.size()), width);
    Print_Variable_Table(out, m.variables, true, options);
}

// ---- one telegram ------------------------------------------------------------------------------

// The key given for the meter (by its identification, or the sender's), else one given
// without a meter; nullptr when there is none.
const std::string *Key_For(const Key_Map &keys, const TSlave_wMBus &s, std::string &meter) {
    for (const int32_t address : {s.ALA_Address, s.LLA_Address}) {
        const auto it = keys.find(Id_Text(static_cast<uint32_t>(address)));
        if (it != keys.end()) {
            meter = it->first;
            return &it->second;
        }
    }
    const auto any = keys.find("");
    return any == keys.end() ? nullptr : &any->second;
}

enum class Outcome { Decoded, Dropped, Not_Decrypted };

// What is wrong with a telegram's length, or "" when its L-field and its bytes agree. The
// L-field counts the bytes after itself; the shortest telegram the decoder takes has the
// C-field, the manufacturer, the address, the version, the device type and the CI after it.
std::string Telegram_Length_Problem(const Bytes &telegram, bool several) {
    constexpr unsigned kShortest = 10;
    const unsigned l_field = telegram[0];
    if (l_field == 0)
        return "its L-field is 0, so it announces no C-field, address or CI after it (a telegram's L-field is at "
               "least " +
               std::to_string(kShortest) + ")";
    if (telegram.size() == size_t{l_field} + 1) return {};
    const size_t after = telegram.size() - 1;
    return "its L-field " + std::to_string(l_field) + " announces " + Count_Of(l_field, "byte") +
           " after itself, but only " + Count_Of(after, "byte") + (after == 1 ? " follows" : " follow") +
           (several ? " before the end of the file" : " in the file");
}

// Decodes one telegram into a fresh list and prints its record; `used` gets the meter
// whose key was used.
Outcome Decode_One(const Telegram_Source &source, const Bytes &telegram, const WirelessDecodeOptions &options,
                   std::string &used, std::string &error) {
    korvex::TSlaveLists lists;
    korvex::TDecoder decoder;
    decoder.MBusType = korvex::mtWireless;
    const korvex::wireless::TTelitDialogue module;
    const auto decode = [&](const Bytes &datagram) {
        korvex::wireless::Decode_Wireless_Telegram(lists.Wireless, decoder, module, datagram.data(),
                                                   static_cast<int32_t>(datagram.size()));
    };

    Bytes datagram = Telit_Datagram(telegram);
    decode(datagram);
    const std::string *key_hex = nullptr;
    {
        std::lock_guard<std::mutex> lock(lists.Wireless.Lock);
        if (lists.Wireless.Items.empty()) {
            error = "too short for the address its CI announces; the library drops it";
            return Outcome::Dropped;
        }
        key_hex = Key_For(options.keys, *lists.Wireless.Items.front(), used);
    }
    if (key_hex != nullptr) {
        uint8_t key[16];
        Key_Bytes(*key_hex, key);
        // Handed in after the meter's first telegram, as the host does it during reception.
        {
            std::lock_guard<std::mutex> lock(lists.Wireless.Lock);
            TSlave_wMBus &slave = *lists.Wireless.Items.front();
            std::copy(key, key + 16, slave.Key);
            slave.Enable_Key = true;
        }
        Bytes again = telegram;
        Module_Decrypt(again, key);
        datagram = Telit_Datagram(again);
        decode(datagram);
    }
    Wireless_Meter_Row row;
    {
        std::lock_guard<std::mutex> lock(lists.Wireless.Lock);
        row = Meter_Row(*lists.Wireless.Items.front());
    }
    if (options.json) {
        std::cout << Json_Text(Record_Json(source, row, options.all), -1) << '\n';
    } else {
        Print_Record_Table(std::cout, source, row, Table_Options::For_Stdout(options.all));
    }
    if (key_hex != nullptr && row.encrypted) {
        // Why, in the library's words: a wrong key, or a telegram no key decodes here.
        error = (row.diagnosis_code == "wrong_key"
                     ? "the key given did not decrypt the telegram of meter " + row.identification
                     : "the telegram of meter " + row.identification + " was not decoded with the key given") +
                ": " + row.diagnosis_text;
        return Outcome::Not_Decrypted;
    }
    return Outcome::Decoded;
}

}  // namespace

int Run_Decode_Wireless(const WirelessDecodeOptions &options) {
    bool failed = false;
    bool first = true;
    bool any_table = false;
    std::set<std::string> keys_used;
    for (const std::string &file : options.files) {
        Bytes bytes;
        std::string error;
        if (!Read_Hex_Bytes(file, bytes, error)) {
            std::cerr << "mbus-scan decode: " << Terminal_Safe(file) << ": " << error << '\n';
            failed = true;
            continue;
        }
        const std::vector<Bytes> telegrams = Split_Radio_Telegrams(bytes);
        for (size_t i = 0; i < telegrams.size(); ++i) {
            const Telegram_Source source{file, i + 1, telegrams.size()};
            const Bytes &telegram = telegrams[i];
            const std::string wrong = Telegram_Length_Problem(telegram, telegrams.size() > 1);
            if (!wrong.empty()) {
                std::cerr << "mbus-scan decode: " << Source_Name(source) << ": not a radio telegram: " << wrong << '\n';
                failed = true;
                continue;
            }
            if (!options.json && !first) std::cout << '\n';
            std::string used;
            const Outcome outcome = Decode_One(source, telegram, options, used, error);
            if (!used.empty()) keys_used.insert(used);
            if (outcome == Outcome::Dropped) {
                std::cerr << "mbus-scan decode: " << Source_Name(source) << ": " << error << '\n';
                failed = true;
                continue;
            }
            first = false;
            any_table = true;
            if (outcome == Outcome::Not_Decrypted) {
                std::cout.flush();
                std::cerr << "mbus-scan decode: " << Source_Name(source) << ": " << error << '\n';
                failed = true;
            }
        }
    }
    if (any_table && !options.json) Print_Legend(std::cout, Table_Options::For_Stdout().width);
    std::cout.flush();
    for (const auto &[meter, key] : options.keys)
        if (!meter.empty() && keys_used.count(meter) == 0)
            std::cerr << "mbus-scan decode: no telegram of meter " << meter << " was found, so its key was not used\n";
    return failed ? kExitScanFailed : kExitOk;
}

}  // namespace mbus_scan
