// The two gateway configuration files, byte for byte, from lists filled by hand.
#include <gtest/gtest.h>

#include <string>

#include <pugixml.hpp>

#include "xml/writers.h"
#include "xml/save_conf.h"
#include "xml/xml_text.h"
#include "xml_test_support.h"

namespace korvex {
namespace {

using xml_test::Make_Var;
using xml_test::Read_File;
using xml_test::ScratchDir;
using xml_test::VarSpec;
using xml_test::Write_File;

// Sets only the four fields that nearly every case varies; the rest keep VarSpec's defaults, which
// show up in the expected text as Enable 1, Fun_Field 0 and (U0S0T0). The dimension given here is
// not the number in the file: the writer maps it to its own Dim code, for example 4 to 2, 2 to 1,
// 7 to 3, 6 to 5, 13 to 7 and 0 to 255.
VarSpec Var(const Text &desc, uint8_t dimension, int32_t nbyte, uint16_t type_data) {
    VarSpec v;
    v.Desc_Type_Data = desc;
    v.dimension = dimension;
    v.nbyte = nbyte;
    v.type_data = type_data;
    return v;
}

// Builds a slave with no variables yet. The three values come out as ID_Primary, ID_Secondary and
// Descrizione of its Nodo. The caller adds variables and then moves the pointer into the list, so
// the slave must not be touched through it afterwards.
std::unique_ptr<TSlave_MBus> Wired_Slave(uint16_t primary, const Text &secondary, const Text &letters) {
    auto s = std::make_unique<TSlave_MBus>();
    s->Primary_Addresss = primary;
    s->Secondary_Addresss = secondary;
    s->descManufacture = letters;
    return s;
}

// Slave A: 32-bit, 8-digit BCD, 16-bit, variable length of 6 bytes, no data, 48-bit.
// Slave B: 64-bit, variable length of 4 bytes, 8-bit.
void Fill_Wired(TWiredSlaveList &list) {
    auto a = Wired_Slave(5, "12345678", "KAM");
    VarSpec a1 = Var("Energy Wh", 4, 4, 0);
    // Storage number 1 has to show up twice in the output, as S1 in the bracketed suffix of Desc
    // and as StoNumber.
    a1.storage_number = 1;
    a->List_Var.push_back(Make_Var(a1));
    VarSpec a2 = Var("Volume m3", 12, 4, 2);
    a2.Is_BCD = true;
    // Function codes 1 and 2 change places on the way to the file: this 1 is expected as Fun_Field
    // 2, and the 2 of the next variable as Fun_Field 1. Codes 0 and 3 pass unchanged. Using all
    // four codes in this slave keeps the exchange under test.
    a2.function_fild = 1;
    a->List_Var.push_back(Make_Var(a2));
    // The literal is split after \xB0 because a hex escape takes every hex digit that follows, and
    // the C of the unit would become part of it. The single byte B0 is expected in the file as the
    // UTF-8 pair C2 B0.
    VarSpec a3 =
        Var("Flow Temperature \xB0"
            "C",
            2, 2, 12);
    // This variable gives each identity field a value other than its default: device 1, storage
    // number 3 and tariff 1 become (U1S3T1) as well as the Unit, StoNumber and Tariff attributes,
    // and 71 becomes VIFE. Unit is taken from device.
    a3.function_fild = 2;
    a3.device = 1;
    a3.storage_number = 3;
    a3.tarif = 1;
    a3.Type_Data_Vife = 71;
    a->List_Var.push_back(Make_Var(a3));
    // Type 21 is the one whose VIF_ASCII reaches the file. Being of variable length, it also fills
    // the Length attribute with its 6 bytes, where the fixed-size variables get 0. It starts at
    // register 6 and the next variable at 10, so it takes four registers.
    VarSpec a4 = Var("Vif in following String", 13, 6, 21);
    a4.VIF_ASCII = "kWh";
    a4.function_fild = 3;
    a->List_Var.push_back(Make_Var(a4));
    // A variable without data is still listed and still counts for Position, but takes no
    // register: both this one and the next, Energy J, are expected with ModReg 10.
    VarSpec a5 = Var("Manufacturer Specific", 0, 0, 65535);
    a5.VIF_ASCII = "not plain text";  // only the plain-text VIF carries its unit text
    a->List_Var.push_back(Make_Var(a5));
    // Six bytes fill three registers, so this one covers 10 to 12 and the first variable of the
    // second slave starts at 13.
    a->List_Var.push_back(Make_Var(Var("Energy J", 6, 6, 1)));
    list.Items.push_back(std::move(a));

    // The second slave shows that Position starts again at 1 for each Nodo while the register
    // count goes on. Its first variable takes four registers for 8 bytes (13 to 16), the
    // variable-length one of 4 bytes takes two (17 and 18), and the last starts at 19.
    auto b = Wired_Slave(250, "00000001", "ABB");
    b->List_Var.push_back(Make_Var(Var("Volume m3", 7, 8, 2)));
    b->List_Var.push_back(Make_Var(Var("Fabrication No", 13, 4, 23)));
    b->List_Var.push_back(Make_Var(Var("Bus Address", 1, 1, 25)));
    list.Items.push_back(std::move(b));
}

// The variables of Fill_Wired with Mod_Start 1 and Check_BCD true.
const std::string Slave_A_Variables =
    "<Variabile Enable=\"1\" Position=\"1\" Desc=\"Energy Wh (U0S1T0)\" Type=\"0\" VIF_ASCII=\"\" Fun_Field=\"0\" "
    "Length=\"0\" ModReg=\"1\" Dim=\"2\" Unit=\"0\" StoNumber=\"1\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" "
    "BCDtoINT=\"0\" SWAP=\"0\"/>"
    "<Variabile Enable=\"1\" Position=\"2\" Desc=\"Volume m3 (U0S0T0)\" Type=\"2\" VIF_ASCII=\"\" Fun_Field=\"2\" "
    "Length=\"0\" ModReg=\"3\" Dim=\"2\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" "
    "BCDtoINT=\"1\" SWAP=\"0\"/>"
    "<Variabile Enable=\"1\" Position=\"3\" Desc=\"Flow Temperature \xC2\xB0"
    "C (U1S3T1)\" Type=\"12\" VIF_ASCII=\"\" "
    "Fun_Field=\"1\" Length=\"0\" ModReg=\"5\" Dim=\"1\" Unit=\"1\" StoNumber=\"3\" Tariff=\"1\" VIFE=\"71\" "
    "ModScale=\"0\" BCDtoINT=\"0\" SWAP=\"0\"/>"
    "<Variabile Enable=\"1\" Position=\"4\" Desc=\"Vif in following String (U0S0T0)\" Type=\"21\" VIF_ASCII=\"kWh\" "
    "Fun_Field=\"3\" Length=\"6\" ModReg=\"6\" Dim=\"7\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" "
    "ModScale=\"0\" BCDtoINT=\"0\" SWAP=\"0\"/>"
    "<Variabile Enable=\"1\" Position=\"5\" Desc=\"Manufacturer Specific (U0S0T0)\" Type=\"65535\" VIF_ASCII=\"\" "
    "Fun_Field=\"0\" Length=\"0\" ModReg=\"10\" Dim=\"255\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" "
    "ModScale=\"0\" BCDtoINT=\"0\" SWAP=\"0\"/>"
    "<Variabile Enable=\"1\" Position=\"6\" Desc=\"Energy J (U0S0T0)\" Type=\"1\" VIF_ASCII=\"\" Fun_Field=\"0\" "
    "Length=\"0\" ModReg=\"10\" Dim=\"5\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" "
    "BCDtoINT=\"0\" SWAP=\"0\"/>";
// These ModReg values hold only when slave A is written first with Mod_Start 1, since they go on
// from A's last register. A change to the size or order of A's variables moves every number here.
const std::string Slave_B_Variables =
    "<Variabile Enable=\"1\" Position=\"1\" Desc=\"Volume m3 (U0S0T0)\" Type=\"2\" VIF_ASCII=\"\" Fun_Field=\"0\" "
    "Length=\"0\" ModReg=\"13\" Dim=\"3\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" "
    "BCDtoINT=\"0\" SWAP=\"0\"/>"
    "<Variabile Enable=\"1\" Position=\"2\" Desc=\"Fabrication No (U0S0T0)\" Type=\"23\" VIF_ASCII=\"\" "
    "Fun_Field=\"0\" "
    "Length=\"4\" ModReg=\"17\" Dim=\"7\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" "
    "BCDtoINT=\"0\" SWAP=\"0\"/>"
    "<Variabile Enable=\"1\" Position=\"3\" Desc=\"Bus Address (U0S0T0)\" Type=\"25\" VIF_ASCII=\"\" Fun_Field=\"0\" "
    "Length=\"0\" ModReg=\"19\" Dim=\"0\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" "
    "BCDtoINT=\"0\" SWAP=\"0\"/>";

// Each test gets a new fixture, so its lists and scratch directory are its own. The order of the
// members matters: path is built from dir, which therefore has to be declared before it.
struct ConfigFile : ::testing::Test {
    xml_test::Lists fake;
    ScratchDir dir;
    std::string path = dir.Path("conf.xml");

    // Gives the options that most tests share and lets the test change single fields of the
    // returned copy. Append is not set here; tests that add to an existing file set it to 1
    // themselves.
    TSaveConfXML Conf(int32_t model, int32_t mod_start) const {
        TSaveConfXML c;
        c.XML_Code_Dev = model;
        c.Mod_Start = mod_start;
        c.Cut_After = 1;
        c.File_Name = path;
        return c;
    }
    // Every wired save goes through here, so each one, whether it succeeds or fails, is followed
    // by a check that the writer has let go of the list's lock. The result is kept first and
    // returned after the check, and the lock just taken is given back so that the next save can
    // have it.
    bool Wired(const TSaveConfXML &c, bool check_bcd) {
        const bool ok = xml::Save_XML_Conf_Wired(fake.lists.Wired, c, check_bcd);
        EXPECT_TRUE(fake.lists.Wired.Lock.try_lock());
        fake.lists.Wired.Lock.unlock();
        return ok;
    }
    // The same check for the wireless writer and the lock of its own list.
    bool Wireless(const TSaveConfXML &c, bool check_bcd) {
        const bool ok = xml::Save_XML_Conf_Wireless(fake.lists.Wireless, c, check_bcd);
        EXPECT_TRUE(fake.lists.Wireless.Lock.try_lock());
        fake.lists.Wireless.Lock.unlock();
        return ok;
    }
};

// ---- wired ------------------------------------------------------------------------------------

TEST_F(ConfigFile, WiredModel1RegistersRunThroughTheFile) {
    // With Mod_Start 1 the registers run 1, 3, 5, 6, 10, 10 through the first slave and 13, 17, 19
    // through the second. This model's Nodo ends at Cut_After, without the MBus_Type attribute
    // that the next test expects.
    Fill_Wired(fake.lists.Wired);
    TSaveConfXML c = Conf(Gateway_Model_Index_20158, 1);
    c.SND_NKE = 2;    // only 1 means yes
    c.Reset_App = 7;  // likewise
    ASSERT_TRUE(Wired(c, true));
    EXPECT_EQ(Read_File(path),
              "<M-Bus_Network>"
              "<Nodo Node_Enable=\"1\" ID_Primary=\"5\" ID_Secondary=\"12345678\" Node_ID_Type=\"0\" "
              "Descrizione=\"KAM\" Send_SND_NKE=\"0\" Reset_App=\"0\" Cut_After=\"1\">" +
                  Slave_A_Variables +
                  "</Nodo>"
                  "<Nodo Node_Enable=\"1\" ID_Primary=\"250\" ID_Secondary=\"00000001\" Node_ID_Type=\"0\" "
                  "Descrizione=\"ABB\" Send_SND_NKE=\"0\" Reset_App=\"0\" Cut_After=\"1\">" +
                  Slave_B_Variables + "</Nodo></M-Bus_Network>");
    EXPECT_WELL_FORMED(path);
}

TEST_F(ConfigFile, WiredModel14AddsMBusTypeAndTheScanOptions) {
    Fill_Wired(fake.lists.Wired);
    TSaveConfXML c = Conf(Gateway_Model_Index_20252, 1);
    // Each option differs from what the previous test expects in the file, apart from Reset_App:
    // Node_ID_Type 1, Send_SND_NKE 1 and Cut_After 5 must appear on both nodes. The variables are
    // compared with the same constants, so the model may change only the Nodo attributes.
    c.Node_ID_Type = 1;
    c.SND_NKE = 1;
    c.Reset_App = 0;
    c.Cut_After = 5;
    ASSERT_TRUE(Wired(c, true));
    EXPECT_EQ(Read_File(path),
              "<M-Bus_Network>"
              "<Nodo Node_Enable=\"1\" ID_Primary=\"5\" ID_Secondary=\"12345678\" Node_ID_Type=\"1\" "
              "Descrizione=\"KAM\" Send_SND_NKE=\"1\" Reset_App=\"0\" Cut_After=\"5\" MBus_Type=\"1\">" +
                  Slave_A_Variables +
                  "</Nodo>"
                  "<Nodo Node_Enable=\"1\" ID_Primary=\"250\" ID_Secondary=\"00000001\" Node_ID_Type=\"1\" "
                  "Descrizione=\"ABB\" Send_SND_NKE=\"1\" Reset_App=\"0\" Cut_After=\"5\" MBus_Type=\"1\">" +
                  Slave_B_Variables + "</Nodo></M-Bus_Network>");
}

TEST_F(ConfigFile, CheckBcdMarksExactlyTheBcdVariables) {
    auto s = Wired_Slave(1, "1", "KAM");
    for (uint8_t dimension : {4, 9, 10, 11, 12, 14, 2}) {
        VarSpec v = Var("x", dimension, 1, 0);
        // Of the seven dimensions, the five from 9 up are flagged as BCD, so the marks read
        // 0111110 in list order. The plain ones stand first and last to show that marking neither
        // starts too early nor runs on.
        v.Is_BCD = dimension >= 9;
        s->List_Var.push_back(Make_Var(v));
    }
    fake.lists.Wired.Items.push_back(std::move(s));
    // The second round must replace the file of the first. The loop below reads the first Nodo
    // only, so if the nodes were added instead, it would find the unchecked marks 0000000 again.
    for (bool check : {false, true}) {
        ASSERT_TRUE(Wired(Conf(1, 0), check));
        pugi::xml_document d;
        ASSERT_TRUE(d.load_file(path.c_str()));
        std::string marks;
        for (pugi::xml_node v : d.child("M-Bus_Network").child("Nodo").children("Variabile"))
            marks += v.attribute("BCDtoINT").value();
        EXPECT_EQ(marks, check ? "0111110" : "0000000") << check;
    }
}

TEST_F(ConfigFile, AppendAddsNodesUnderTheSameRootWithTheirOwnRegisterStart) {
    auto s = Wired_Slave(7, "00000007", "KAM");
    s->List_Var.push_back(Make_Var(Var("Energy Wh", 4, 4, 0)));
    s->List_Var.push_back(Make_Var(Var("Volume m3", 2, 2, 2)));
    fake.lists.Wired.Items.push_back(std::move(s));
    ASSERT_TRUE(Wired(Conf(1, 1), false));
    // The same slave is saved a second time with another start register. Nothing is merged or
    // dropped as a duplicate, and numbering begins at the new Mod_Start instead of going on from
    // the registers already in the file.
    TSaveConfXML again = Conf(1, 100);
    again.Append = 1;
    ASSERT_TRUE(Wired(again, false));
    // Builds the expected node for a given start register. The first variable has 4 bytes and
    // takes two registers, so the second sits at the start plus 2: 1 and 3 in the first node, 100
    // and 102 in the appended one.
    const auto nodo = [](int first_register) {
        return "<Nodo Node_Enable=\"1\" ID_Primary=\"7\" ID_Secondary=\"00000007\" Node_ID_Type=\"0\" "
               "Descrizione=\"KAM\" Send_SND_NKE=\"0\" Reset_App=\"0\" Cut_After=\"1\">"
               "<Variabile Enable=\"1\" Position=\"1\" Desc=\"Energy Wh (U0S0T0)\" Type=\"0\" VIF_ASCII=\"\" "
               "Fun_Field=\"0\" Length=\"0\" ModReg=\"" +
               std::to_string(first_register) +
               "\" Dim=\"2\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" BCDtoINT=\"0\" "
               "SWAP=\"0\"/>"
               "<Variabile Enable=\"1\" Position=\"2\" Desc=\"Volume m3 (U0S0T0)\" Type=\"2\" VIF_ASCII=\"\" "
               "Fun_Field=\"0\" Length=\"0\" ModReg=\"" +
               std::to_string(first_register + 2) +
               "\" Dim=\"1\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" VIFE=\"0\" ModScale=\"0\" BCDtoINT=\"0\" "
               "SWAP=\"0\"/></Nodo>";
    };
    EXPECT_EQ(Read_File(path), "<M-Bus_Network>" + nodo(1) + nodo(100) + "</M-Bus_Network>");
    EXPECT_WELL_FORMED(path);
}

TEST_F(ConfigFile, AppendToAFileWithPrologTakesItsRootElement) {
    fake.lists.Wired.Items.push_back(Wired_Slave(3, "00000003", "ABB"));
    // The root is not the first thing in this file, so the writer has to pass over the declaration
    // and the comment to find it. In the result the comment stays, while the declaration and the
    // line breaks are gone.
    Write_File(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- gateway 1 -->\n<M-Bus_Network/>\n");
    TSaveConfXML c = Conf(1, 0);
    c.Append = 1;
    ASSERT_TRUE(Wired(c, false));
    // The root was self-closing and now has to open to hold the node. The node itself is
    // self-closing because its slave has no variables.
    EXPECT_EQ(Read_File(path),
              "<!-- gateway 1 --><M-Bus_Network><Nodo Node_Enable=\"1\" ID_Primary=\"3\" ID_Secondary=\"00000003\" "
              "Node_ID_Type=\"0\" Descrizione=\"ABB\" Send_SND_NKE=\"0\" Reset_App=\"0\" Cut_After=\"1\"/>"
              "</M-Bus_Network>");
    EXPECT_WELL_FORMED(path);
}

TEST_F(ConfigFile, EmptyListsReturnFalseAndLeaveTheFileAlone) {
    // Runs with and without Append, since an empty list must give false either way. The file is
    // removed at the end of each round because the next round begins by checking that a save
    // creates none.
    for (int32_t append : {0, 1}) {
        TSaveConfXML c = Conf(1, 0);
        c.Append = append;
        EXPECT_FALSE(Wired(c, false));
        EXPECT_FALSE(Wireless(c, false));
        EXPECT_FALSE(xml_test::fs::exists(path)) << append;

        // Text that is not XML shows that the file is neither emptied nor rewritten when there is
        // nothing to save.
        Write_File(path, "not even XML");
        EXPECT_FALSE(Wired(c, false));
        EXPECT_FALSE(Wireless(c, false));
        EXPECT_EQ(Read_File(path), "not even XML") << append;
        xml_test::fs::remove(path);
    }
}

TEST_F(ConfigFile, FailedLoadOrSaveReturnsFalse) {
    Fill_Wired(fake.lists.Wired);
    TSaveConfXML c = Conf(1, 0);
    c.Append = 1;
    EXPECT_FALSE(Wired(c, false));  // no file to append to
    EXPECT_FALSE(xml_test::fs::exists(path));

    // Three ways for the load to fail: a root that is never closed, a reference to character 2,
    // which XML 1.0 does not allow, and an empty file with no root at all. Each file must keep its
    // content, so the writer may not open it for writing before the load has succeeded.
    for (const char *bad : {"<M-Bus_Network>", "<M-Bus_Network>&#2;</M-Bus_Network>", ""}) {
        Write_File(path, bad);
        EXPECT_FALSE(Wired(c, false)) << bad;
        EXPECT_EQ(Read_File(path), bad);
    }

    // Append is switched off so that nothing is loaded and the failure comes from the save itself.
    c.Append = 0;
    c.File_Name = dir.Path("no/such/dir/conf.xml");
    EXPECT_FALSE(Wired(c, false));
    c.File_Name = dir.Path("");  // a directory
    EXPECT_FALSE(Wired(c, false));
}

// A file with every byte a meter may send in its texts is well-formed and can be appended
// to, again and again.
TEST_F(ConfigFile, MeterTextsWithControlBytesStayWellFormedAcrossAppends) {
    // The text is built byte by byte because it starts with a zero byte, where a plain string
    // literal would end. The counter is an int since an 8-bit one could never reach 256 and the
    // loop would not stop.
    Text all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    auto s = Wired_Slave(1, all, all);
    // Type 21 is needed here, as VIF_ASCII would otherwise be written empty and the comparison
    // below would have nothing to test. The length 255 is the largest that one byte can state.
    VarSpec v = Var(all, 13, 255, 21);
    v.VIF_ASCII = all;
    s->List_Var.push_back(Make_Var(v));
    fake.lists.Wired.Items.push_back(std::move(s));

    TSaveConfXML c = Conf(14, 0);
    ASSERT_TRUE(Wired(c, false));
    EXPECT_WELL_FORMED(path);
    c.Append = 1;
    ASSERT_TRUE(Wired(c, false));
    ASSERT_TRUE(Wired(c, false));
    EXPECT_WELL_FORMED(path);
    pugi::xml_document d;
    ASSERT_TRUE(d.load_file(path.c_str()));
    int nodes = 0;
    // The first node has by now been loaded and written twice more, so equal text in all three
    // shows that repeated appends neither escape it again nor lose characters. pugixml turns a raw
    // tab or line break in an attribute into a space on loading, so the match also depends on how
    // these are written.
    for (pugi::xml_node n : d.child("M-Bus_Network").children("Nodo")) {
        ++nodes;
        EXPECT_EQ(std::string(n.attribute("ID_Secondary").value()), xml::Xml_Text(all));
        EXPECT_EQ(std::string(n.child("Variabile").attribute("VIF_ASCII").value()), xml::Xml_Text(all));
    }
    EXPECT_EQ(nodes, 3);
}

// ---- wireless ---------------------------------------------------------------------------------

TEST_F(ConfigFile, WirelessNodesCarryIdentityAndKeyAndSkipFillers) {
    auto m = std::make_unique<TSlave_wMBus>();
    m->ALA_Manu_str = "ABC";
    // The number is the three letters packed in five bits each with A as 1: 1 * 1024 + 2 * 32 + 3
    // = 1091 for ABC. In the same way XYZ gives 24 * 1024 + 25 * 32 + 26 = 25402.
    m->ALA_Manufacturer = 1091;
    // The address is written as a decimal number here, 305419896, not as the hex digits used in
    // the scan result file.
    m->ALA_Address = 0x12345678;
    m->ALA_Version = 1;
    m->ALA_DeviceType = 7;
    m->Enable_Key = true;
    // Sixteen different values from 0 to 255 make a swapped or missing byte visible. The
    // attributes count from 1, so Key[0] is wMBus_Key_1 and Key[15] is wMBus_Key_16.
    for (int k = 0; k < 16; ++k) m->Key[k] = static_cast<uint8_t>(k * 17);  // a made-up key
    m->List_Var.push_back(Make_Var(Var("Energy Wh", 4, 4, 0)));
    VarSpec filler = Var("", 15, 0, 65535);
    // The filler gets no Variabile but keeps its place in the count: the variable after it has
    // Position 3. Having no data, it leaves the registers alone, so that variable follows directly
    // at 40001 + 2 = 40003.
    filler.Real_Wireless_Var = false;
    m->List_Var.push_back(Make_Var(filler));
    m->List_Var.push_back(Make_Var(Var("Volume m3", 2, 2, 2)));
    VarSpec off = Var("Power W", 12, 4, 6);
    // A disabled variable is not skipped like a filler. It is written with Enable 0, keeps its
    // register 40004 and is still marked for BCD.
    off.Enable = false;
    off.Is_BCD = true;
    m->List_Var.push_back(Make_Var(off));
    fake.lists.Wireless.Append(std::move(m));

    auto n = std::make_unique<TSlave_wMBus>();
    n->ALA_Manu_str = "XYZ";
    n->ALA_Manufacturer = 25402;
    // With the top bit set, the signed 32-bit field is negative and is expected in the file as
    // -2147483647.
    n->ALA_Address = static_cast<int32_t>(0x80000001u);
    n->ALA_Version = 255;
    n->ALA_DeviceType = 0;
    n->Enable = false;
    fake.lists.Wireless.Append(std::move(n));

    TSaveConfXML c = Conf(Gateway_Model_Index_20252, 40001);
    // The wired options have no effect on the wireless file.
    c.Node_ID_Type = 1;
    c.SND_NKE = 1;
    c.Reset_App = 1;
    c.Cut_After = 9;
    ASSERT_TRUE(Wireless(c, true));
    // ID_Primary and ID_Secondary are 1 on both nodes, and Cut_After is 3 although the options ask
    // for 9. A wired option leaking into this file would therefore change the text.
    EXPECT_EQ(Read_File(path),
              "<M-Bus_Network>"
              "<Nodo Node_Enable=\"1\" ID_Primary=\"1\" ID_Secondary=\"1\" Node_ID_Type=\"0\" Descrizione=\"ABC\" "
              "Send_SND_NKE=\"0\" Reset_App=\"0\" Cut_After=\"3\" MBus_Type=\"0\" wMBus_ManID=\"1091\" "
              "wMBus_Add=\"305419896\" wMBus_Ver=\"1\" wMBus_DevType=\"7\" wMBus_En_Key=\"1\" "
              "wMBus_Key_1=\"0\" wMBus_Key_2=\"17\" wMBus_Key_3=\"34\" wMBus_Key_4=\"51\" wMBus_Key_5=\"68\" "
              "wMBus_Key_6=\"85\" wMBus_Key_7=\"102\" wMBus_Key_8=\"119\" wMBus_Key_9=\"136\" wMBus_Key_10=\"153\" "
              "wMBus_Key_11=\"170\" wMBus_Key_12=\"187\" wMBus_Key_13=\"204\" wMBus_Key_14=\"221\" "
              "wMBus_Key_15=\"238\" wMBus_Key_16=\"255\">"
              "<Variabile Enable=\"1\" Position=\"1\" Desc=\"Energy Wh (U0S0T0)\" Type=\"0\" VIF_ASCII=\"\" "
              "Fun_Field=\"0\" Length=\"0\" ModReg=\"40001\" Dim=\"2\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" "
              "VIFE=\"0\" ModScale=\"0\" BCDtoINT=\"0\" SWAP=\"0\"/>"
              "<Variabile Enable=\"1\" Position=\"3\" Desc=\"Volume m3 (U0S0T0)\" Type=\"2\" VIF_ASCII=\"\" "
              "Fun_Field=\"0\" Length=\"0\" ModReg=\"40003\" Dim=\"1\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" "
              "VIFE=\"0\" ModScale=\"0\" BCDtoINT=\"0\" SWAP=\"0\"/>"
              "<Variabile Enable=\"0\" Position=\"4\" Desc=\"Power W (U0S0T0)\" Type=\"6\" VIF_ASCII=\"\" "
              "Fun_Field=\"0\" Length=\"0\" ModReg=\"40004\" Dim=\"2\" Unit=\"0\" StoNumber=\"0\" Tariff=\"0\" "
              "VIFE=\"0\" ModScale=\"0\" BCDtoINT=\"1\" SWAP=\"0\"/>"
              "</Nodo>"
              "<Nodo Node_Enable=\"0\" ID_Primary=\"1\" ID_Secondary=\"1\" Node_ID_Type=\"0\" Descrizione=\"XYZ\" "
              "Send_SND_NKE=\"0\" Reset_App=\"0\" Cut_After=\"3\" MBus_Type=\"0\" wMBus_ManID=\"25402\" "
              "wMBus_Add=\"-2147483647\" wMBus_Ver=\"255\" wMBus_DevType=\"0\" wMBus_En_Key=\"0\" "
              "wMBus_Key_1=\"0\" wMBus_Key_2=\"0\" wMBus_Key_3=\"0\" wMBus_Key_4=\"0\" wMBus_Key_5=\"0\" "
              "wMBus_Key_6=\"0\" wMBus_Key_7=\"0\" wMBus_Key_8=\"0\" wMBus_Key_9=\"0\" wMBus_Key_10=\"0\" "
              "wMBus_Key_11=\"0\" wMBus_Key_12=\"0\" wMBus_Key_13=\"0\" wMBus_Key_14=\"0\" wMBus_Key_15=\"0\" "
              "wMBus_Key_16=\"0\"/>"
              "</M-Bus_Network>");
    EXPECT_WELL_FORMED(path);
}

TEST_F(ConfigFile, WirelessAppendAndFailures) {
    auto m = std::make_unique<TSlave_wMBus>();
    m->ALA_Manu_str = "ABC";
    fake.lists.Wireless.Append(std::move(m));
    TSaveConfXML c = Conf(14, 0);
    c.Append = 1;
    EXPECT_FALSE(Wireless(c, false));  // nothing to append to
    EXPECT_FALSE(xml_test::fs::exists(path));
    c.Append = 0;
    ASSERT_TRUE(Wireless(c, false));
    c.Append = 1;
    ASSERT_TRUE(Wireless(c, false));
    pugi::xml_document d;
    ASSERT_TRUE(d.load_file(path.c_str()));
    // The slave has no variables, so counting the nodes is enough: one from the first save and one
    // appended.
    EXPECT_EQ(std::distance(d.child("M-Bus_Network").children("Nodo").begin(),
                            d.child("M-Bus_Network").children("Nodo").end()),
              2);
    // Append is still 1 here, so this save already fails for want of a file to load.
    c.File_Name = dir.Path("no/such/dir/conf.xml");
    EXPECT_FALSE(Wireless(c, false));
}

}  // namespace
}  // namespace korvex
