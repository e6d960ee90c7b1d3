// The telegram decoder: addresses and data block by CI layout, the decode decision, RSSI,
// find-or-create with refresh, and short telegrams that must never be read past their end.
#include <thread>

#include "telegram_support.h"
#include "wireless_rig.h"
#include "wireless/telegram_layout.h"

namespace korvex::wireless_test {
namespace {

// These four values are the identity in the link layer. The manufacturer code packs three letters
// into five bits each, counted from A = 1: K, A and M give 11 * 1024 + 1 * 32 + 13 = 0x2C2D.
constexpr uint16_t Link_Manufacturer = 0x2C2D;
constexpr int32_t Link_Address = 0x12345678;
constexpr uint8_t Link_Version = 0x1B;
constexpr uint8_t Link_Type = 0x16;

struct Identity {
    uint16_t manufacturer;
    int32_t address;
    uint8_t version;
    uint8_t type;
};
constexpr Identity Link_Id = {Link_Manufacturer, Link_Address, Link_Version, Link_Type};
// The identity in the long header of the cases, where numbers stand low byte first: 21 43 65 87 is
// read as 0x87654321 and 01 02 as 0x0201. The address does not fit a positive int32_t, and the
// cast is needed because braces refuse a narrowing conversion.
constexpr Identity Long_Header_Id = {0x0201, static_cast<int32_t>(0x87654321u), 0x33, 0x07};

struct LayoutCase {
    const char *name;
    // The link layer takes offsets 0 to 9, so the CI stands at 10. In 7A 01 00 0085 2F2F 0413...
    // the mode is the low nibble of the byte at 14: 0x85 gives 5. The block starts at 15 with the
    // two filler bytes that mode 5 must show to be taken as plain.
    const char *after_link;  // from the CI on
    // The identity expected in the ALA fields. It differs from the link layer's only for a CI of
    // 0x72 directly after the link layer, not for a 0x72 inside 8C or 8D.
    Identity identity;
    // True whenever the block could not be read as plain data. That covers ciphertext, but also an
    // unknown CI and a header that is cut short.
    bool cripted;
    size_t variables;  // 2F 2F gives two filler entries before the record
};

// One volume record (04 13, 4-byte integer) as the data block, after the headers.
const LayoutCase Layout_Cases[] = {
    {"Ci7AMode0DecodesFrom15", "7A 01 00 0000 041389E20100", Link_Id, false, 1},
    {"Ci7AMode5WithFillerDecodes", "7A 01 00 0005 2F2F 041389E20100", Link_Id, false, 3},
    {"Ci7AModeNibbleIgnoresTheHighBits", "7A 01 00 0085 2F2F 041389E20100", Link_Id, false, 3},
    {"Ci7AMode5CiphertextIsCripted", "7A 01 00 1005 A1B2C3D4E5F60718293A4B5C6D7E8F90", Link_Id, true, 0},
    {"Ci7AMode7WithFillerIsCripted", "7A 01 00 0007 2F2F 041389E20100", Link_Id, true, 0},
    {"Ci7AEmptyBlockDecodesToNothing", "7A 01 00 0000", Link_Id, false, 0},
    {"Ci72TakesTheTransportHeaderAddress", "72 21436587 0102 33 07 01 00 0000 2F2F 041389E20100", Long_Header_Id, false,
     3},
    {"Ci72WithoutFillerIsCripted", "72 21436587 0102 33 07 01 00 0000 041389E20100", Long_Header_Id, true, 0},
    {"Ci72IgnoresTheConfigurationWord", "72 21436587 0102 33 07 01 00 0007 2F2F 041389E20100", Long_Header_Id, false,
     3},
    {"Ci8CInner78AlwaysDecodesFrom14", "8C 20 01 78 041389E20100", Link_Id, false, 1},
    {"Ci8CInner7AMode0DecodesFrom18", "8C 20 01 7A 05 00 0000 041389E20100", Link_Id, false, 1},
    {"Ci8CInner7AMode5WithFillerDecodes", "8C 20 01 7A 05 00 0025 2F2F 041389E20100", Link_Id, false, 3},
    {"Ci8CInner72KeepsTheLinkAddress", "8C 20 01 72 21436587 0102 33 07 05 00 0000 041389E20100", Link_Id, false, 1},
    {"Ci8CInner72Mode5WithFillerDecodesFrom26", "8C 20 01 72 21436587 0102 33 07 05 00 0005 2F2F 041389E20100", Link_Id,
     false, 3},
    {"Ci8CUnknownInnerIsCripted", "8C 20 01 00 041389E20100", Link_Id, true, 0},
    {"Ci8DInner78DecodesFrom20", "8D 20 01 11223344 5566 78 041389E20100", Link_Id, false, 1},
    {"Ci8DInner7AMode0DecodesFrom24", "8D 20 01 11223344 5566 7A 05 00 0000 041389E20100", Link_Id, false, 1},
    {"Ci8DInner7AMode5CiphertextIsCripted", "8D 20 01 11223344 5566 7A 05 00 1005 A1B2C3D4E5F60718293A4B5C6D7E8F90",
     Link_Id, true, 0},
    {"Ci8DInner72Mode0DecodesFrom32", "8D 20 01 11223344 5566 72 21436587 0102 33 07 05 00 0000 041389E20100", Link_Id,
     false, 1},
    {"Ci8DInner72Mode5WithFillerDecodes", "8D 20 01 11223344 5566 72 21436587 0102 33 07 05 00 0005 2F2F 041389E20100",
     Link_Id, false, 3},
    {"Ci8DUnknownInnerIsCripted", "8D 20 01 11223344 5566 00 041389E20100", Link_Id, true, 0},
    // Only CI 0x72 names the meter after the CI; for these the bytes there are data records,
    // extended link-layer fields or the maker's payload, and the link layer is the identity.
    {"Ci78AfterLinkLayerKeepsTheLinkAddressAndIsCripted", "78 21436587 0102 33 07 041389E20100", Link_Id, true, 0},
    {"Ci8EKeepsTheLinkAddressAndIsCripted", "8E 21436587 0102 33 07 2F2F 041389E20100", Link_Id, true, 0},
    {"Ci8FKeepsTheLinkAddressAndIsCripted",
     "8F 21436587 0102 33 07 00000000 0000000000000000 7A 01 00 0000 041389E20100", Link_Id, true, 0},
    {"ManufacturerCiKeepsTheLinkAddressAndIsCripted", "A2 21436587 0102 33 07 041389E20100", Link_Id, true, 0},
    // Headers cut short: the record is made and marked, nothing past the end is decoded.
    {"Ci7AHeaderCutShortIsCripted", "7A 01", Link_Id, true, 0},
    {"Ci7AFillerCheckNeedsBothBytes", "7A 01 00 0005 2F", Link_Id, true, 0},
    {"Ci8DInnerCiCutOffIsCripted", "8D 20 01 1122", Link_Id, true, 0},
    {"Ci72HeaderCutAfterTheAddressIsCripted", "72 21436587 0102 33 07 01", Long_Header_Id, true, 0},
    {"Ci78RightAfterTheCiIsCripted", "78", Link_Id, true, 0},
    {"Ci8ECutShortIsCripted", "8E 2143", Link_Id, true, 0},
};

class TelegramLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TelegramLayout, IdentityDecisionAndVariables) {
    const LayoutCase &c = GetParam();
    // Each layout runs for both makes, because they deliver the same telegram in different framing
    // and the decoded record must not depend on it.
    for (Make module : {Make::Telit, Make::RadioCrafts}) {
        DecoderRig rig(module);
        const Bytes telegram = With_L(Cat(Link_Layer(), Hex(c.after_link)));
        rig.Feed(module == Make::Telit ? Telit_Datagram(telegram) : RadioCrafts_Datagram(telegram));
        ASSERT_EQ(rig.Count(), 1u);
        const TSlave_wMBus &s = rig.Slave(0);
        EXPECT_EQ(s.ALA_Manufacturer, c.identity.manufacturer);
        EXPECT_EQ(s.ALA_Address, c.identity.address);
        EXPECT_EQ(s.ALA_Version, c.identity.version);
        EXPECT_EQ(s.ALA_DeviceType, c.identity.type);
        // The LLA fields hold the link layer's values in every case, also when the ALA fields come
        // from the long header.
        EXPECT_EQ(s.LLA_Manufacturer, Link_Manufacturer);
        EXPECT_EQ(s.LLA_Address, Link_Address);
        EXPECT_EQ(s.LLA_Version, Link_Version);
        EXPECT_EQ(s.LLA_DeviceType, Link_Type);
        EXPECT_EQ(s.LLA_Manu_str, "KAM");
        EXPECT_EQ(s.Message_Type, 0x44);
        // A record made from a telegram alone has no place in the module's key table and no key
        // enabled.
        EXPECT_EQ(s.RadioCrafts_Ind_Tab_Decript, -1);
        EXPECT_TRUE(s.Enable);
        EXPECT_FALSE(s.Enable_Key);
        EXPECT_EQ(s.Cripted, c.cripted);
        ASSERT_EQ(s.List_Var.size(), c.variables);
        if (c.variables > 0) {
            // The volume record comes last in the block, so it is the last entry whether or not
            // two filler entries stand before it.
            const TVariable_MBus &volume = *s.List_Var.back();
            EXPECT_EQ(volume.VIF, 0x13);
            EXPECT_TRUE(volume.Real_Wireless_Var);
        }
        // Written as i + 1 < variables because the count is unsigned: with no variables, variables
        // - 1 would wrap round to a huge number and the loop would read past the list.
        for (size_t i = 0; i + 1 < c.variables; ++i) EXPECT_FALSE(s.List_Var[i]->Real_Wireless_Var);
        EXPECT_EQ(Calls::indices, std::vector<int32_t>{0});
        EXPECT_TRUE(rig.e.Take_New_Frame());
    }
}

INSTANTIATE_TEST_SUITE_P(CiTable, TelegramLayout, ::testing::ValuesIn(Layout_Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- datagrams that carry no identity are dropped ---------------------------------------------

struct DropCase {
    const char *name;
    // Passed on as it stands, so a row decides for itself whether the module's own bytes are
    // appended.
    Bytes datagram;
};

class DroppedDatagram : public ::testing::TestWithParam<DropCase> {};

// Each datagram goes in twice, first through the rig and then straight into the decoder, so that
// the decoder's own checks are shown to hold without the length rule.
TEST_P(DroppedDatagram, MakesNoRecordAndNoCallback) {
    DecoderRig rig;
    rig.Feed(GetParam().datagram);
    EXPECT_EQ(rig.Count(), 0u);
    EXPECT_TRUE(Calls::indices.empty());
    EXPECT_FALSE(rig.e.Take_New_Frame());
    // The decoder itself, without the reception's length rule in front of it.
    TDecoder decoder;
    const wireless::TTelitDialogue telit;
    const Bytes &d = GetParam().datagram;
    const wireless::TTelegramOutcome outcome = wireless::Decode_Wireless_Telegram(
        rig.fe.lists.Wireless, decoder, telit, d.data(), static_cast<int32_t>(d.size()));
    EXPECT_FALSE(outcome.Heard);
    // Without a record there is no index to report, so the outcome carries -1, and a caller has to
    // look at Heard before using it.
    EXPECT_EQ(outcome.Index, -1);
    EXPECT_EQ(rig.Count(), 0u);
}

// In the third row the telegram has no module bytes appended, so the decoder takes its last two,
// 7A 00, for them and no CI is left. In the last row the long header stops before the device type.
// An identity with a field missing makes no record, whereas a header cut after the complete
// identity does.
INSTANTIATE_TEST_SUITE_P(
    TooShort, DroppedDatagram,
    ::testing::Values(DropCase{"OneByte", {0x00}}, DropCase{"LinkLayerWithoutCi", Telit_Datagram(With_L(Link_Layer()))},
                      DropCase{"CiIsOneOfTheModulesBytes", With_L(Cat(Link_Layer(), Hex("7A 00")))},
                      DropCase{"LongHeaderAddressCutOff",
                               Telit_Datagram(With_L(Cat(Link_Layer(), Hex("72 21436587 0102 33"))))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ShortTelegram, NeverSeesTheBytesOfAnEarlierDatagram) {
    // Calls::indices is static and carries over from test to test, so it is emptied before the two
    // calls checked at the end.
    Calls::indices.clear();
    Rig rig(5, 1, false, &Calls::Record);
    rig.Telit_To_Reception();
    auto &items = rig.fe.lists.Wireless.Items;
    // A full telegram first fills the answer buffer, then a shorter one of the same meter
    // comes in over it through the receive handler: its header ends where the earlier data
    // block was.
    rig.Reply(Telit_Datagram(With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100 041389E20100")))));
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0]->List_Var.size(), 2u);
    // This telegram ends at offset 12, and the two module bytes take 13 and 14, where the
    // configuration word would be. From 15 on the buffer may still hold the first telegram's 04 13
    // record, so reading by offset without the length would find a block that looks good.
    rig.Reply(Telit_Datagram(With_L(Cat(Link_Layer(), Hex("7A 01 00")))));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0]->Cripted);
    // The variables of the first telegram must go as well. Left in place, they would look like
    // values of the telegram that could not be read.
    EXPECT_TRUE(items[0]->List_Var.empty());
    EXPECT_EQ(Calls::indices, (std::vector<int32_t>{0, 0}));
}

TEST(ShortTelegram, DataBlockEndsTwoBytesBeforeTheDatagramsEnd) {
    // The two module bytes look like a record (0x01 0xFD...), yet they are never decoded.
    DecoderRig rig;
    Bytes d = Telit_Datagram(With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100"))));
    d[d.size() - 2] = 0x01;
    d[d.size() - 1] = 0x13;
    rig.Feed(d);
    // More than one entry would mean that the module's bytes were parsed as part of the block.
    EXPECT_EQ(rig.Slave(0).List_Var.size(), 1u);
}

// ---- signal strength -----------------------------------------------------------------------------

struct RssiCase {
    Make module;
    // The signal byte as the module appends it, before any conversion.
    uint8_t signal;
    int8_t rssi;
};

class SignalStrength : public ::testing::TestWithParam<RssiCase> {};

TEST_P(SignalStrength, ConvertedPerModuleMake) {
    const RssiCase c = GetParam();
    DecoderRig rig(c.module);
    const Bytes telegram = With_L(Cat(Link_Layer(), Hex("7A 01 00 0000")));
    rig.Feed(c.module == Make::Telit ? Telit_Datagram(telegram, c.signal) : RadioCrafts_Datagram(telegram, c.signal));
    ASSERT_EQ(rig.Count(), 1u);
    EXPECT_EQ(rig.Slave(0).RSSI, c.rssi);
}

// The Telit values fit 254 minus the byte, cut to eight signed bits: 254 - 60 = 194, which is -62.
// The Radiocrafts values fit the signed byte halved, plus 1: 0xA0 is -96, which gives -48 + 1 =
// -47. The halving rounds towards zero: 0xFD is -3, which gives -1 + 1 = 0, where a right shift
// would end at -1.
INSTANTIATE_TEST_SUITE_P(Table, SignalStrength,
                         ::testing::Values(RssiCase{Make::Telit, 60, -62}, RssiCase{Make::Telit, 127, 127},
                                           RssiCase{Make::Telit, 200, 54}, RssiCase{Make::Telit, 0, -2},
                                           RssiCase{Make::Telit, 255, -1}, RssiCase{Make::Telit, 254, 0},
                                           RssiCase{Make::RadioCrafts, 0x50, 41},
                                           RssiCase{Make::RadioCrafts, 0xA0, -47}, RssiCase{Make::RadioCrafts, 0x00, 1},
                                           RssiCase{Make::RadioCrafts, 0xFF, 1}, RssiCase{Make::RadioCrafts, 0x7F, 64},
                                           RssiCase{Make::RadioCrafts, 0x80, -63},
                                           RssiCase{Make::RadioCrafts, 0xFD, 0}));

// ---- find or create, refresh --------------------------------------------------------------------

TEST(FindOrCreate, LaterEncryptedTelegramLeavesOneCriptedRecordWithItsTimeAndSignal) {
    // The first telegram is plain and the second, from the same meter, is not. The record must
    // follow the latest telegram completely, so the flag, the variables, the time and the signal
    // all change.
    DecoderRig rig;
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100"))), 60);
    ASSERT_FALSE(rig.Slave(0).Cripted);
    ASSERT_EQ(rig.Slave(0).List_Var.size(), 1u);
    // The time is a count of days with the time of day as the fraction: 10:20:30 is 37230 seconds
    // of 86400.
    EXPECT_DOUBLE_EQ(rig.Slave(0).DateTime, 46387.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0);
    rig.Set_Now([] { return TLocalDateTime{2027, 1, 1, 6, 0, 0, 0}; });
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("7A 02 00 1005 A1B2C3D4E5F60718293A4B5C6D7E8F90"))), 200);
    ASSERT_EQ(rig.Count(), 1u);
    EXPECT_TRUE(rig.Slave(0).Cripted);
    EXPECT_TRUE(rig.Slave(0).List_Var.empty());
    // One day later than the first telegram, and six hours are 6 / 24 = 0.25 of a day.
    EXPECT_DOUBLE_EQ(rig.Slave(0).DateTime, 46388.25);
    EXPECT_EQ(rig.Slave(0).RSSI, 54);
    EXPECT_EQ(Calls::indices, (std::vector<int32_t>{0, 0}));
}

// Both telegrams name the same meter in the long header but arrive with different link layers. The
// lookup goes by the long header, so they share a record, and the second one does not overwrite
// the link-layer fields or the message type.
TEST(FindOrCreate, LinkLayerAndMessageTypeKeepTheFirstTelegramsValues) {
    DecoderRig rig;
    // The leading 00 only holds the place of the length byte, which With_L fills in.
    rig.Feed_Telit(With_L(Cat(Hex("00 44 2D2C 11111111 01 07"), Hex("72 21436587 0102 33 07 01 00 0000 2F2F"))));
    rig.Feed_Telit(With_L(Cat(Hex("00 46 4D4C 22222222 02 08"), Hex("72 21436587 0102 33 07 02 00 0000 2F2F"))));
    ASSERT_EQ(rig.Count(), 1u);
    EXPECT_EQ(rig.Slave(0).Message_Type, 0x44);
    EXPECT_EQ(rig.Slave(0).LLA_Address, 0x11111111);
    EXPECT_EQ(rig.Slave(0).LLA_Manufacturer, 0x2C2D);
}

// Each of the four telegrams in the middle changes one field of the identity and leaves the other
// three alone, so a lookup that ignored a field would merge two of them. The last telegram repeats
// the first and must find index 0 again.
TEST(FindOrCreate, AnyDifferenceInTheIdentityMakesANewRecord) {
    DecoderRig rig;
    const char *header = "72 21436587 0102 33 07 01 00 0000";
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex(header))));
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("72 21436587 0102 34 07 01 00 0000"))));  // version
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("72 21436587 0102 33 08 01 00 0000"))));  // device type
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("72 21436587 0202 33 07 01 00 0000"))));  // manufacturer
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("72 21436588 0102 33 07 01 00 0000"))));  // address
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex(header))));
    EXPECT_EQ(rig.Count(), 5u);
    EXPECT_EQ(Calls::indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 0}));
}

// Two meters whose telegrams carry no long transport header, each sending twice with other
// data bytes after the CI (counters, dates, the maker's payload): one record per meter, filed
// under its link-layer identity.
struct LinkIdentityCase {
    const char *name;
    const char *first;  // from the CI on
    // The same kind of telegram with other bytes after the CI. If those bytes were read as an
    // address, the second telegram would look like a new meter.
    const char *second;
};

const LinkIdentityCase Link_Identity_Cases[] = {
    {"Ci78", "78 0DFF5F35 0082 18 00 041389E20100", "78 0EFF6035 0183 19 00 041312345678"},
    {"ManufacturerCiA2", "A2 013D4013 DD8B 46 A4 999C1293E582", "A2 023E5114 DE8C 47 A5 11223344"},
    {"Ci8E", "8E 20 01 11223344 5566 0000 041389E20100", "8E 21 02 55667788 99AA 0000 041312345678"},
    // The inner CI at 27 stays 0x7A, so that the second telegram refreshes the record.
    {"Ci8F", "8F 20 01 11223344 5566 77 88 990011223344 7A 01 00 0000 041389E20100",
     "8F 21 02 55667788 99AA BB CC DDEEFF001122 7A 02 00 0000 041312345678"},
};

class LinkIdentity : public ::testing::TestWithParam<LinkIdentityCase> {};

// The two meters take turns, so the expected calls are 0, 1, 0, 1. Reading the identity from
// behind the CI would break this in two ways: both meters would share a record for the first text,
// and the second text would open another.
TEST_P(LinkIdentity, OneRecordPerMeterAcrossTelegramsWithOtherDataBytes) {
    const LinkIdentityCase &c = GetParam();
    const Bytes other_meter = Hex("00 44 4D4C 44332211 02 08");  // SBM, 11223344
    DecoderRig rig;
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex(c.first))));
    rig.Feed_Telit(With_L(Cat(other_meter, Hex(c.first))));
    // Sent with a signal of 200 where the others use the default, so the 54 checked below can come
    // only from this telegram: 254 - 200 = 54.
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex(c.second))), 200);
    rig.Feed_Telit(With_L(Cat(other_meter, Hex(c.second))));
    ASSERT_EQ(rig.Count(), 2u);
    EXPECT_EQ(Calls::indices, (std::vector<int32_t>{0, 1, 0, 1}));
    for (size_t i = 0; i < 2; ++i) {
        const TSlave_wMBus &s = rig.Slave(i);
        // Adds the meter's index to each failure message, since both passes run the same checks.
        SCOPED_TRACE(i);
        EXPECT_EQ(s.ALA_Manufacturer, s.LLA_Manufacturer);
        EXPECT_EQ(s.ALA_Manu_str, s.LLA_Manu_str);
        EXPECT_EQ(s.ALA_Address, s.LLA_Address);
        EXPECT_EQ(s.ALA_Version, s.LLA_Version);
        EXPECT_EQ(s.ALA_DeviceType, s.LLA_DeviceType);
        EXPECT_TRUE(s.Cripted);
        EXPECT_TRUE(s.List_Var.empty());
    }
    EXPECT_EQ(rig.Slave(0).ALA_Address, Link_Address);
    EXPECT_EQ(rig.Slave(0).ALA_Manu_str, "KAM");
    EXPECT_EQ(rig.Slave(0).RSSI, 54) << "the second telegram refreshed the first meter's record";
    EXPECT_EQ(rig.Slave(1).ALA_Address, 0x11223344);
    // S, B and M are 19, 2 and 13, and 19 * 1024 + 2 * 32 + 13 = 0x4C4D.
    EXPECT_EQ(rig.Slave(1).ALA_Manufacturer, 0x4C4D);
}

INSTANTIATE_TEST_SUITE_P(NoLongTransportHeader, LinkIdentity, ::testing::ValuesIn(Link_Identity_Cases),
                         [](const auto &info) { return std::string(info.param.name); });

// An 8D telegram with an unknown inner CI does make a record when the meter is new. For a meter
// already known it changes nothing in the record, yet the callback still runs, so a host cannot
// take each call as a sign of new values.
TEST(FindOrCreate, LaterUnknownInner8DTelegramLeavesTheRecordButCallsBack) {
    DecoderRig rig;
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("8D 20 01 11223344 5566 00 041389E20100"))), 60);
    ASSERT_TRUE(rig.Slave(0).Cripted);
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100"))), 60);
    ASSERT_FALSE(rig.Slave(0).Cripted);
    // Kept so that the check after the third telegram can show that the time did not move,
    // although the clock was set forward in between.
    const double when = rig.Slave(0).DateTime;
    rig.Set_Now([] { return TLocalDateTime{2030, 6, 1, 0, 0, 0, 0}; });
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("8D 20 01 11223344 5566 00 041389E20100"))), 200);
    EXPECT_FALSE(rig.Slave(0).Cripted);
    EXPECT_EQ(rig.Slave(0).List_Var.size(), 1u);
    EXPECT_EQ(rig.Slave(0).DateTime, when);
    // -62 belongs to the signal of 60. The third telegram came with 200 and would have given 54.
    EXPECT_EQ(rig.Slave(0).RSSI, -62);
    EXPECT_EQ(Calls::indices, (std::vector<int32_t>{0, 0, 0}));
}

TEST(FindOrCreate, CallbackRunsWithTheListUnlocked) {
    // The callback captures nothing, so it can reach the list and hand back its finding only
    // through static variables.
    static TSlaveLists *lists = nullptr;
    static bool unlocked = false;
    DecoderRig rig(Make::Telit, [](int32_t) {
        // Another thread, as a host's reader would be: it must get the lock at once.
        std::thread reader([] {
            // Tried from a second thread because try_lock on a std::mutex that the calling thread
            // already holds is undefined. With the lock still held by the decoder, the second
            // thread simply gets false.
            unlocked = lists->Wireless.Lock.try_lock();
            if (unlocked) lists->Wireless.Lock.unlock();
        });
        // Joined inside the callback, so the finding is written before Feed returns and the test
        // reads it.
        reader.join();
    });
    lists = &rig.fe.lists;
    // The variable is static and would keep true from an earlier run when the test is repeated in
    // the same process.
    unlocked = false;
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100"))));
    EXPECT_TRUE(unlocked);
}

TEST(FindOrCreate, TenThousandMetersEachFindTheirOwnRecord) {
    DecoderRig rig;
    // Must stay at or below 65536, since the telegrams below differ only in two address bytes.
    constexpr int32_t Meters = 10000;
    auto telegram = [](int32_t i) {
        Bytes t = With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100")));
        // Offsets 4 and 5 are the two low bytes of the address, and the upper two stay 0x1234.
        // Meter 9999 is 0x270F, so it gets the bytes 0F 27 and the address 0x1234270F.
        t[4] = static_cast<uint8_t>(i);
        t[5] = static_cast<uint8_t>(i >> 8);
        return Telit_Datagram(t);
    };
    for (int32_t i = 0; i < Meters; ++i) rig.Feed(telegram(i));
    // The second round runs backwards, so a lookup that merely followed the order of arrival would
    // be found out.
    for (int32_t i = Meters - 1; i >= 0; --i) rig.Feed(telegram(i));
    ASSERT_EQ(rig.Count(), static_cast<size_t>(Meters));
    ASSERT_EQ(Calls::indices.size(), static_cast<size_t>(2 * Meters));
    for (int32_t i = 0; i < Meters; ++i) {
        ASSERT_EQ(Calls::indices[static_cast<size_t>(i)], i);
        // The second round is the mirror image of the first: meter 0 was fed last and stands at
        // 19999, and meter 9999 stands at 10000.
        ASSERT_EQ(Calls::indices[static_cast<size_t>(2 * Meters - 1 - i)], i);
        // Find is called with the list's lock held, and the lock is taken afresh for each meter.
        std::lock_guard<std::mutex> lock(rig.fe.lists.Wireless.Lock);
        const int32_t address = static_cast<int32_t>((0x12340000u) | static_cast<uint32_t>(i & 0xFFFF));
        ASSERT_EQ(rig.fe.lists.Wireless.Find(Link_Manufacturer, address, Link_Version, Link_Type), i);
    }
    {
        std::lock_guard<std::mutex> lock(rig.fe.lists.Wireless.Lock);
        // Clearing has to empty the lookup along with the records. An entry left behind would
        // point to position 5 of an empty list.
        rig.fe.lists.Wireless.Clear();
        EXPECT_EQ(rig.fe.lists.Wireless.Find(Link_Manufacturer, 0x12340005, Link_Version, Link_Type), -1);
    }
    rig.Feed(telegram(5));
    // The meter that had index 5 before is now the first one in the list, so its new record gets
    // index 0.
    EXPECT_EQ(Calls::indices.back(), 0);
}

// A sender of ever new identities fills the list up to its capacity and no further; the
// meters in it keep being updated, with their callbacks and the new-frame flag.
TEST(FindOrCreate, FullListDropsNewMetersAndKeepsUpdatingKnownOnes) {
    DecoderRig rig;
    // The identities are again told apart by two address bytes, so the capacity plus the 500 extra
    // meters must not go beyond 65536.
    const int32_t cap = static_cast<int32_t>(TWirelessSlaveList::Capacity);
    auto telegram = [](int32_t i, uint8_t signal) {
        Bytes t = With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100")));
        t[4] = static_cast<uint8_t>(i);
        t[5] = static_cast<uint8_t>(i >> 8);
        return Telit_Datagram(t, signal);
    };
    for (int32_t i = 0; i < cap; ++i) rig.Feed(telegram(i, 0x50));
    ASSERT_EQ(rig.Count(), static_cast<size_t>(cap));
    // Called only to clear the flag that filling the list has set; reading it resets it. Without
    // this the check after the dropped telegrams would see the old flag.
    rig.e.Take_New_Frame();
    Calls::indices.clear();

    for (int32_t i = cap; i < cap + 500; ++i) rig.Feed(telegram(i, 0x50));
    EXPECT_EQ(rig.Count(), static_cast<size_t>(cap)) << "no meter past the capacity";
    EXPECT_TRUE(Calls::indices.empty()) << "a dropped telegram reaches no callback";
    EXPECT_FALSE(rig.e.Take_New_Frame()) << "nor the new-frame flag";

    // The first, a middle and the last position, so that an error at either end of the full list
    // would show.
    for (int32_t i : {0, cap / 2, cap - 1}) {
        rig.Feed(telegram(i, 0x40));
        ASSERT_FALSE(Calls::indices.empty());
        EXPECT_EQ(Calls::indices.back(), i);
        // 254 - 64 = 190, which is -66 as a signed byte. The filling used 0x50 and so left a
        // different value, which makes the refresh visible.
        EXPECT_EQ(rig.Slave(static_cast<size_t>(i)).RSSI, static_cast<int8_t>(254 - 0x40)) << "refreshed";
        EXPECT_FALSE(rig.Slave(static_cast<size_t>(i)).List_Var.empty());
    }
    EXPECT_TRUE(rig.e.Take_New_Frame());
    EXPECT_EQ(rig.Count(), static_cast<size_t>(cap));
}

// The two records are pushed into Items directly and have the same identity. The decoder must
// still find them, take the first and not add a third.
TEST(FindOrCreate, FirstMatchWinsAlsoForRecordsAddedWithoutTheIndex) {
    DecoderRig rig;
    auto &list = rig.fe.lists.Wireless;
    for (int i = 0; i < 2; ++i) {
        auto s = std::make_unique<TSlave_wMBus>();
        s->ALA_Manufacturer = Link_Manufacturer;
        s->ALA_Address = Link_Address;
        s->ALA_Version = Link_Version;
        s->ALA_DeviceType = Link_Type;
        list.Items.push_back(std::move(s));  // straight into the list, as a test of a reader might
    }
    rig.Feed_Telit(With_L(Cat(Link_Layer(), Hex("7A 01 00 0000"))));
    EXPECT_EQ(rig.Count(), 2u);
    EXPECT_EQ(Calls::indices, std::vector<int32_t>{0});
}

// ---- decryption decision ---------------------------------------------------------------------

struct QualifyCase {
    const char *name;
    const char *after_link;
    bool qualifies;
};

class DecryptionRule : public ::testing::TestWithParam<QualifyCase> {};

// Checks only the decision, without keys or a decryption. Read_Layout finds where the inner header
// and the block lie, and the rule then looks at the bytes in those places.
TEST_P(DecryptionRule, OnlyCi8CInner7AWithBits01And04AndNoFiller) {
    const Bytes t = Telit_Datagram(With_L(Cat(Link_Layer(), Hex(GetParam().after_link))));
    const wireless::TTelegramLayout layout = wireless::Read_Layout(t.data(), static_cast<int32_t>(t.size()));
    EXPECT_EQ(wireless::Qualifies_For_Decryption(t.data(), layout), GetParam().qualifies);
}

// The byte at offset 17 decides: 05 and 07 contain both 04 and 01, 04 lacks 01, and 01 lacks 04. A
// single 2F in either of the two bytes at 18 is enough to refuse, whereas taking a block as plain
// needs both of them.
INSTANTIATE_TEST_SUITE_P(
    Table, DecryptionRule,
    ::testing::Values(
        QualifyCase{"Mode5", "8C 20 01 7A 05 00 1005 A1B2 C3D4E5F60718293A4B5C6D7E8F90", true},
        QualifyCase{"Mode7AlsoHasBothBits", "8C 20 01 7A 05 00 1007 A1B2 C3D4E5F60718293A4B5C6D7E8F90", true},
        QualifyCase{"Mode4LacksBit01", "8C 20 01 7A 05 00 1004 A1B2 C3D4E5F60718293A4B5C6D7E8F90", false},
        QualifyCase{"Mode1LacksBit04", "8C 20 01 7A 05 00 1001 A1B2 C3D4E5F60718293A4B5C6D7E8F90", false},
        QualifyCase{"AlreadyPlainFirstByte", "8C 20 01 7A 05 00 1005 2FB2 C3D4E5F60718293A4B5C6D7E8F90", false},
        QualifyCase{"AlreadyPlainSecondByte", "8C 20 01 7A 05 00 1005 A12F C3D4E5F60718293A4B5C6D7E8F90", false},
        QualifyCase{"Inner72", "8C 20 01 72 05 00 1005 A1B2 C3D4E5F60718293A4B5C6D7E8F90", false},
        QualifyCase{"Ci7AIsTheModulesJob", "7A 05 00 1005 A1B2C3D4E5F60718293A4B5C6D7E8F90", false},
        QualifyCase{"Ci8D", "8D 20 01 11223344 5566 7A 05 00 1005 A1B2C3D4E5F60718293A4B5C", false}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvex::wireless_test

namespace korvex::wireless_test {
namespace {

// ---- through the receive handler during reception: the length rule of each make -------------

TEST(ReceptionLengthRule, TelitTakesLPlus3AndRadioCraftsLPlus1) {
    // The telegram has 21 bytes and so a length byte of 20. A Telit module must deliver 20 + 3 =
    // 23 bytes, and the bare 21 are refused.
    const Bytes telegram = With_L(Cat(Link_Layer(), Hex("7A 01 00 0000 041389E20100")));
    for (Make module : {Make::Telit, Make::RadioCrafts}) {
        Rig rig;
        if (module == Make::Telit) {
            rig.Telit_To_Reception();
        } else {
            rig.RadioCrafts_To_Reception();
        }
        Bytes wrong = telegram;  // L + 1 bytes for a Telit module, L + 3 for a Radiocrafts one
        if (module == Make::RadioCrafts) wrong = Telit_Datagram(telegram);
        rig.Reply(wrong);
        // A datagram of the wrong length is dropped before it can leave a trace, neither a record
        // nor the new-frame flag.
        EXPECT_TRUE(rig.fe.lists.Wireless.Items.empty());
        EXPECT_FALSE(rig.e.Take_New_Frame());
        // Sent in the same reception, so it also shows that a refused datagram does not end the
        // scan or block the next one.
        rig.Reply(module == Make::Telit ? Telit_Datagram(telegram) : RadioCrafts_Datagram(telegram));
        ASSERT_EQ(rig.fe.lists.Wireless.Items.size(), 1u);
        EXPECT_TRUE(rig.e.Take_New_Frame());
        EXPECT_EQ(rig.fe.lists.Wireless.Items[0]->List_Var.size(), 1u);
    }
}

}  // namespace
}  // namespace korvex::wireless_test
