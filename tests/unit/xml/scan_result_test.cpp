// The two scan result files, byte for byte, from lists filled by hand.
#include <gtest/gtest.h>

#include <string>

#include "xml/writers.h"
#include "xml/xml_document.h"
#include "xml/xml_text.h"
#include "xml_test_support.h"

namespace korvex {
namespace {

using xml_test::Make_Var;
using xml_test::Read_File;
using xml_test::ScratchDir;
using xml_test::VarSpec;
using xml_test::Write_File;

// The maker is given twice, as letters and as a number, because the file shows both in one
// attribute, as in KAM (11309). The number is the letters packed in five bits each: 11 * 1024 + 1
// * 32 + 13 = 11309. Medium is written as the node's Type.
std::unique_ptr<TSlave_MBus> Wired_Slave(uint16_t primary, const Text &secondary, int32_t manufacture,
                                         const Text &letters, int32_t version, int32_t medium) {
    auto s = std::make_unique<TSlave_MBus>();
    s->Primary_Addresss = primary;
    s->Secondary_Addresss = secondary;
    s->Manufacture = manufacture;
    s->descManufacture = letters;
    s->Version = version;
    s->Medium = medium;
    return s;
}

// The address is taken unsigned so that values with the top bit set, such as 0x89ABCDEF, can be
// written plainly in a test; the cast keeps the bits for the signed field.
std::unique_ptr<TSlave_wMBus> Wireless_Slave(const Text &letters, uint32_t address, uint8_t version,
                                             uint8_t device_type, bool cripted) {
    auto s = std::make_unique<TSlave_wMBus>();
    s->ALA_Manu_str = letters;
    s->ALA_Address = static_cast<int32_t>(address);
    s->ALA_Version = version;
    s->ALA_DeviceType = device_type;
    s->Cripted = cripted;
    return s;
}

// A variable that leans on VarSpec's defaults for its DIF ($04), data field (32 Bit Integer) and
// function field. The raw bytes are sent lowest first: 39 30 00 00 is 0x3039, which is 12345.
VarSpec Energy_Var() {
    VarSpec v;
    v.Desc_Type_Data = "Energy Wh";
    v.ValueStr = "12345";
    v.VIF = 0x03;
    v.totdati = "39300000";
    return v;
}

// Subunit 1, storage number 3, tariff 1 through one DIFE; the description holds a degree sign.
VarSpec Flow_Temperature_Var() {
    // The header bytes and the decoded fields agree. $C2 holds the lowest storage bit, 1. In $51
    // the low four bits add 1 * 2, giving storage number 3, the next two bits give tariff 1, and
    // bit 6 gives subunit 1. The data 9F 01 is 0x019F, or 415, shown as 41.5.
    VarSpec v;
    v.Desc_Type_Data =
        "Flow Temperature \xB0"
        "C";
    v.ValueStr = "41.5";
    v.dimension = 2;
    v.nbyte = 2;
    v.DIF = "$C2";
    // The blank at the end is part of the text and is expected unchanged inside the DIFE element.
    // DIF and DIFE already carry their dollar sign, whereas the writer adds one to VIF and to the
    // data.
    v.DIFE = "$51 ";
    v.device = 1;
    v.storage_number = 3;
    v.tarif = 1;
    v.VIF = 0x5A;
    v.totdati = "9F01";
    v.DataFieldStr = "16 Bit Integer";
    return v;
}

VarSpec Digital_Input_Var() {
    VarSpec v;
    v.Desc_Type_Data = "Digital Input (Binary)";
    v.ValueStr = "3";
    v.dimension = 1;
    v.nbyte = 1;
    v.DIF = "$11";
    // $FD has the extension bit set and a VIFE follows, so this is the case that fills the VIFE
    // element, which stays empty for the other variables.
    v.VIF = 0xFD;
    v.VIFE = "$1B ";
    v.totdati = "03";
    v.DataFieldStr = "8 Bit Integer";
    v.FunctionFieldStr = "Maximum value";
    return v;
}

// A meter's text with markup characters, control bytes and a tab.
VarSpec Plain_Text_Var() {
    VarSpec v;
    v.Desc_Type_Data = "Vif in following String";
    // Eight characters, matching nbyte. Attribute and element text are escaped differently: the
    // quote and the tab become &quot; and &#9; in the attribute but stay as they are in the
    // element. The bytes 01 and 1B, which XML 1.0 cannot hold, appear in both as their control
    // pictures.
    v.ValueStr = "A<&\"\x01\x1B\tB";
    v.dimension = 13;
    v.nbyte = 8;
    v.DIF = "$0D";
    v.VIF = 0x7C;
    v.totdati = "4209";
    v.DataFieldStr = "Variable Length";
    return v;
}

// ---- wired ------------------------------------------------------------------------------------

struct WiredScanFile : ::testing::Test {
    xml_test::Lists fake;
    ScratchDir dir;
    std::string path = dir.Path("scan.xml");
    TWiredSlaveList &list = fake.lists.Wired;

    std::string save_path = path;  // the path the engine would hand to the writer
    // One slave with four different variables and one with none, so that a run covers both an open
    // Node element and a self-closing one.
    void Fill() {
        auto a = Wired_Slave(5, "12345678", 11309, "KAM", 8, 4);
        a->List_Var.push_back(Make_Var(Energy_Var()));
        a->List_Var.push_back(Make_Var(Flow_Temperature_Var()));
        a->List_Var.push_back(Make_Var(Digital_Input_Var()));
        a->List_Var.push_back(Make_Var(Plain_Text_Var()));
        list.Items.push_back(std::move(a));
        list.Items.push_back(Wired_Slave(250, "00000001", 1090, "ABB", 0, 2));  // no variables
    }
    // A failed ASSERT leaves only this helper, so the unlock is not reached for a lock that was
    // not obtained, and the calling test goes on with its remaining checks.
    void Expect_Unlocked() {
        ASSERT_TRUE(list.Lock.try_lock());
        list.Lock.unlock();
    }
};

TEST_F(WiredScanFile, OneSlaveWithVariablesAndOneWithout) {
    Fill();
    xml::Save_XML_File_DLL(fake.lists.Wired, save_path);
    Expect_Unlocked();
    // Value and type stand in each Variable twice, as attributes and again as child elements.
    // Empty texts become self-closing elements, as DIFE and VIFE do here, and are not left out.
    const std::string expected =
        "<SCAN_M-Bus_Wired>"
        "<Node Primary_Address=\"5\" Secondary_Address=\"12345678\" Manufacturer=\"KAM (11309)\" Version=\"8\" "
        "Type=\"4\">"
        "<Variable Value=\"12345\" Type=\"Energy Wh\" UST=\"(U0S0T0)\">"
        "<Storage_Number>0</Storage_Number><Tariff>0</Tariff><Unit>0</Unit>"
        "<Data_Field>32 Bit Integer</Data_Field><Function_Field>Instantaneous value</Function_Field>"
        "<Type>Energy Wh</Type><Value>12345</Value><DIF>$04</DIF><VIF>$03</VIF><DIFE/><VIFE/>"
        "<DATA>$39300000</DATA></Variable>"
        "<Variable Value=\"41.5\" Type=\"Flow Temperature \xC2\xB0"
        "C\" UST=\"(U1S3T1)\">"
        "<Storage_Number>3</Storage_Number><Tariff>1</Tariff><Unit>1</Unit>"
        "<Data_Field>16 Bit Integer</Data_Field><Function_Field>Instantaneous value</Function_Field>"
        "<Type>Flow Temperature \xC2\xB0"
        "C</Type><Value>41.5</Value><DIF>$C2</DIF><VIF>$5A</VIF>"
        "<DIFE>$51 </DIFE><VIFE/><DATA>$9F01</DATA></Variable>"
        "<Variable Value=\"3\" Type=\"Digital Input (Binary)\" UST=\"(U0S0T0)\">"
        "<Storage_Number>0</Storage_Number><Tariff>0</Tariff><Unit>0</Unit>"
        "<Data_Field>8 Bit Integer</Data_Field><Function_Field>Maximum value</Function_Field>"
        "<Type>Digital Input (Binary)</Type><Value>3</Value><DIF>$11</DIF><VIF>$FD</VIF>"
        "<DIFE/><VIFE>$1B </VIFE><DATA>$03</DATA></Variable>"
        "<Variable Value=\"A&lt;&amp;&quot;\xE2\x90\x81\xE2\x90\x9B&#9;B\" Type=\"Vif in following String\" "
        "UST=\"(U0S0T0)\">"
        "<Storage_Number>0</Storage_Number><Tariff>0</Tariff><Unit>0</Unit>"
        "<Data_Field>Variable Length</Data_Field><Function_Field>Instantaneous value</Function_Field>"
        "<Type>Vif in following String</Type><Value>A&lt;&amp;\"\xE2\x90\x81\xE2\x90\x9B\tB</Value>"
        "<DIF>$0D</DIF><VIF>$7C</VIF><DIFE/><VIFE/><DATA>$4209</DATA></Variable>"
        "</Node>"
        "<Node Primary_Address=\"250\" Secondary_Address=\"00000001\" Manufacturer=\"ABB (1090)\" Version=\"0\" "
        "Type=\"2\"/>"
        "</SCAN_M-Bus_Wired>";
    EXPECT_EQ(Read_File(path), expected);
    EXPECT_WELL_FORMED(path);
}

TEST_F(WiredScanFile, EmptyListGivesTheEmptyRootAndReplacesTheFile) {
    // The old content is longer than the new, so a writer that did not cut the file would leave
    // its tail behind. Unlike the configuration writers, which refuse an empty list and keep the
    // file, this one writes an empty root.
    Write_File(path, "<old>a much longer earlier file</old>");
    xml::Save_XML_File_DLL(fake.lists.Wired, save_path);
    EXPECT_EQ(Read_File(path), "<SCAN_M-Bus_Wired/>");
}

TEST_F(WiredScanFile, SecondRunLeavesOnlyTheSecondResult) {
    Fill();
    xml::Save_XML_File_DLL(fake.lists.Wired, save_path);
    // Removing the first slave leaves the one without variables. Any trace of the KAM node would
    // mean that the second run added to the file or kept nodes from the first.
    list.Items.erase(list.Items.begin());
    xml::Save_XML_File_DLL(fake.lists.Wired, save_path);
    EXPECT_EQ(Read_File(path),
              "<SCAN_M-Bus_Wired><Node Primary_Address=\"250\" Secondary_Address=\"00000001\" "
              "Manufacturer=\"ABB (1090)\" Version=\"0\" Type=\"2\"/></SCAN_M-Bus_Wired>");
}

// This writer reports failure by an exception and not by a return value, so the lock has to be
// released on that way out too. The list must also still hold both slaves, ready for another
// attempt with a better path.
TEST_F(WiredScanFile, UnwritablePathThrowsAndReleasesTheLock) {
    Fill();
    save_path = dir.Path("no/such/dir/scan.xml");
    EXPECT_THROW(xml::Save_XML_File_DLL(fake.lists.Wired, save_path), xml::XmlError);
    Expect_Unlocked();
    EXPECT_EQ(list.Items.size(), 2u);
}

// ---- wireless ---------------------------------------------------------------------------------

struct WirelessScanFile : ::testing::Test {
    xml_test::Lists fake;
    ScratchDir dir;
    std::string path = dir.Path("wscan.xml");
    TWirelessSlaveList &list = fake.lists.Wireless;
    std::string save_path = path;  // the path the engine would hand to the writer
};

TEST_F(WirelessScanFile, MetersWithIdentityCriptedAndEveryVariableIncludingFillers) {
    auto a = Wireless_Slave("ABC", 0x00012345u, 1, 7, false);
    a->List_Var.push_back(Make_Var(Energy_Var()));
    // The filler keeps its full Variable element here although it is not a real variable; the
    // configuration file leaves such entries out. Its unset VIF is expected as $00.
    VarSpec filler;
    filler.dimension = 15;
    filler.nbyte = 0;
    filler.DIF = "$2F";
    filler.DataFieldStr = "Special Functions";
    filler.Real_Wireless_Var = false;
    a->List_Var.push_back(Make_Var(filler));
    list.Append(std::move(a));
    // The address is written as eight upper-case hex digits, so the first meter keeps its leading
    // zeros as 00012345 and this one, negative in its signed field, reads 89ABCDEF. The flag is
    // spelled True or False.
    list.Append(Wireless_Slave("XYZ", 0x89ABCDEFu, 255, 0, true));

    xml::Save_Wireless_XML_File_DLL(fake.lists.Wireless, save_path);
    ASSERT_TRUE(list.Lock.try_lock());
    list.Lock.unlock();
    const std::string expected =
        "<SCAN_M-Bus_Wireless>"
        "<Node Manufacturer=\"ABC\" Address=\"00012345\" Version=\"1\" Device_Type=\"7\" Cripted=\"False\">"
        "<Variable Value=\"12345\" Type=\"Energy Wh\" UST=\"(U0S0T0)\">"
        "<Storage_Number>0</Storage_Number><Tariff>0</Tariff><Unit>0</Unit>"
        "<Data_Field>32 Bit Integer</Data_Field><Function_Field>Instantaneous value</Function_Field>"
        "<Type>Energy Wh</Type><Value>12345</Value><DIF>$04</DIF><VIF>$03</VIF><DIFE/><VIFE/>"
        "<DATA>$39300000</DATA></Variable>"
        "<Variable Value=\"\" Type=\"\" UST=\"(U0S0T0)\">"
        "<Storage_Number>0</Storage_Number><Tariff>0</Tariff><Unit>0</Unit>"
        "<Data_Field>Special Functions</Data_Field><Function_Field>Instantaneous value</Function_Field>"
        "<Type/><Value/><DIF>$2F</DIF><VIF>$00</VIF><DIFE/><VIFE/><DATA>$</DATA></Variable>"
        "</Node>"
        "<Node Manufacturer=\"XYZ\" Address=\"89ABCDEF\" Version=\"255\" Device_Type=\"0\" Cripted=\"True\"/>"
        "</SCAN_M-Bus_Wireless>";
    EXPECT_EQ(Read_File(path), expected);
    EXPECT_WELL_FORMED(path);
}

TEST_F(WirelessScanFile, EmptyListGivesTheEmptyRoot) {
    xml::Save_Wireless_XML_File_DLL(fake.lists.Wireless, save_path);
    EXPECT_EQ(Read_File(path), "<SCAN_M-Bus_Wireless/>");
}

TEST_F(WirelessScanFile, UnwritablePathThrows) {
    list.Append(Wireless_Slave("ABC", 1, 1, 7, true));
    save_path = dir.Path("no/such/dir/wscan.xml");
    EXPECT_THROW(xml::Save_Wireless_XML_File_DLL(fake.lists.Wireless, save_path), xml::XmlError);
    // An empty path must fail in the same way as a missing directory. The lock is checked after
    // both attempts; the second save could not even have started if the first had kept it.
    save_path.clear();
    EXPECT_THROW(xml::Save_Wireless_XML_File_DLL(fake.lists.Wireless, save_path), xml::XmlError);
    ASSERT_TRUE(list.Lock.try_lock());
    list.Lock.unlock();
}

// Every byte a meter may send, in every text the file carries: the file is well-formed and
// xmllint reads each byte back as itself or as its control picture.
TEST_F(WiredScanFile, EveryByteOfMeterTextStaysWellFormed) {
    Text all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The bytes go into the address and the maker's letters as well as into three texts of the
    // variable, so both node and variable attributes are covered along with the element text.
    auto s = Wired_Slave(1, all, 1, all, 1, 1);
    VarSpec v = Plain_Text_Var();
    v.ValueStr = all;
    v.Desc_Type_Data = all;
    v.DataFieldStr = all;
    s->List_Var.push_back(Make_Var(v));
    list.Items.push_back(std::move(s));
    xml::Save_XML_File_DLL(fake.lists.Wired, save_path);
    EXPECT_WELL_FORMED(path);
    // Where xmllint is not installed, the reading back is skipped and does not count as a failure.
    // The value is read from the element and from the attribute because a parser treats them
    // differently: raw tabs and line breaks turn into spaces only in attributes.
    if (xml_test::Have_Xmllint()) {
        const std::string utf8 = xml::Xml_Text(all);
        EXPECT_EQ(xml_test::Xmllint_Xpath(path, "string(//Variable/Value)"), utf8);
        EXPECT_EQ(xml_test::Xmllint_Xpath(path, "string(//Variable/@Value)"), utf8);
        EXPECT_EQ(xml_test::Xmllint_Xpath(path, "string(//Node/@Secondary_Address)"), utf8);
    }
}

}  // namespace
}  // namespace korvex
