// mbus-scan decode --wireless FILE...: radio telegrams as radio tools print them (L-field
// first, link-layer CRC blocks removed, L + 1 bytes) go through the library's own telegram
// decoder as if a Telit module had handed them on with signal strength byte 0, and the
// meter's record is printed as a table or as one JSON object per telegram.
//
// --key acts as a key handed in for the meter after its first telegram; what is printed is
// the record once the same telegram has come in again. The library itself decrypts CI 0x8C
// / inner 0x7A mode 5 telegrams; CI 0x7A and 0x72 mode 5 telegrams are decrypted by the
// radio module before it hands them on, so that is done here first, the module's way.
// Keys are never printed.
#include "decode_wireless.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console_text.h"
#include "wireless/telegram_decoder.h"
#include "wireless/telit_dialogue.h"
#include "frame_hex_reader.h"
#include "variable_output.h"
#include "wireless/aes/el_aes.h"

namespace mbus_scan {

namespace {

using Bytes = std::vector<uint8_t>;
using korvex::TSlave_wMBus;
using korvex::TVariable_MBus;

bool Parse_Key(const std::string &hex, uint8_t key[16]) {
    if (hex.size() != 32) return false;
    for (size_t i = 0; i < 32; ++i) {
        const char c = hex[i];
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (v < 0) return false;
        if (i % 2 == 0) {
            key[i / 2] = static_cast<uint8_t>(v << 4);
        } else {
            key[i / 2] = static_cast<uint8_t>(key[i / 2] | v);
        }
    }
    return true;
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

std::string Hex8(int32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(value));
    return text;
}

// The variable keys of the wired decode command's JSON, plus Real.
nlohmann::ordered_json Radio_Variable_Json(const TVariable_MBus &var) {
    nlohmann::ordered_json v = Variable_Json(var);
    v["Real"] = var.Real_Wireless_Var;
    return v;
}

nlohmann::ordered_json Record_Json(const std::string &file, const TSlave_wMBus &s) {
    nlohmann::ordered_json r;
    r["file"] = file;
    r["Message_Type"] = s.Message_Type;
    r["LLA_Manufacturer"] = s.LLA_Manufacturer;
    r["LLA_Manu_str"] = Latin1_To_Utf8(s.LLA_Manu_str);
    r["LLA_Address"] = Hex8(s.LLA_Address);
    r["LLA_Version"] = s.LLA_Version;
    r["LLA_DeviceType"] = s.LLA_DeviceType;
    r["ALA_Manufacturer"] = s.ALA_Manufacturer;
    r["ALA_Manu_str"] = Latin1_To_Utf8(s.ALA_Manu_str);
    r["ALA_Address"] = Hex8(s.ALA_Address);
    r["ALA_Version"] = s.ALA_Version;
    r["ALA_DeviceType"] = s.ALA_DeviceType;
    r["RSSI"] = s.RSSI;
    r["Cripted"] = s.Cripted;
    nlohmann::ordered_json variables = nlohmann::ordered_json::array();
    for (const auto &var : s.List_Var) variables.push_back(Radio_Variable_Json(*var));
    r["Variables"] = std::move(variables);
    return r;
}

void Print_Record_Table(std::ostream &out, const std::string &file, const TSlave_wMBus &s) {
    auto line = [&](const char *name, const std::string &value) {
        std::string label = name;
        label.resize(18, ' ');
        out << label << value << '\n';
    };
    out << "== " << file << '\n';
    line("Message_Type", std::to_string(s.Message_Type));
    line("LLA_Manufacturer", std::to_string(s.LLA_Manufacturer));
    line("LLA_Manu_str", Latin1_To_Utf8(s.LLA_Manu_str));
    line("LLA_Address", Hex8(s.LLA_Address));
    line("LLA_Version", std::to_string(s.LLA_Version));
    line("LLA_DeviceType", std::to_string(s.LLA_DeviceType));
    line("ALA_Manufacturer", std::to_string(s.ALA_Manufacturer));
    line("ALA_Manu_str", Latin1_To_Utf8(s.ALA_Manu_str));
    line("ALA_Address", Hex8(s.ALA_Address));
    line("ALA_Version", std::to_string(s.ALA_Version));
    line("ALA_DeviceType", std::to_string(s.ALA_DeviceType));
    line("RSSI", std::to_string(s.RSSI));
    line("Cripted", s.Cripted ? "yes" : "no");
    line("Variables", std::to_string(s.List_Var.size()));
    if (s.List_Var.empty()) return;

    // The wired table's columns, plus Real.
    std::vector<std::string> heads = Variable_Heads();
    heads.push_back("Real");
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < s.List_Var.size(); ++i) {
        const TVariable_MBus &v = *s.List_Var[i];
        rows.push_back(Variable_Row(i + 1, v));
        rows.back().push_back(v.Real_Wireless_Var ? "yes" : "no");
    }
    Print_Columns(out, heads, rows);
}

// ---- one telegram ------------------------------------------------------------------------------

// Decodes one telegram into a fresh list and prints its record. False, with the reason,
// when the library drops the telegram.
bool Decode_One(const std::string &file, const Bytes &telegram, const uint8_t *key, bool json, std::string &error) {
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
    {
        std::lock_guard<std::mutex> lock(lists.Wireless.Lock);
        if (lists.Wireless.Items.empty()) {
            error = "too short for the address its CI announces; the library drops it";
            return false;
        }
    }
    if (key != nullptr) {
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
    std::lock_guard<std::mutex> lock(lists.Wireless.Lock);
    const TSlave_wMBus &slave = *lists.Wireless.Items.front();
    if (json) {
        std::cout << Record_Json(file, slave).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
    } else {
        Print_Record_Table(std::cout, file, slave);
    }
    return true;
}

}  // namespace

int Run_Decode_Wireless(const WirelessDecodeOptions &options) {
    uint8_t key[16] = {};
    const bool with_key = !options.key_hex.empty();
    if (with_key && !Parse_Key(options.key_hex, key)) {
        std::cerr << "mbus-scan decode: --key takes 32 hexadecimal digits\n";
        return 2;
    }
    bool failed = false;
    bool first = true;
    for (const std::string &file : options.files) {
        Bytes telegram;
        std::string error;
        if (!Read_Hex_Frame(file, telegram, error)) {
            std::cerr << "mbus-scan decode: " << file << ": " << error << '\n';
            failed = true;
            continue;
        }
        if (telegram.empty() || telegram.size() != size_t{telegram[0]} + 1) {
            std::cerr << "mbus-scan decode: " << file << ": not a radio telegram: the L-field "
                      << (telegram.empty() ? 0 : telegram[0]) << " asks for " << (telegram.empty() ? 1 : telegram[0] + 1)
                      << " bytes, the file holds " << telegram.size() << '\n';
            failed = true;
            continue;
        }
        if (!options.json && !first) std::cout << '\n';
        if (!Decode_One(file, telegram, with_key ? key : nullptr, options.json, error)) {
            std::cerr << "mbus-scan decode: " << file << ": " << error << '\n';
            failed = true;
            continue;
        }
        first = false;
    }
    std::cout.flush();
    return failed ? 1 : 0;
}

}  // namespace mbus_scan
