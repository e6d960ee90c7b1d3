// DeInit_Scan on one host thread while another is still inside an export that uses the
// engine: the export finishes on live memory and gives its normal result, DeInit_Scan
// returns 1, and the library is left without an engine and with empty lists. Each case makes the
// export's work long (a large file to append onto, a long list) and calls DeInit_Scan
// 20 ms into it; run under ASan and TSan these show any use of freed memory or any race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "unit/interface/interface_test_support.h"

namespace korvex::iface::testing {
namespace {

using namespace std::chrono_literals;

// A configuration file of about `bytes` bytes in the gateway's format, to append onto.
void Write_Large_Configuration(const std::filesystem::path &path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "<M-Bus_Network>";
    size_t written = 15;
    for (int n = 0; written < bytes; ++n) {
        std::string nodo = "<Nodo Node_Enable=\"1\" ID_Primary=\"" + std::to_string(n % 251) +
                           "\" ID_Secondary=\"00000000\" Descrizione=\"KAM\">";
        for (int v = 0; v < 8; ++v)
            nodo += "<Variabile Enable=\"1\" Position=\"" + std::to_string(v + 1) + "\" Description=\"Energy Wh\"/>";
        nodo += "</Nodo>";
        out << nodo;
        written += nodo.size();
    }
    out << "</M-Bus_Network>";
}

void Fill_Lists(int wired, int wireless) {
    for (int i = 0; i < wired; ++i)
        Add_Wired_Slave(static_cast<uint16_t>(i % 251), "000000" + std::to_string(10 + i % 90));
    for (int i = 0; i < wireless; ++i) {
        TSlave_wMBus &s = Add_Wireless_Slave(0x10000000 + i);
        std::lock_guard lock(Library().Lists.Wireless.Lock);
        for (int v = 0; v < 4; ++v) {
            auto var = std::make_unique<TVariable_MBus>();
            var->Description = "Volume m3";
            var->ValueStr = std::to_string(i);
            var->Real_Wireless_Var = true;
            s.List_Var.push_back(std::move(var));
        }
    }
}

struct Race {
    const char *name;
    // The export's call; `dir` holds its files. Returns the export's result.
    std::function<int32_t(const TempDir &dir)> call;
    std::vector<int32_t> accepted;  // what the export may return when DeInit_Scan overtakes it
};

class DeInitRace : public LibraryTest, public ::testing::WithParamInterface<Race> {};

TEST_P(DeInitRace, ExportFinishesOnLiveMemoryAndDeInitSucceeds) {
    TempDir dir;
    Write_Large_Configuration(dir.Path() / "big.xml", 20u << 20);
    ASSERT_EQ(Init_Scan(), 1);
    Fill_Lists(200, 20000);

    std::atomic<bool> export_done{false};
    std::atomic<bool> deinit_began_before_the_end{false};
    int32_t result = -1;
    std::thread host([&] {
        result = GetParam().call(dir);
        export_done = true;
    });
    std::this_thread::sleep_for(20ms);
    deinit_began_before_the_end = !export_done;
    EXPECT_EQ(DeInit_Scan(), 1);
    host.join();

    EXPECT_TRUE(deinit_began_before_the_end) << "the export had ended before DeInit_Scan: no race was made";
    EXPECT_NE(std::find(GetParam().accepted.begin(), GetParam().accepted.end(), result), GetParam().accepted.end())
        << "result " << result;
    EXPECT_FALSE(Library().Engine()) << "no engine afterwards";
    EXPECT_EQ(Wired_Count(), 0);
    EXPECT_EQ(Wireless_Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(FourExports, DeInitRace,
                         ::testing::Values(Race{"SaveXMLConfiguration",
                                                [](const TempDir &dir) {
                                                    const std::u16string path = dir.U16("big.xml");
                                                    return Save_XML_Configuration(20252, 0, 0, path.c_str(), 1, 1);
                                                },
                                                {1}},
                                           Race{"SaveXMLConfigurationWireless",
                                                [](const TempDir &dir) {
                                                    const std::u16string path = dir.U16("big.xml");
                                                    return Save_XML_Configuration_Wireless(20252, 0, 0, path.c_str(), 1,
                                                                                           1);
                                                },
                                                {1}},
                                           Race{"SaveSlavesWirelessXML",
                                                [](const TempDir &dir) {
                                                    const std::u16string path = dir.U16("wireless_scan.xml");
                                                    int32_t r = 1;
                                                    // Saved again and again until DeInit_Scan has withdrawn the engine.
                                                    for (int i = 0; i < 1000 && r == 1; ++i)
                                                        r = Save_Slaves_Wireless_XML(path.c_str());
                                                    return r;
                                                },
                                                {2}},
                                           Race{"InsertMBusWirelessKey",
                                                [](const TempDir &) {
                                                    const char16_t *key = u"000102030405060708090A0B0C0D0E0F";
                                                    int32_t r = 1;
                                                    for (int i = 0; i < 10000000 && r == 1; ++i)
                                                        r = Insert_MBus_Wireless_Key(i % 20000, key);
                                                    return r;
                                                },
                                                {4}}),
                         [](const ::testing::TestParamInfo<Race> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvex::iface::testing

namespace korvex::iface::testing {
namespace {

// A start at every offset into DeInit_Scan, wired and wireless: it is refused with 2 (no
// engine) or it starts, and then its scan is ended by the DeInit_Scan under way, its file
// written. Towards a gateway that never answers, so the scan is still running when it ends.
class StartDuringDeInit : public LibraryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartDuringDeInit, RunsOnALiveEngineOrIsRefused) {
    const bool wireless = GetParam();
    int started = 0, refused = 0;
    // -6: the start returns before DeInit_Scan begins; from 0 on they race.
    for (int offset_ms = -6; offset_ms <= 150; offset_ms += 6) {
        TempDir dir;
        const std::u16string file = dir.U16("scan.xml");
        ASSERT_EQ(Init_Scan(), 1);
        std::atomic<int32_t> result{-1};
        std::thread starter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(offset_ms, 0)));
            result = wireless ? Start_Scan_Wireless(Wireless_Start(10377, file.c_str()))
                              : Start_Scan(Wired_Start(file.c_str()));
        });
        if (offset_ms < 0) {
            while (result == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        EXPECT_EQ(DeInit_Scan(), 1);
        starter.join();
        if (result == 2) {
            ++refused;
        } else {
            ASSERT_EQ(result, 1) << offset_ms << " ms";
            // Started before DeInit_Scan withdrew the engine: it ended that scan with its file.
            EXPECT_TRUE(std::filesystem::exists(dir.Path() / "scan.xml")) << offset_ms << " ms";
            ++started;
        }
        EXPECT_EQ(In_Scan(nullptr), 0);
    }
    // Both sides of the withdrawal were met (the first round starts for certain).
    EXPECT_GT(started, 0);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, StartDuringDeInit, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "Wireless" : "Wired"); });

}  // namespace
}  // namespace korvex::iface::testing
