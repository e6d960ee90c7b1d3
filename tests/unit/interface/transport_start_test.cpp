// Start_Scan_Transport through the exports: the records it refuses, and a device that is not
// there ending the scan it started with its own cause.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Korvex_MBus_Scan.h"
#include "interface_test_support.h"

using namespace korvex::iface::testing;

namespace {

using TransportStart = LibraryTest;

TScanDataIn Data_In(const std::u16string &device, int32_t baud = 2400) {
    TScanDataIn in{};
    in.ScanT = 1;
    in.Baud = baud;
    in.CutAfter = 3;
    in.IP_COM = device.c_str();
    return in;
}

TScanTransport Serial() {
    TScanTransport t{};
    t.Size = sizeof t;
    t.Transport = KORVEX_TRANSPORT_SERIAL;
    t.Parity = KORVEX_PARITY_EVEN;
    return t;
}

TEST_F(TransportStart, RefusesARecordOutOfItsRanges) {
    const std::u16string device = u"/dev/ttyUSB0";
    const std::u16string none;
    struct Case {
        const char *rule;
        TScanTransport t;
        int32_t baud;
        const std::u16string *name;
    };
    auto with = [](auto change) {
        TScanTransport t = Serial();
        change(t);
        return t;
    };
    const Case cases[] = {
        {"Size below the first version's", with([](TScanTransport &t) { t.Size = KORVEX_SCAN_TRANSPORT_SIZE_1 - 1; }),
         2400, &device},
        {"an unknown transport", with([](TScanTransport &t) { t.Transport = 3; }), 2400, &device},
        {"an unknown parity", with([](TScanTransport &t) { t.Parity = 3; }), 2400, &device},
        {"a baud rate below 300", Serial(), 299, &device},
        {"a baud rate above 38400", Serial(), 38401, &device},
        {"no device named", Serial(), 2400, &none},
        {"a connect time-out below 0", with([](TScanTransport &t) { t.Connect_TimeOut = -1; }), 2400, &device},
        {"a connect time-out above a minute", with([](TScanTransport &t) { t.Connect_TimeOut = 60001; }), 2400,
         &device},
        {"TCP port 0", with([](TScanTransport &t) { t.Transport = KORVEX_TRANSPORT_TCP; }), 2400, &device},
        {"TCP port 65536",
         with([](TScanTransport &t) {
             t.Transport = KORVEX_TRANSPORT_TCP;
             t.Tcp_Port = 65536;
         }),
         2400, &device},
    };
    ASSERT_EQ(Init_Scan(), 1);
    for (const Case &c : cases) EXPECT_EQ(Start_Scan_Transport(Data_In(*c.name, c.baud), &c.t), 4) << c.rule;
    EXPECT_EQ(Start_Scan_Transport(Data_In(device), nullptr), 4) << "no record";
    EXPECT_EQ(In_Scan(nullptr), 0);
    DeInit_Scan();
    const TScanTransport ok = Serial();
    EXPECT_EQ(Start_Scan_Transport(Data_In(device), &ok), 2) << "no engine";
}

TEST_F(TransportStart, ADeviceThatIsNotThereEndsTheScanWithItsCause) {
    TempDir dir;
    const std::u16string device = u"/dev/korvex-no-such-serial-device";
    const std::u16string file = dir.U16("wired.xml");
    TScanDataIn in = Data_In(device);
    in.SaveXMLFile = file.c_str();
    const TScanTransport t = Serial();
    ASSERT_EQ(Init_Scan(), 1);
    ASSERT_EQ(Start_Scan_Transport(in, &t), 1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (In_Scan(nullptr) == 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TScanOutcome o{};
    o.Size = sizeof o;
    ASSERT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 1);
    EXPECT_EQ(o.Ended, KORVEX_ENDED_NO_DEVICE);
    EXPECT_NE(std::string(o.Text).find("/dev/korvex-no-such-serial-device does not exist"), std::string::npos) << o.Text;
    EXPECT_EQ(o.Gateway_Restored, KORVEX_RESTORE_NOT_TRIED) << "no gateway to switch back";
    EXPECT_EQ(o.Restore_Attempts, 0);
    EXPECT_EQ(o.Requests_Sent, 0u);
    EXPECT_EQ(o.Result_File, KORVEX_FILE_WRITTEN) << "the file of an empty scan, as through a gateway";
}

TEST_F(TransportStart, ATextLongerThanItsFieldLosesWholeClauses) {
    const std::string name = "/dev/serial/by-id/usb-level-converter-with-a-very-long-name-" + std::string(40, 'x');
    const std::u16string device(name.begin(), name.end());
    const TScanTransport t = Serial();
    ASSERT_EQ(Init_Scan(), 1);
    ASSERT_EQ(Start_Scan_Transport(Data_In(device), &t), 1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (In_Scan(nullptr) == 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    TScanOutcome o{};
    o.Size = sizeof o;
    ASSERT_EQ(Get_Scan_Outcome(KORVEX_KIND_WIRED, &o), 1);
    EXPECT_EQ(std::string(o.Text), "the serial device " + name + " does not exist");
}

}  // namespace
