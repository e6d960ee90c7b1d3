// Real meter answers: every frame of the corpus passes the long-frame test and decodes, and
// for several of them the variables are pinned as read by hand against EN 13757-3.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "decode/long_frame.h"
#include "decode_test_support.h"

namespace korvex {
namespace {

using parser_testing::Bytes;
using parser_testing::Corpus_Frame;
using parser_testing::Decode_Frame;

// Decodes recorded wired frames and compares the results with tables written in this source. A
// frame's name, the stem of its corpus file, joins the recording to its expected counts, header
// and variables. Counts are checked in both directions, so a recording without a row fails just as
// a row without a recording does. Deeper checks take single frames by name and look at chosen
// places in List_Var. The wireless check goes around the frame decoder and hands the block's bytes
// straight to the block decoder.
struct FrameCount {
    size_t variables;
    bool complete;
};

// Variables per frame. A closing manufacturer block (DIF 0x0F / 0x1F and what follows) and
// wired idle fillers give no variable; 0x1F leaves the frame incomplete.
const std::map<std::string, FrameCount> Frame_Counts = {
    {"ACW_Itron-CYBLE-M-Bus-14", {7, true}},
    {"EDC", {21, true}},
    {"EFE_Engelmann-WaterStar", {12, true}},
    {"ELS_Elster-F96-Plus", {16, true}},
    {"ELV-Elvaco-CMa10", {12, false}},
    {"EMU_EMU-Professional-375-M-Bus", {32, true}},
    {"Elster-F2", {13, false}},
    {"FIN-Finder-7E.23.8.230.0020", {6, true}},
    {"GWF-MTKcoder", {2, true}},
    {"LGB_G350", {6, true}},
    {"SEN_Pollustat", {16, true}},
    {"abb_delta", {14, false}},
    {"amt_calec_mb", {7, true}},
    {"electricity-meter-2", {20, true}},
    {"engelmann_sensostar2c", {24, true}},
    // LVAR 0xF0 announces a floating-point number of 0 bytes here, so the 16 bytes after it
    // are read as records; the last of them runs past the block and ends decoding.
    {"example_binary16_lvar", {2, true}},
    {"frame1", {0, true}},
    {"itron_cf_55", {12, true}},
    {"kamstrup_multical_601", {27, true}},
    {"landis+gyr_ultraheat_t230", {34, true}},
    {"oms_frame1", {3, true}},
    {"ram_modularis", {30, true}},
    {"siemens_rvd235", {6, true}},
    {"siemens_water", {9, true}},
    {"sontex_supercal_531_telegram1", {10, false}},
    {"tecson", {3, true}},
};

TEST(Corpus, EveryFramePassesTheLongFrameTestAndDecodes) {
    std::set<std::string> seen;
    for (const auto &entry : std::filesystem::directory_iterator(std::string(KORVEX_CORPUS_DIR) + "/wired")) {
        if (entry.path().extension() != ".hex") continue;
        // stem() cuts off only the last extension, so FIN-Finder-7E.23.8.230.0020.hex keeps its
        // inner dots and still matches its key.
        const std::string name = entry.path().stem().string();
        seen.insert(name);
        const Bytes frame = Corpus_Frame(name);
        std::string reason;
        // A non-fatal check: a rejected frame is reported with its reason and still decoded below,
        // which shows whether the counts differ too.
        EXPECT_TRUE(Check_Long_Frame(frame.data(), frame.size(), &reason)) << name << ": " << reason;

        TSlave_MBus slave;
        const bool complete = Decode_Frame(frame, slave);
        const auto count = Frame_Counts.find(name);
        // Must be fatal, since the next lines read through count and the end iterator points at no
        // row. It leaves the whole test, so files that follow go unchecked until the row exists.
        ASSERT_NE(count, Frame_Counts.end()) << name << " needs its count in the table";
        EXPECT_EQ(slave.List_Var.size(), count->second.variables) << name;
        EXPECT_EQ(complete, count->second.complete) << name;
        for (const auto &var : slave.List_Var) {
            EXPECT_TRUE(var->Real_Wireless_Var) << name;
            EXPECT_FALSE(var->errata) << name;
            EXPECT_EQ(var->DIF.size(), 3u) << name;
            // Two hex digits per data byte: the 4 bytes of "07201800" make 8 characters. The
            // length byte of a variable-length field is in neither number.
            EXPECT_EQ(var->totdati.size(), static_cast<size_t>(2 * var->nbyte)) << name;
            EXPECT_FALSE(var->FunctionFieldStr.empty()) << name;
            // A value of zero still has the text "0", so an empty text means that the record got
            // no value at all.
            EXPECT_FALSE(var->ValueStr.empty()) << name;
        }
    }
    // Each name in seen passed the lookup above, so equal sizes mean that no row lacks its file.
    EXPECT_EQ(seen.size(), Frame_Counts.size());
}

// The same frame gives 6 variables in wired mode. Here its two leading fillers take places 0 and
// 1, which makes 8 and moves the first real record, DIF $4C, to index 2.
TEST(Corpus, IdleFillersBecomeEntriesOnlyInWirelessMode) {
    const Bytes frame = Corpus_Frame("LGB_G350");
    TDecoder decoder;
    parser_testing::Configure(decoder, mtWireless);
    TVariableList list;
    // The block starts after 19 bytes: 7 of frame start and 12 of fixed data header. The checksum
    // and stop byte at the end do not belong to it. The second argument is the index of the last
    // byte, not a length: a 40-byte frame has block bytes 19 to 37, 19 in number, and so passes 40
    // - 22 = 18.
    EXPECT_TRUE(decoder.Decode_Data_Block(list, static_cast<int32_t>(frame.size()) - 22, frame.data() + 19));
    ASSERT_EQ(list.size(), 8u);
    EXPECT_FALSE(list[0]->Real_Wireless_Var);
    EXPECT_FALSE(list[1]->Real_Wireless_Var);
    EXPECT_EQ(list[2]->DIF, "$4C");
}

// ---- pinned frames ---------------------------------------------------------------------

struct Header {
    uint16_t primary;
    // Digits as text without leading zeros: the number 09011523 is pinned as "9011523".
    const char *secondary;
    const char *manufacturer;
    // code packs the three letters of manufacturer, 5 bits each with A = 1: GWF is 7 * 1024 + 23 *
    // 32 + 6 = 7910. A new row must keep the two in step.
    int32_t code, version, medium;
    const char *medium_text;
    int32_t status;
};

// One expected entry of List_Var. Not each place has to be pinned, so the indexes of a frame may
// have gaps: kamstrup goes from 2 to 4.
struct Pinned {
    size_t index;  // position in List_Var
    uint16_t subunit;
    // DIF bit 6 is the lowest bit and each DIFE adds four bits above it. "$84" with "$8F $0F "
    // gives 0 + 15 * 2 + 15 * 32 = 510.
    int64_t storage;
    uint16_t tariff;
    // Each DIFE is written as "$", two hex digits and a blank, the last one too. A record without
    // DIFEs has an empty text.
    const char *dif, *dife;
    // Bit 7 stays in the number, so 0x93 with a VIFE and plain 0x13 are different values here.
    uint8_t vif;
    // data holds the bytes in the order sent, value the scaled result. "E7910000" is 0x91E7 =
    // 37351 with the low byte first, and VIF 0x06 counts thousands of Wh, hence "37351000".
    const char *vife, *data, *type, *value;
};

struct PinnedFrame {
    const char *name;
    Header header;
    std::vector<Pinned> variables;
};

// The degree sign is one Latin-1 byte. Its literal is split before the C because C is a hex digit
// and would be drawn into the escape. Two values of the landis+gyr frame, traced: "0200F0" is BCD
// with the low byte first, F is the minus sign and VIF 0x62 counts tenths, giving -0.2; "0000E1F1"
// has year bits 7 and 15, so the year is 15 * 8 + 7 = 127 and is shown with three digits.
const std::vector<PinnedFrame> Pinned_Frames = {
    {"GWF-MTKcoder",
     {1, "182007", "GWF", 7910, 0x35, 7, "Water", 0x00},
     {
         {0, 0, 0, 0, "$0C", "", 0x78, "", "07201800", "Fabrication No", "182007"},
         {1, 0, 0, 0, "$0C", "", 0x16, "", "69020000", "Volume m3", "269"},
     }},
    {"LGB_G350",
     {1, "12082058", "LGB", 12514, 0x40, 3, "Gas", 0x00},
     {
         {0, 0, 1, 0, "$4C", "", 0x13, "", "92408310", "Volume m3", "10834.092"},
         {1, 0, 1, 0, "$46", "", 0x6D, "", "000008162700", "Time Point Extended Date and Time Point (Type I)",
          "22/07/16 08:00:00"},
         {2, 0, 0, 0, "$0D", "", 0x78, "", "3431383530323830323139353731303047", "Fabrication No", "0"},
         {3, 1, 0, 0, "$89", "$40 ", 0xFD, "$1A ", "01", "Digital Output (Binary)", "1"},
         {4, 0, 0, 0, "$01", "", 0xFD, "$17 ", "00", "Error Flag (Binary)", "0"},
         {5, 0, 0, 0, "$01", "", 0xFD, "$67 ", "0F", "Special Supplier Information", "15"},
     }},
    {"ACW_Itron-CYBLE-M-Bus-14",
     {1, "9011523", "ACW", 1143, 0x14, 7, "Water", 0x00},
     {
         {0, 0, 0, 0, "$0C", "", 0x78, "", "23150109", "Fabrication No", "9011523"},
         {1, 0, 0, 0, "$0D", "", 0x7C, "", "353537363730414C3930", "Vif in following String", "557670AL90"},
         {2, 0, 0, 0, "$04", "", 0x6D, "", "1A0ECD13", "Time Point Date and Time (Type F)", "13/03/14 14:26"},
         {3, 0, 0, 0, "$02", "", 0x7C, "", "D409", "Vif in following String", "\xD4\x09"},
         {4, 0, 0, 0, "$04", "", 0x13, "", "1F000000", "Volume m3", "0.031"},
         {5, 0, 0, 0, "$04", "", 0x93, "$7F ", "00000000",
          "Volume m3 - Next VIFEs and Data of This Block Are Manufacturer Specific", "0"},
         {6, 0, 1, 0, "$44", "", 0x13, "", "1F000000", "Volume m3", "0.031"},
     }},
    {"kamstrup_multical_601",
     {17, "6855817", "KAM", 11309, 0x08, 4, "Heat (outlet)", 0x00},
     {
         {0, 0, 0, 0, "$0C", "", 0x78, "", "17588506", "Fabrication No", "6855817"},
         {1, 0, 0, 0, "$04", "", 0x06, "", "E7910000", "Energy Wh", "37351000"},
         {2, 0, 0, 0, "$04", "", 0x14, "", "2CDB0000", "Volume m3", "561.08"},
         {4, 0, 0, 0, "$04", "", 0x59, "", "B9270000",
          "Flow Temperature \xB0"
          "C",
          "101.69"},
         {8, 0, 0, 0, "$14", "", 0x2D, "", "C0010000", "Power W", "44800"},
         {11, 0, 0, 1, "$84", "$10 ", 0x06, "", "00000000", "Energy Wh", "0"},
         {13, 1, 0, 0, "$84", "$40 ", 0x14, "", "00000000", "Volume m3", "0"},
         {14, 2, 0, 0, "$84", "$80 $40 ", 0x14, "", "00000000", "Volume m3", "0"},
         {15, 3, 0, 0, "$84", "$C0 $40 ", 0x06, "", "00000000", "Energy Wh", "0"},
         {16, 0, 0, 0, "$04", "", 0x6D, "", "1A2F6511", "Time Point Date and Time (Type F)", "05/01/11 15:26"},
         {17, 0, 1, 0, "$44", "", 0x06, "", "51820000", "Energy Wh", "33361000"},
         {21, 0, 1, 1, "$C4", "$10 ", 0x06, "", "00000000", "Energy Wh", "0"},
         {25, 3, 1, 0, "$C4", "$C0 $40 ", 0x06, "", "00000000", "Energy Wh", "0"},
         {26, 0, 1, 0, "$42", "", 0x6C, "", "5F1C", "Time Point Date (Type G)", "31/12/10"},
     }},
    {"landis+gyr_ultraheat_t230",
     {0, "66660205", "LUG", 12967, 0x07, 4, "Heat (outlet)", 0x10},
     {
         {0, 0, 0, 0, "$09", "", 0x74, "", "04", "Actuality Duration Seconds", "4"},
         {8, 0, 0, 0, "$0B", "", 0x62, "", "0200F0", "Temperature Difference K", "-0.2"},
         {10, 0, 0, 1, "$89", "$10 ", 0x71, "", "07", "Averaging Duration Minutes", "7"},
         {11, 0, 0, 0, "$3C", "", 0x22, "", "69370000", "On Time Hours", "3769"},
         {14, 0, 0, 5, "$8C", "$90 $10 ", 0x06, "", "00000000", "Energy Wh", "0"},
         {19, 0, 0, 1, "$94", "$10 ", 0xAD, "$6F ", "00000000", "Power W - Date(/Time) of End of Last",
          "00/00/00 00:00"},
         {21, 0, 0, 1, "$94", "$10 ", 0xDA, "$6F ", "32147A18",
          "Flow Temperature \xB0"
          "C - Date(/Time) of End of Last",
          "26/08/11 20:50"},
         {27, 0, 1, 5, "$CC", "$90 $10 ", 0x06, "", "00000000", "Energy Wh", "0"},
         {32, 0, 510, 0, "$84", "$8F $0F ", 0x6D, "", "0000E1F1", "Time Point Date and Time (Type F)",
          "01/01/127 00:00"},
         {33, 0, 0, 0, "$04", "", 0x6D, "", "040C8D11", "Time Point Date and Time (Type F)", "13/01/12 12:04"},
     }},
    {"abb_delta",
     {1, "78563412", "ABB", 1090, 0x02, 2, "Electricity", 0x00},
     {
         {0, 0, 0, 0, "$0E", "", 0x84, "$00 ", "000000000000", "Energy Wh - None", "0"},
         {3, 0, 0, 3, "$8E", "$B0 $00 ", 0x84, "$00 ", "000000000000", "Energy Wh - None", "0"},
         {4, 0, 0, 4, "$8E", "$80 $10 ", 0x84, "$00 ", "000000000000", "Energy Wh - None", "0"},
         {9, 2, 0, 4, "$8E", "$80 $50 ", 0x84, "$00 ", "000000000000", "Energy Wh - None", "0"},
         {10, 0, 0, 0, "$01", "", 0xFF, "$93 $00 ", "00", "Manufacturer Specific", "0"},
         {11, 0, 0, 0, "$0C", "", 0xFF, "$92 $00 ", "00000001", "Manufacturer Specific", "1000000"},
         {12, 0, 0, 0, "$07", "", 0xFD, "$97 $00 ", "0000000000000000", "Error Flag (Binary) - None", "0"},
         {13, 0, 0, 0, "$01", "", 0xFF, "$98 $00 ", "00", "Manufacturer Specific", "0"},
     }},
    {"EMU_EMU-Professional-375-M-Bus",
     {0, "32629", "EMU", 5557, 0x10, 2, "Electricity", 0x00},
     {
         {3, 2, 0, 1, "$84", "$90 $40 ", 0x03, "", "AE1E0000", "Energy Wh", "7854"},
         {5, 0, 0, 0, "$04", "", 0xAB, "$FF $01 ", "FEFFFFFF",
          "Power W - Next VIFEs and Data of This Block Are Manufacturer Specific - Too Many DIFEs", "-2"},
         {13, 0, 0, 0, "$02", "", 0xFD, "$C8 $FF $01 ", "D108",
          "Electric Units Volts - Next VIFEs and Data of This Block Are Manufacturer Specific - Too Many DIFEs",
          "225.7"},
         {25, 0, 0, 0, "$03", "", 0xFD, "$59 ", "BEFFFF", "Electric Units A", "-0.066"},
         {29, 0, 0, 0, "$02", "", 0xFF, "$52 ", "F401", "Manufacturer Specific", "500"},
     }},
};

TEST(Corpus, PinnedFramesDecodeAsReadByHand) {
    for (const PinnedFrame &pinned : Pinned_Frames) {
        SCOPED_TRACE(pinned.name);
        TSlave_MBus slave;
        // Completeness is not looked at here, since the count table covers these frames as well.
        Decode_Frame(Corpus_Frame(pinned.name), slave);
        const Header &h = pinned.header;
        EXPECT_EQ(slave.Primary_Addresss, h.primary);
        EXPECT_EQ(slave.Secondary_Addresss, h.secondary);
        EXPECT_EQ(slave.descManufacture, h.manufacturer);
        EXPECT_EQ(slave.Manufacture, h.code);
        EXPECT_EQ(slave.Version, h.version);
        EXPECT_EQ(slave.Medium, h.medium);
        EXPECT_EQ(slave.descmedium, h.medium_text);
        EXPECT_EQ(slave.Status, h.status);
        for (const Pinned &p : pinned.variables) {
            SCOPED_TRACE("variable " + std::to_string(p.index));
            // Fatal, as the next line would read past a list that came out short.
            ASSERT_LT(p.index, slave.List_Var.size());
            const TVariable_MBus &var = *slave.List_Var[p.index];
            EXPECT_EQ(var.device, p.subunit);
            EXPECT_EQ(var.storage_number, p.storage);
            EXPECT_EQ(var.tarif, p.tariff);
            EXPECT_EQ(var.DIF, p.dif);
            EXPECT_EQ(var.DIFE, p.dife);
            EXPECT_EQ(var.VIF, p.vif);
            EXPECT_EQ(var.VIFE, p.vife);
            EXPECT_EQ(var.totdati, p.data);
            EXPECT_EQ(var.Desc_Type_Data, p.type);
            EXPECT_EQ(var.ValueStr, p.value);
        }
    }
}

// The unit of a plain-text VIF goes to VIF_ASCII, while the type text of such a record stays "Vif
// in following String". The frame sends the unit's last character first, so "HR%" on the wire has
// to come out as "%RH".
TEST(Corpus, PlainTextUnitsAreReadReversed) {
    const std::pair<const char *, std::vector<std::pair<size_t, const char *>>> cases[] = {
        {"ELV-Elvaco-CMa10", {{1, "%RH"}, {2, "%RH"}, {3, "%RH"}}},
        {"ACW_Itron-CYBLE-M-Bus-14", {{1, "cust. ID"}, {3, "bat. time"}}},
        {"EDC", {{17, "C"}, {19, "c"}}},
    };
    for (const auto &[name, units] : cases) {
        TSlave_MBus slave;
        Decode_Frame(Corpus_Frame(name), slave);
        for (const auto &[index, unit] : units) {
            ASSERT_LT(index, slave.List_Var.size()) << name;
            EXPECT_EQ(slave.List_Var[index]->VIF_ASCII, unit) << name << " " << index;
            // 101 is the class of records whose unit is sent as text.
            EXPECT_EQ(slave.List_Var[index]->casovif, 101) << name << " " << index;
        }
    }
}

}  // namespace
}  // namespace korvex
