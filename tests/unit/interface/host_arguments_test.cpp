#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "interface/host_arguments.h"
#include "interface_test_support.h"

using namespace korvex;
using namespace korvex::iface;

namespace {

void Host_Callback(int32_t, int32_t, int32_t, int32_t) {}
void Host_Wireless_Callback(int32_t) {}

TEST(HostArguments, RadioModeCodeFromSelector) {
    const std::vector<std::pair<int32_t, int32_t>> cases = {{1, 5}, {2, 15}, {3, 17}, {4, 11}, {0, 1}, {5, 1}, {-1, 1}};
    for (auto [selector, code] : cases) EXPECT_EQ(Radio_Mode_Code(selector), code) << "selector " << selector;
}

struct YesNoCase {
    uint8_t byte_field;
    int32_t int_field;
    bool expected;
};

TEST(HostArguments, WiredYesFieldsCountOnlyWhenOne) {
    const std::vector<YesNoCase> cases = {{0, 0, false}, {1, 1, true}, {2, 2, false}, {255, -1, false}};
    for (const auto &c : cases) {
        TScanDataIn in{};
        in.AppReset = c.byte_field;
        in.SNDNKE = c.byte_field;
        in.FixCField = c.int_field;
        in.RemoteTimeout = c.int_field;
        const TWiredStart s = Wired_Start_From_Host(in);
        EXPECT_EQ(s.AppReset, c.expected) << int(c.byte_field);
        EXPECT_EQ(s.SNDNKE, c.expected) << int(c.byte_field);
        EXPECT_EQ(s.FixCField, c.expected) << c.int_field;
        EXPECT_EQ(s.RemoteTimeout, c.expected) << c.int_field;
    }
}

TEST(HostArguments, WiredScanTypeOnlyOneIsPrimary) {
    const std::vector<std::pair<uint8_t, TScanType>> cases = {
        {0, saSecondaryAddress}, {1, saPrimaryAddress}, {2, saSecondaryAddress}, {255, saSecondaryAddress}};
    for (auto [scant, type] : cases) {
        TScanDataIn in{};
        in.ScanT = scant;
        EXPECT_EQ(Wired_Start_From_Host(in).ScanT, type) << int(scant);
    }
}

TEST(HostArguments, WiredValuesPassedOn) {
    TScanDataIn in{};
    in.Baud = 9600;
    in.Par = 2;
    in.CutAfter = -4;
    in.FixCFieldValue = 2;  // zero or non-zero: passed on as it is
    in.IP_COM = u"gateway.local";
    in.SaveXMLFile = u"/tmp/\u00E4/scan.xml";
    in.Proc_Slave_List = Host_Callback;
    const TWiredStart s = Wired_Start_From_Host(in);
    EXPECT_EQ(s.Baud, 9600);
    EXPECT_EQ(s.Par, 2);
    EXPECT_EQ(s.CutAfter, -4);
    EXPECT_EQ(s.FixCFieldValue, 2);
    EXPECT_EQ(s.IP_COM, "gateway.local");
    EXPECT_EQ(s.SaveXMLFile, "/tmp/\xC3\xA4/scan.xml");
    EXPECT_EQ(s.Proc_Slave_List, &Host_Callback);
}

TEST(HostArguments, WiredNullTextsAreEmpty) {
    TScanDataIn in{};
    const TWiredStart s = Wired_Start_From_Host(in);
    EXPECT_EQ(s.IP_COM, "");
    EXPECT_EQ(s.SaveXMLFile, "");
    EXPECT_EQ(s.Proc_Slave_List, nullptr);
}

TEST(HostArguments, WirelessValuesPassedOn) {
    TScanWirelessDataIn in{};
    in.Reserved[0] = 0xFF;
    in.Port = 5001;
    in.wMBus_Mode = 3;
    in.wMBus_Radio_Channel = -7;
    in.RemoteTimeout = 2;
    in.IP_COM = u"10.0.0.7";
    in.Proc_Wireless = Host_Wireless_Callback;
    in.SaveXMLFile = nullptr;
    const TWirelessStart s = Wireless_Start_From_Host(in);
    EXPECT_EQ(s.Port, 5001);
    EXPECT_EQ(s.wMBus_Mode, 17);
    EXPECT_EQ(s.wMBus_Radio_Channel, -7);
    EXPECT_FALSE(s.RemoteTimeout) << "2 means no";
    EXPECT_EQ(s.IP_COM, "10.0.0.7");
    EXPECT_EQ(s.Proc_Wireless, &Host_Wireless_Callback);
    EXPECT_EQ(s.SaveXMLFile, "");
}

TEST(HostArguments, PrepareDirectory) {
    korvex::iface::testing::TempDir dir;
    EXPECT_TRUE(Prepare_Directory("scan.xml")) << "a bare file name has no folder to make";
    EXPECT_TRUE(Prepare_Directory(""));
    const auto nested = dir.Path() / "a" / "b" / "c";
    EXPECT_TRUE(Prepare_Directory((nested / "scan.xml").string()));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_TRUE(Prepare_Directory((nested / "again.xml").string())) << "an existing folder";
    std::ofstream(dir.Path() / "plain_file") << "x";
    EXPECT_FALSE(Prepare_Directory((dir.Path() / "plain_file" / "sub" / "scan.xml").string()))
        << "a folder under a file cannot be made";
}

}  // namespace
