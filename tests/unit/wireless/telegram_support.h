// Telegrams for the decoder tests: hex, the datagram each module make hands on, the corpus
// of real telegrams, and an engine that records its wireless callbacks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "wireless/telegram_decoder.h"
#include "wireless_rig.h"

namespace korvex::wireless_test {

inline Bytes Hex(const std::string &hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (v < 0) continue;  // blanks between bytes
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline Bytes Cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A telegram as radio tools print it (L counts the bytes after it) with the L-field set to
// its length, so that callers can build headers piece by piece.
inline Bytes With_L(Bytes telegram) {
    telegram[0] = static_cast<uint8_t>(telegram.size() - 1);
    return telegram;
}

// The datagram a Telit module hands on: the telegram, one more byte and the signal strength
// (L + 3 bytes). A Radiocrafts module counts its two bytes in L (L + 1 bytes).
inline Bytes Telit_Datagram(const Bytes &telegram, uint8_t signal = 0x50) {
    Bytes d = telegram;
    d.push_back(0x00);
    d.push_back(signal);
    return d;
}
inline Bytes RadioCrafts_Datagram(const Bytes &telegram, uint8_t signal = 0x50) {
    Bytes d = Telit_Datagram(telegram, signal);
    d[0] = static_cast<uint8_t>(d[0] + 2);
    return d;
}

// The link layer used by most tables: C 0x44, manufacturer 0x2C2D, address 12345678,
// version 0x1B, type 0x16.
inline Bytes Link_Layer() { return Hex("00 44 2D2C 78563412 1B 16"); }

struct CorpusRow {
    std::string name, ci, mode, key_hex, expected;
    Bytes telegram;
    Bytes Key() const { return key_hex == "NOKEY" ? Bytes{} : Hex(key_hex); }
};

inline std::vector<CorpusRow> Read_Corpus() {
    std::vector<CorpusRow> rows;
    std::ifstream in(std::string(KORVEX_CORPUS_DIR) + "/wireless/telegrams.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t')) cols.push_back(col);
        if (cols.size() < 5) continue;
        CorpusRow row{cols[0], cols[1], cols[2], cols[3], cols.size() > 5 ? cols[5] : std::string(), Hex(cols[4])};
        rows.push_back(row);
    }
    return rows;
}

// The callback records every index.
struct Calls {
    static inline std::vector<int32_t> indices;
    static void KORVEX_HOST_CALL Record(int32_t index) { indices.push_back(index); }
};

// A wireless scan whose type answer has chosen the module's dialogue; datagrams go in as
// the receive thread hands them on during reception (the machine as the link's telegram
// sink), so the length rule of the make, the decoder and the host's callback all run.
struct DecoderRig {
    Rig rig;
    korvex::testing::FakeEngine &fe;
    korvex::testing::TWirelessRig &e;

    explicit DecoderRig(Make module = Make::Telit, TUpdateListWirelessSlave callback = &Calls::Record)
        : rig(5, 1, false, callback), fe(rig.fe), e(rig.e) {
        Calls::indices.clear();
        rig.Gateway_Preparation(Type_Answer(module));
        EXPECT_NE(rig.w.Dialogue(), nullptr);
    }
    void Feed(const Bytes &datagram) { rig.w.Telegram(datagram.data(), datagram.size()); }
    void Feed_Telit(const Bytes &telegram, uint8_t signal = 0x50) { Feed(Telit_Datagram(telegram, signal)); }
    // The decoder's clock from now on (the regional settings stay the fake engine's).
    void Set_Now(std::function<TLocalDateTime()> now) {
        e.Set_Decoder_Inputs(TRegionalSettings{"%d/%m/%Y", "%H:%M:%S", '.'}, std::move(now));
    }
    size_t Count() const { return fe.lists.Wireless.Items.size(); }
    TSlave_wMBus &Slave(size_t i) { return *fe.lists.Wireless.Items.at(i); }
    void Give_Key(size_t i, const Bytes &key) {
        std::copy(key.begin(), key.end(), Slave(i).Key);
        Slave(i).Enable_Key = true;
    }
};

}  // namespace korvex::wireless_test
