// Real telegrams: the decode decision for every corpus row, the mode 5 check of every key
// (AES-128-CBC to 2F 2F), and the library's own decryption of CI 0x8C / inner 0x7A.
#include <algorithm>
#include <set>

#include "telegram_support.h"
#include "wireless/aes/el_aes.h"

namespace korvex::wireless_test {
namespace {

const std::vector<CorpusRow> &Corpus() {
    static const std::vector<CorpusRow> rows = Read_Corpus();
    return rows;
}

const CorpusRow &Row(const std::string &name) {
    for (const CorpusRow &r : Corpus())
        if (r.name == name) return r;
    throw std::runtime_error("no corpus row " + name);
}

// Rows whose block the library decodes as they come: mode 0, mode 5 already decrypted,
// extended link layer with CI 0x78. The others (ciphertext, a CI 0x72 block without 2F 2F,
// CI 0x78 straight after the link layer, a manufacturer CI) are marked Cripted.
const std::set<std::string> Decoded_Rows = {
    "abbb23_ABBmeter_33221100",         "bfw240radio_bfw_00707788",
    "ei6500_Smokey1_01097274",          "hcae2_T1Short_54423117",
    "iperl_WaterWater_33225544",        "lansendw_Dooro_00010205",
    "supercom587_MyWarmWater_12345678", "sontex868_MyHeatCoster_27282728",
    "amiplus_MyElectricity1_10101010",  "apator162_W2_02035240",
    "kamheat_Kamstrup_303_78787878",    "sharky774_Heato_58496405",
    "itron_MoreWater_18000056",         "hydrocalm4_testm4_05171338",
    "hydroclimav2_HC1_93000952",        "multical21_MyTapWater_76348799",
};

TEST(WirelessCorpus, HasTheRowsTheTestsName) {
    EXPECT_EQ(Corpus().size(), 30u);
    for (const std::string &name : Decoded_Rows) EXPECT_NO_THROW(Row(name));
}

// The eight digits of "id":"…" (or "id": "…") in a row's expected reading; empty when
// there is none.
std::string Expected_Id(const std::string &expected) {
    for (const std::string field : {"\"id\":\"", "\"id\": \""}) {
        const size_t at = expected.find(field);
        if (at == std::string::npos) continue;
        const std::string id = expected.substr(at + field.size(), 8);
        const bool digits =
            id.size() == 8 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && expected.compare(at + field.size() + 8, 1, "\"") == 0) return id;
    }
    return {};
}

TEST(WirelessCorpus, EveryRowMakesOneRecordWithTheMetersIdAndTheDecision) {
    size_t ids_compared = 0;
    for (const CorpusRow &row : Corpus()) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.telegram.size(), size_t{row.telegram[0]} + 1);
        for (Make module : {Make::Telit, Make::RadioCrafts}) {
            DecoderRig rig(module);
            rig.Feed(module == Make::Telit ? Telit_Datagram(row.telegram) : RadioCrafts_Datagram(row.telegram));
            ASSERT_EQ(rig.Count(), 1u);
            const TSlave_wMBus &s = rig.Slave(0);
            const bool decoded = Decoded_Rows.count(row.name) > 0;
            EXPECT_EQ(s.Cripted, !decoded);
            EXPECT_EQ(s.List_Var.empty(), !decoded);
            // The meter's id is its application-layer address: the long transport header's
            // for CI 0x72, the link layer's for every other CI (0x78, the manufacturer CI
            // 0xA2 and the extended link layers included).
            const std::string id = Expected_Id(row.expected);
            if (!id.empty()) {
                EXPECT_EQ(static_cast<uint32_t>(s.ALA_Address), std::stoul(id, nullptr, 16));
                ++ids_compared;
            }
            EXPECT_EQ(s.ALA_Manu_str.size(), 3u);
            if (row.ci != "72") {
                EXPECT_EQ(s.ALA_Manufacturer, s.LLA_Manufacturer);
                EXPECT_EQ(s.ALA_Manu_str, s.LLA_Manu_str);
                EXPECT_EQ(s.ALA_Address, s.LLA_Address);
                EXPECT_EQ(s.ALA_Version, s.LLA_Version);
                EXPECT_EQ(s.ALA_DeviceType, s.LLA_DeviceType);
            }
        }
    }
    // Every row but the one without a reading, with both makes.
    EXPECT_EQ(ids_compared, 2 * 29u);
}

TEST(WirelessCorpus, PlainWaterMeterDecodesItsTwoRecords) {
    DecoderRig rig;
    rig.Feed_Telit(Row("iperl_WaterWater_33225544").telegram);
    const TSlave_wMBus &s = rig.Slave(0);
    EXPECT_EQ(s.ALA_Manu_str, "SEN");
    EXPECT_EQ(s.ALA_DeviceType, 0x07);
    ASSERT_EQ(s.List_Var.size(), 2u);
    EXPECT_EQ(s.List_Var[0]->VIF, 0x13);  // 123.529 m3
    EXPECT_EQ(s.List_Var[1]->VIF, 0x3B);
}

TEST(WirelessCorpus, MetersWithoutALongTransportHeaderKeepTheirOwnIdentity) {
    struct Expected {
        const char *row;
        const char *manufacturer;
        int32_t address;
        uint8_t version, type;
    };
    for (const Expected &x :
         {Expected{"qcaloric_MyElement2_90919293", "QDS", static_cast<int32_t>(0x90919293u), 0x34, 0x08},
          Expected{"izarv2_IzarWater_21242472", "SAP", 0x21242472, 0xD4, 0x01},
          Expected{"multical21_MyTapWater_76348799", "KAM", 0x76348799, 0x1B, 0x16}}) {
        SCOPED_TRACE(x.row);
        DecoderRig rig;
        rig.Feed_Telit(Row(x.row).telegram);
        ASSERT_EQ(rig.Count(), 1u);
        const TSlave_wMBus &s = rig.Slave(0);
        EXPECT_EQ(s.ALA_Manu_str, x.manufacturer);
        EXPECT_EQ(s.ALA_Address, x.address);
        EXPECT_EQ(s.ALA_Version, x.version);
        EXPECT_EQ(s.ALA_DeviceType, x.type);
    }
}

// ---- every key of the corpus decrypts its telegram to 2F 2F (and the wrong one does not) -----

struct Mode5Block {
    size_t from = 0;
    size_t length = 0;
    uint8_t iv[16] = {};
};

// Where the encrypted block of a telegram lies and its initialisation vector.
Mode5Block Block_Of(const CorpusRow &row) {
    const Bytes &b = row.telegram;
    Mode5Block m;
    auto link_iv = [&](uint8_t access) {
        std::copy(b.begin() + 2, b.begin() + 10, m.iv);
        std::fill(m.iv + 8, m.iv + 16, access);
    };
    if (row.ci == "7A") {
        link_iv(b[11]);
        m.from = 15;
        m.length = 16u * (b[13] >> 4);
    } else if (row.ci == "72") {
        const uint8_t address[8] = {b[15], b[16], b[11], b[12], b[13], b[14], b[17], b[18]};
        std::copy(address, address + 8, m.iv);
        std::fill(m.iv + 8, m.iv + 16, b[19]);
        m.from = 23;
        m.length = 16u * (b[21] >> 4);
    } else {  // 8C/7A
        link_iv(b[14]);
        m.from = 18;
        m.length = 16u * (b[16] >> 4);
    }
    return m;
}

Bytes Decrypt(const CorpusRow &row, const Bytes &key) {
    const Mode5Block m = Block_Of(row);
    aes::TAESReadStream source{std::span<const uint8_t>(row.telegram.data() + m.from, m.length), 0};
    std::vector<uint8_t> plain;
    aes::CbcDecryptStream(source, static_cast<int32_t>(m.length), key.data(), plain, m.iv);
    return plain;
}

TEST(WirelessCorpus, EveryGivenKeyDecryptsItsTelegramToTheFillerCheck) {
    size_t keys = 0;
    for (const CorpusRow &row : Corpus()) {
        if (row.key_hex == "NOKEY") continue;
        SCOPED_TRACE(row.name);
        ++keys;
        const Bytes plain = Decrypt(row, row.Key());
        ASSERT_GE(plain.size(), 16u);
        const bool wrong = row.name.find("wrongkey") != std::string::npos;
        EXPECT_EQ(plain[0] == 0x2F && plain[1] == 0x2F, !wrong);
    }
    EXPECT_EQ(keys, 11u);
}

// ---- the library's own decryption: CI 0x8C, inner CI 0x7A, mode 5 ------------------------------

const char *Ell_Row = "waterstarm_water_50496629";

TEST(LibraryDecryption, KeyOfAKnownMeterDecryptsTheNextTelegram) {
    for (Make module : {Make::Telit, Make::RadioCrafts}) {
        DecoderRig rig(module);
        const CorpusRow &row = Row(Ell_Row);
        const Bytes datagram =
            module == Make::Telit ? Telit_Datagram(row.telegram) : RadioCrafts_Datagram(row.telegram);
        rig.Feed(datagram);
        ASSERT_TRUE(rig.Slave(0).Cripted);
        rig.Give_Key(0, row.Key());
        rig.Feed(datagram);
        const TSlave_wMBus &s = rig.Slave(0);
        EXPECT_FALSE(s.Cripted);
        ASSERT_GT(s.List_Var.size(), 2u);
        EXPECT_FALSE(s.List_Var[0]->Real_Wireless_Var);  // the 2F 2F check bytes
        EXPECT_FALSE(s.List_Var[1]->Real_Wireless_Var);
        EXPECT_TRUE(s.List_Var[2]->Real_Wireless_Var);
        EXPECT_EQ(s.ALA_Address, 0x50496629);
    }
}

TEST(LibraryDecryption, DecryptsExactlyTheAnnouncedBlocks) {
    // Telling the decoder that only the first block is encrypted leaves the rest as it came:
    // the block then decodes differently from the fully decrypted one, or not at all.
    const CorpusRow &row = Row(Ell_Row);
    DecoderRig full;
    full.Feed_Telit(row.telegram);
    full.Give_Key(0, row.Key());
    full.Feed_Telit(row.telegram);
    ASSERT_FALSE(full.Slave(0).Cripted);
    Bytes one_block = row.telegram;
    one_block[16] = static_cast<uint8_t>(0x10 | (one_block[16] & 0x0F));
    DecoderRig part;
    part.Feed_Telit(one_block);
    part.Give_Key(0, row.Key());
    part.Feed_Telit(one_block);
    const TSlave_wMBus &s = part.Slave(0);
    ASSERT_FALSE(s.Cripted);  // the first block alone still starts with 2F 2F
    bool differs = s.List_Var.size() != full.Slave(0).List_Var.size();
    for (size_t i = 0; !differs && i < s.List_Var.size(); ++i)
        differs = s.List_Var[i]->totdati != full.Slave(0).List_Var[i]->totdati ||
                  s.List_Var[i]->DIF != full.Slave(0).List_Var[i]->DIF;
    EXPECT_TRUE(differs);
}

TEST(LibraryDecryption, WrongKeyStaysCriptedWithoutVariables) {
    const CorpusRow &row = Row(Ell_Row);
    DecoderRig rig;
    rig.Feed_Telit(row.telegram);
    Bytes key = row.Key();
    key[7] ^= 0x01;
    rig.Give_Key(0, key);
    rig.Feed_Telit(row.telegram);
    EXPECT_TRUE(rig.Slave(0).Cripted);
    EXPECT_TRUE(rig.Slave(0).List_Var.empty());
    EXPECT_EQ(Calls::indices, (std::vector<int32_t>{0, 0}));
}

TEST(LibraryDecryption, ModeSevenIsDecryptedWithTheModeFiveVectorButNotDecoded) {
    // Bits 0x01 and 0x04 are set, so the block is decrypted (the vector does not depend on
    // the configuration word and gives 2F 2F), yet only mode 5 is decoded.
    const CorpusRow &row = Row(Ell_Row);
    Bytes mode7 = row.telegram;
    mode7[17] = static_cast<uint8_t>((mode7[17] & 0xF0) | 0x07);
    DecoderRig rig;
    rig.Feed_Telit(mode7);
    rig.Give_Key(0, row.Key());
    rig.Feed_Telit(mode7);
    EXPECT_TRUE(rig.Slave(0).Cripted);
    EXPECT_TRUE(rig.Slave(0).List_Var.empty());
    EXPECT_EQ(Calls::indices, (std::vector<int32_t>{0, 0}));
}

TEST(LibraryDecryption, NotDecryptedWithoutAKeyOrOnTheFirstTelegram) {
    const CorpusRow &row = Row(Ell_Row);
    DecoderRig rig;
    rig.Feed_Telit(row.telegram);
    rig.Feed_Telit(row.telegram);
    EXPECT_TRUE(rig.Slave(0).Cripted);
}

TEST(LibraryDecryption, BlockRunningPastTheTelegramIsLeftCripted) {
    const CorpusRow &row = Row(Ell_Row);
    Bytes cut(row.telegram.begin(), row.telegram.end() - 1);
    cut[0] = static_cast<uint8_t>(cut.size() - 1);
    DecoderRig rig;
    rig.Feed_Telit(cut);
    rig.Give_Key(0, row.Key());
    rig.Feed_Telit(cut);
    EXPECT_TRUE(rig.Slave(0).Cripted);
    EXPECT_TRUE(rig.Slave(0).List_Var.empty());
}

TEST(LibraryDecryption, AlreadyDecryptedTelegramIsNotDecryptedAgain) {
    const CorpusRow &row = Row("hydroclimav2_HC1_93000952");
    DecoderRig rig;
    rig.Feed_Telit(row.telegram);
    const size_t variables = rig.Slave(0).List_Var.size();
    ASSERT_GT(variables, 2u);
    rig.Give_Key(0, Hex("000102030405060708090A0B0C0D0E0F"));
    rig.Feed_Telit(row.telegram);
    EXPECT_FALSE(rig.Slave(0).Cripted);
    EXPECT_EQ(rig.Slave(0).List_Var.size(), variables);
}

TEST(LibraryDecryption, Ci7AIsLeftToTheModule) {
    const CorpusRow &row = Row("kaden_KadenD10_23800604");
    DecoderRig rig;
    rig.Feed_Telit(row.telegram);
    rig.Give_Key(0, row.Key());
    rig.Feed_Telit(row.telegram);
    EXPECT_TRUE(rig.Slave(0).Cripted);
}

}  // namespace
}  // namespace korvex::wireless_test
