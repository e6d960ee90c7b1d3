// The file exports: result codes, folders, and the options each export hands the writers.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "Korvex_MBus_Scan.h"
#include "interface_test_support.h"

using namespace korvex;
using namespace korvex::iface;
using namespace korvex::iface::testing;

namespace {

using FileExports = LibraryTest;

std::string Read_File(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pugi::xml_node First_Nodo(pugi::xml_document &doc, const std::filesystem::path &path) {
    EXPECT_TRUE(doc.load_file(path.c_str())) << path;
    return doc.child("M-Bus_Network").child("Nodo");
}

TEST_F(FileExports, WiredConfigurationModelCodes) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(7, "12345678");
    const std::u16string path = dir.U16("conf.xml");
    EXPECT_EQ(Save_XML_Configuration(20113, 0, 0, path.c_str(), 1, 0), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "conf.xml"));

    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 0), 1);
    pugi::xml_document doc1;
    EXPECT_FALSE(First_Nodo(doc1, dir.Path() / "conf.xml").attribute("MBus_Type")) << "model 20158: index 1";

    ASSERT_EQ(Save_XML_Configuration(20252, 0, 0, path.c_str(), 1, 0), 1);
    pugi::xml_document doc14;
    EXPECT_STREQ(First_Nodo(doc14, dir.Path() / "conf.xml").attribute("MBus_Type").value(), "1")
        << "model 20252: index 14";
}

TEST_F(FileExports, WiredConfigurationEmptyListTouchesNoFile) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    std::ofstream(dir.Path() / "conf.xml") << "keep";
    const std::u16string path = dir.U16("conf.xml");
    EXPECT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 0), 4);
    EXPECT_EQ(Read_File(dir.Path() / "conf.xml"), "keep");
}

TEST_F(FileExports, WiredConfigurationFolders) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(1, "1");
    const std::u16string nested = dir.U16("x/y/conf.xml");
    EXPECT_EQ(Save_XML_Configuration(20158, 0, 0, nested.c_str(), 1, 0), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "x" / "y" / "conf.xml"));
    std::ofstream(dir.Path() / "plain") << "x";
    const std::u16string blocked = dir.U16("plain/sub/conf.xml");
    EXPECT_EQ(Save_XML_Configuration(20158, 0, 0, blocked.c_str(), 1, 0), 3);
    EXPECT_EQ(Save_XML_Configuration_Wireless(20252, 0, 0, blocked.c_str(), 1, 0), 3);
}

TEST_F(FileExports, WiredConfigurationAppendNeedsTheFile) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(1, "1");
    const std::u16string path = dir.U16("conf.xml");
    EXPECT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 1), 4) << "nothing to append to";
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "conf.xml"));
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 0), 1);
    // Append is zero or non-zero: 2 appends.
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 2), 1);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir.Path() / "conf.xml").c_str()));
    size_t nodes = 0;
    for (auto n : doc.child("M-Bus_Network").children("Nodo")) {
        (void)n;
        ++nodes;
    }
    EXPECT_EQ(nodes, 2u);
}

TEST_F(FileExports, WiredConfigurationCarriesTheLastWiredOptions) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(3, "345");
    const std::u16string path = dir.U16("conf.xml");
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 0), 1);
    {
        pugi::xml_document doc;
        pugi::xml_node nodo = First_Nodo(doc, dir.Path() / "conf.xml");
        EXPECT_STREQ(nodo.attribute("Node_ID_Type").value(), "0") << "initial options";
        EXPECT_STREQ(nodo.attribute("Send_SND_NKE").value(), "0");
        EXPECT_STREQ(nodo.attribute("Reset_App").value(), "0");
        EXPECT_STREQ(nodo.attribute("Cut_After").value(), "3");
    }

    TScanDataIn in = Wired_Start();
    in.ScanT = 0;  // secondary search
    in.SNDNKE = 1;
    in.AppReset = 0;
    in.CutAfter = 5;
    ASSERT_EQ(Start_Scan(in), 1);
    Add_Wired_Slave(4, "456");
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 0), 1) << "also during a scan";
    {
        pugi::xml_document doc;
        pugi::xml_node nodo = First_Nodo(doc, dir.Path() / "conf.xml");
        EXPECT_STREQ(nodo.attribute("ID_Primary").value(), "4");
        EXPECT_STREQ(nodo.attribute("Node_ID_Type").value(), "1");
        EXPECT_STREQ(nodo.attribute("Send_SND_NKE").value(), "1");
        EXPECT_STREQ(nodo.attribute("Reset_App").value(), "0");
        EXPECT_STREQ(nodo.attribute("Cut_After").value(), "5");
    }

    // The wireless configuration ignores them.
    Add_Wireless_Slave(0x12345678);
    ASSERT_EQ(Save_XML_Configuration_Wireless(20252, 0, 0, path.c_str(), 1, 0), 1);
    {
        pugi::xml_document doc;
        pugi::xml_node nodo = First_Nodo(doc, dir.Path() / "conf.xml");
        EXPECT_STREQ(nodo.attribute("Node_ID_Type").value(), "0");
        EXPECT_STREQ(nodo.attribute("Send_SND_NKE").value(), "0");
        EXPECT_STREQ(nodo.attribute("Cut_After").value(), "3");
        EXPECT_STREQ(nodo.attribute("wMBus_Add").value(), "305419896");
    }

    // Init_Scan sets the options back to their initial values.
    ASSERT_EQ(DeInit_Scan(), 1);
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(3, "345");
    ASSERT_EQ(Save_XML_Configuration(20158, 0, 0, path.c_str(), 1, 0), 1);
    pugi::xml_document doc;
    EXPECT_STREQ(First_Nodo(doc, dir.Path() / "conf.xml").attribute("Cut_After").value(), "3");
}

TEST_F(FileExports, WirelessConfigurationModelAndEmptyList) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    const std::u16string path = dir.U16("wconf.xml");
    EXPECT_EQ(Save_XML_Configuration_Wireless(20252, 0, 0, path.c_str(), 1, 0), 4) << "empty list";
    Add_Wireless_Slave(1);
    EXPECT_EQ(Save_XML_Configuration_Wireless(20158, 0, 0, path.c_str(), 1, 0), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "wconf.xml"));
    EXPECT_EQ(Save_XML_Configuration_Wireless(20252, 0, 0, path.c_str(), 1, 0), 1);
}

TEST_F(FileExports, WirelessScanResultOnDemand) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    const std::u16string path = dir.U16("wscan.xml");
    ASSERT_EQ(Save_Slaves_Wireless_XML(path.c_str()), 1);
    EXPECT_EQ(Read_File(dir.Path() / "wscan.xml"), "<SCAN_M-Bus_Wireless/>") << "no telegram yet";
    {
        std::lock_guard path_lock(Library().Save_Path_Lock);
        EXPECT_EQ(Library().Engine()->Get_SaveXMLFile(), (dir.Path() / "wscan.xml").string())
            << "the path the scan writes at its end";
    }
    const std::u16string missing_folder = dir.U16("none/wscan.xml");
    EXPECT_EQ(Save_Slaves_Wireless_XML(missing_folder.c_str()), 3) << "no folder is made";
    EXPECT_EQ(Save_Slaves_Wireless_XML(u""), 3);
    EXPECT_EQ(Save_Slaves_Wireless_XML(nullptr), 3);
}

// Check_BCD, like every yes/no argument of the host, counts only when it is exactly 1.
TEST_F(FileExports, CheckBcdMarksBcdVariablesOnlyWhenOne) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    const auto bcd_variable = [] {
        auto v = std::make_unique<TVariable_MBus>();
        v->dimension = 12;  // 8-digit BCD
        v->Is_BCD = true;
        v->Real_Wireless_Var = true;
        return v;
    };
    Add_Wired_Slave(1, "1");
    {
        std::lock_guard lock(Library().Lists.Wired.Lock);
        Library().Lists.Wired.Items.back()->List_Var.push_back(bcd_variable());
    }
    TSlave_wMBus &meter = Add_Wireless_Slave(1);
    {
        std::lock_guard lock(Library().Lists.Wireless.Lock);
        meter.List_Var.push_back(bcd_variable());
    }
    const struct {
        const char *rule;
        int32_t check_bcd;
        const char *mark;
    } cases[] = {
        {"zero_is_no", 0, "0"},
        {"one_is_yes", 1, "1"},
        {"two_is_no", 2, "0"},
        {"minus_one_is_no", -1, "0"},
    };
    const std::u16string path = dir.U16("conf.xml");
    for (const auto &c : cases) {
        ASSERT_EQ(Save_XML_Configuration(20158, 0, c.check_bcd, path.c_str(), 1, 0), 1) << c.rule;
        pugi::xml_document wired;
        EXPECT_STREQ(First_Nodo(wired, dir.Path() / "conf.xml").child("Variabile").attribute("BCDtoINT").value(),
                     c.mark)
            << "wired " << c.rule;
        ASSERT_EQ(Save_XML_Configuration_Wireless(20252, 0, c.check_bcd, path.c_str(), 1, 0), 1) << c.rule;
        pugi::xml_document wireless;
        EXPECT_STREQ(First_Nodo(wireless, dir.Path() / "conf.xml").child("Variabile").attribute("BCDtoINT").value(),
                     c.mark)
            << "wireless " << c.rule;
    }
}

TEST_F(FileExports, NullFileNamesNeverCrash) {
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(1, "1");
    Add_Wireless_Slave(1);
    EXPECT_EQ(Save_XML_Configuration(20158, 0, 0, nullptr, 1, 0), 4);
    EXPECT_EQ(Save_XML_Configuration_Wireless(20252, 0, 0, nullptr, 1, 0), 4);
}

}  // namespace
