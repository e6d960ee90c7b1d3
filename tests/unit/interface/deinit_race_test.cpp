// DeInit_Scan on one host thread while another is still inside an export that uses the
// engine: the export finishes on live memory and gives its normal result, DeInit_Scan
// returns 1, and the library is left without an engine and with empty lists. Each case makes the
// export's work long (a large file to append onto, a long list) and calls DeInit_Scan
// 20 ms into it; run under ASan and TSan these show any use of freed memory or any race.
#include <gtest/gtest.h>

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
