// Library lifecycle and the result codes of the exports, with and without an engine.
// Scans here are aimed at an address where no gateway answers; nothing waits for their end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Korvex_MBus_Scan.h"
#include "interface_test_support.h"
#include "korvex_version.h"

using namespace korvex;
using namespace korvex::iface;
using namespace korvex::iface::testing;

namespace {

using Lifecycle = LibraryTest;

TEST_F(Lifecycle, VersionBeforeInit) { EXPECT_EQ(Get_Version(), KORVEX_VERSION_NUMBER); }

TEST_F(Lifecycle, InitTwiceThenDeInitTwice) {
    EXPECT_EQ(Init_Scan(), 1);
    EXPECT_EQ(Init_Scan(), 2);
    EXPECT_EQ(Get_Version(), KORVEX_VERSION_NUMBER);
    EXPECT_EQ(DeInit_Scan(), 1);
    EXPECT_EQ(DeInit_Scan(), 0);
    EXPECT_EQ(Init_Scan(), 1) << "the library can be initialised again";
    EXPECT_EQ(DeInit_Scan(), 1);
}

TEST_F(Lifecycle, ResultsWithoutEngine) {
    int32_t count = 55;
    uint8_t new_frame = 9;
    EXPECT_EQ(DeInit_Scan(), 0);
    EXPECT_EQ(Start_Scan(Wired_Start()), 2);
    EXPECT_EQ(Start_Scan_Wireless(Wireless_Start(47101)), 2);
    EXPECT_EQ(Stop_Scan(), 1);
    EXPECT_EQ(Abort_Scan(), 1);
    EXPECT_EQ(Stop_Scan_Wireless(), 1);
    EXPECT_EQ(Abort_Scan_Wireless(), 1);
    EXPECT_EQ(In_Scan(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Num_MBus_Wireless_Device(&new_frame), 0);
    EXPECT_EQ(new_frame, 0) << "no engine, no telegram";
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, u"000102030405060708090A0B0C0D0E0F"), 4);
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, u"short"), 4) << "4 whatever the text";
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, nullptr), 4);
}

TEST_F(Lifecycle, FileExportsWithoutEngine) {
    TempDir dir;
    const std::u16string conf = dir.U16("conf.xml");
    EXPECT_EQ(Save_Slaves_Wireless_XML(dir.U16("scan.xml").c_str()), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "scan.xml"));
    EXPECT_EQ(Save_XML_Configuration(20113, 0, 0, conf.c_str(), 0, 0), 2);
    EXPECT_EQ(Save_XML_Configuration(20158, 0, 0, conf.c_str(), 0, 0), 4) << "no engine: no slaves to write";
    EXPECT_EQ(Save_XML_Configuration_Wireless(20158, 0, 0, conf.c_str(), 0, 0), 2);
    EXPECT_EQ(Save_XML_Configuration_Wireless(20252, 0, 0, conf.c_str(), 0, 0), 4);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "conf.xml"));
}

TEST_F(Lifecycle, InitStartsWithEmptyListsAndDeInitClearsThem) {
    Add_Wired_Slave(1, "11");
    Add_Wireless_Slave(0x11);
    ASSERT_EQ(Init_Scan(), 1);
    EXPECT_EQ(Wired_Count(), 0);
    EXPECT_EQ(Wireless_Count(), 0);
    Add_Wired_Slave(2, "22");
    Add_Wireless_Slave(0x22);
    ASSERT_EQ(DeInit_Scan(), 1);
    EXPECT_EQ(Wired_Count(), 0);
    EXPECT_EQ(Wireless_Count(), 0);
}

TEST_F(Lifecycle, StartWhileRunningReturns3AndKeepsTheList) {
    ASSERT_EQ(Init_Scan(), 1);
    ASSERT_EQ(Start_Scan(Wired_Start()), 1);
    int32_t count = -1;
    EXPECT_EQ(In_Scan(&count), 1);
    Add_Wired_Slave(5, "12345678");
    Add_Wireless_Slave(0x44);
    EXPECT_EQ(Start_Scan(Wired_Start()), 3);
    EXPECT_EQ(Start_Scan_Wireless(Wireless_Start(47102)), 3);
    EXPECT_EQ(Wired_Count(), 1) << "a refused start clears nothing";
    EXPECT_EQ(Wireless_Count(), 1);
    EXPECT_EQ(In_Scan(&count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(DeInit_Scan(), 1) << "ends the running scan";
    EXPECT_EQ(In_Scan(&count), 0);
}

TEST_F(Lifecycle, WiredStartDuringAWirelessScanReturns3AndKeepsTheWiredList) {
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(5, "12345678");
    Add_Wired_Slave(6, "87654321");
    ASSERT_EQ(Start_Scan_Wireless(Wireless_Start(47106)), 1);
    EXPECT_EQ(Start_Scan(Wired_Start()), 3);
    EXPECT_EQ(Wired_Count(), 2);
    int32_t count = -1;
    EXPECT_EQ(In_Scan(&count), 1);
    EXPECT_EQ(count, 0) << "the refused wired start leaves the wireless scan the last started";
}

TEST_F(Lifecycle, StartCreatesTheFolderOfTheResultFile) {
    TempDir dir;
    ASSERT_EQ(Init_Scan(), 1);
    const std::u16string first = dir.U16("a/b/scan.xml");
    ASSERT_EQ(Start_Scan(Wired_Start(first.c_str())), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "a" / "b"));
    const std::u16string refused = dir.U16("c/d/scan.xml");
    EXPECT_EQ(Start_Scan(Wired_Start(refused.c_str())), 3);
    EXPECT_EQ(Start_Scan_Wireless(Wireless_Start(47103, refused.c_str())), 3);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "c")) << "a refused start makes no folder";
}

TEST_F(Lifecycle, WiredStartClearsOnlyTheWiredList) {
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(1, "1");
    Add_Wireless_Slave(0x01);
    ASSERT_EQ(Start_Scan(Wired_Start()), 1);
    EXPECT_EQ(Wired_Count(), 0);
    EXPECT_EQ(Wireless_Count(), 1);
}

TEST_F(Lifecycle, WirelessStartClearsOnlyTheWirelessList) {
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(1, "1");
    Add_Wireless_Slave(0x01);
    ASSERT_EQ(Start_Scan_Wireless(Wireless_Start(47104)), 1);
    EXPECT_EQ(Wired_Count(), 1);
    EXPECT_EQ(Wireless_Count(), 0);
}

TEST_F(Lifecycle, InScanCountsTheListOfTheLastStartedKind) {
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wired_Slave(1, "1");
    Add_Wired_Slave(2, "2");
    int32_t count = -1;
    EXPECT_EQ(In_Scan(&count), 0);
    EXPECT_EQ(count, 2) << "before any scan: the wired list";
    ASSERT_EQ(Start_Scan_Wireless(Wireless_Start(47105)), 1);
    Add_Wireless_Slave(0x01);
    Add_Wireless_Slave(0x02);
    Add_Wireless_Slave(0x03);
    EXPECT_EQ(In_Scan(&count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(In_Scan(nullptr), 1) << "a null pointer only skips the count";
}

TEST_F(Lifecycle, NewFrameReadAndClearedInOneExchange) {
    ASSERT_EQ(Init_Scan(), 1);
    Add_Wireless_Slave(0x01);
    Add_Wireless_Slave(0x02);
    Library().Engine()->Wireless().Note_New_Frame();
    uint8_t new_frame = 7;
    EXPECT_EQ(Num_MBus_Wireless_Device(&new_frame), 2);
    EXPECT_EQ(new_frame, 1);
    EXPECT_EQ(Num_MBus_Wireless_Device(&new_frame), 2);
    EXPECT_EQ(new_frame, 0) << "no telegram between the two calls";
    Library().Engine()->Wireless().Note_New_Frame();
    EXPECT_EQ(Num_MBus_Wireless_Device(nullptr), 2);
    EXPECT_TRUE(Library().Engine()->Wireless().New_Frame_Pending())
        << "a null pointer leaves the flag for the next call";
}

TEST_F(Lifecycle, InsertKeyResultCodes) {
    ASSERT_EQ(Init_Scan(), 1);
    TSlave_wMBus &meter = Add_Wireless_Slave(0x01);
    const std::u16string good = u"000102030405060708090A0B0C0D0E0F";
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, good.substr(0, 31).c_str()), 2);
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, (good + u"0").c_str()), 2);
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, nullptr), 2) << "a null key is the empty text";
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, u"000102030405060708090a0B0C0D0E0F"), 3);
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, u"0001020304050607080G0A0B0C0D0E0F"), 3);
    // No scan receives: the engine refuses the key, the export still reports it passed on.
    EXPECT_EQ(Insert_MBus_Wireless_Key(0, good.c_str()), 1);
    EXPECT_EQ(Insert_MBus_Wireless_Key(99, good.c_str()), 1) << "an unknown index is passed on unchanged";
    std::lock_guard lock(Library().Lists.Wireless.Lock);
    EXPECT_FALSE(meter.Enable_Key) << "a key refused by the engine is not stored";
}

TEST_F(Lifecycle, StopAndAbortWithEngineReturn1) {
    ASSERT_EQ(Init_Scan(), 1);
    EXPECT_EQ(Stop_Scan(), 1);
    EXPECT_EQ(Abort_Scan(), 1);
    EXPECT_EQ(Stop_Scan_Wireless(), 1);
    EXPECT_EQ(Abort_Scan_Wireless(), 1);
    // Requests given while no scan runs are cleared by the next start.
    ASSERT_EQ(Start_Scan(Wired_Start()), 1);
    EXPECT_FALSE(Library().Engine()->Flags().FStopScan);
    EXPECT_FALSE(Library().Engine()->Flags().FAbortScan);
}

TEST_F(Lifecycle, StartRightAfterInitFromAnotherThread) {
    // Init_Scan returns with the engine fully set up: a start on another thread at once
    // finds it ready.
    ASSERT_EQ(Init_Scan(), 1);
    int32_t result = 0;
    std::thread host([&] { result = Start_Scan(Wired_Start()); });
    host.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(In_Scan(nullptr), 1);
}

}  // namespace
