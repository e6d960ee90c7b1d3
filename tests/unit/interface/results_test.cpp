// Reading the lists through the exports: index bounds, null pointers, the fields written
// and the bytes left alone; the manufacturer text buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "interface_test_support.h"

using namespace korvex;
using namespace korvex::iface;
using namespace korvex::iface::testing;

namespace {

using Results = LibraryTest;

struct WiredCase {
    const char *name;
    uint16_t primary;
    std::string secondary;
    int32_t expected_secondary;
};

TEST_F(Results, WiredIdentification) {
    const std::vector<WiredCase> cases = {
        {"bcd_digits_read_as_hex", 5, "12345678", 0x12345678},
        {"short_text", 0, "07", 7},
        {"top_bit_set_wraps_negative", 250, "99999999", static_cast<int32_t>(0x99999999u)},
        {"not_a_number_gives_0", 255, "ZZ", 0},
        {"empty_gives_0", 17, "", 0},
    };
    for (const auto &c : cases) Add_Wired_Slave(c.primary, c.secondary);
    for (size_t i = 0; i < cases.size(); ++i) {
        int32_t primary = -1, secondary = -1;
        ASSERT_EQ(Get_ID_MBus_Wired(static_cast<int32_t>(i), &primary, &secondary), 1) << cases[i].name;
        EXPECT_EQ(primary, cases[i].primary) << cases[i].name;
        EXPECT_EQ(secondary, cases[i].expected_secondary) << cases[i].name;
    }
}

TEST_F(Results, WiredOutsideTheListWritesNothing) {
    Add_Wired_Slave(1, "11");
    Add_Wired_Slave(2, "22");
    for (int32_t index : {2, -1, INT_MIN, INT_MAX}) {
        int32_t primary = 1234, secondary = 5678;
        EXPECT_EQ(Get_ID_MBus_Wired(index, &primary, &secondary), 0) << index;
        EXPECT_EQ(primary, 1234) << index;
        EXPECT_EQ(secondary, 5678) << index;
    }
}

TEST_F(Results, WiredNullPointersRefused) {
    Add_Wired_Slave(1, "11");
    int32_t value = 99;
    EXPECT_EQ(Get_ID_MBus_Wired(0, nullptr, &value), 0);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(Get_ID_MBus_Wired(0, &value, nullptr), 0);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(Get_ID_MBus_Wired(0, nullptr, nullptr), 0);
}

TSlave_wMBus &Add_Full_Wireless_Slave() {
    TSlave_wMBus &s = Add_Wireless_Slave(static_cast<int32_t>(0x87654321u));
    std::lock_guard lock(Library().Lists.Wireless.Lock);
    s.Message_Type = 0x44;
    s.LLA_Manufacturer = 0x1234;
    s.LLA_Address = 0x11223344;
    s.LLA_Version = 0x55;
    s.LLA_DeviceType = 0x07;
    s.ALA_Manufacturer = 0x5678;
    s.ALA_Version = 0x66;
    s.ALA_DeviceType = 0x08;
    s.RSSI = -62;
    s.DateTime = 45000.75;
    s.Cripted = true;
    return s;
}

TEST_F(Results, WirelessFieldsCopiedPaddingUntouched) {
    Add_Full_Wireless_Slave();
    TSlaveWirelessID id;
    std::memset(&id, 0xA5, sizeof id);
    ASSERT_EQ(Get_ID_MBus_Wireless(0, &id), 1);
    EXPECT_EQ(id.Message_Type, 0x44);
    EXPECT_EQ(id.LLA_Manufacturer, 0x1234);
    EXPECT_EQ(id.LLA_Address, 0x11223344);
    EXPECT_EQ(id.LLA_Version, 0x55);
    EXPECT_EQ(id.LLA_DeviceType, 0x07);
    EXPECT_EQ(id.ALA_Manufacturer, 0x5678);
    EXPECT_EQ(id.ALA_Address, static_cast<int32_t>(0x87654321u));
    EXPECT_EQ(id.ALA_Version, 0x66);
    EXPECT_EQ(id.ALA_DeviceType, 0x08);
    EXPECT_EQ(id.RSSI, -62);
    EXPECT_EQ(id.DateTime, 45000.75);
    EXPECT_EQ(id.Cripted, 1);
    // Every byte outside the named fields keeps the host's pattern.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&id);
    const std::vector<size_t> padding = {1, 19, 20, 21, 22, 23, 33, 34, 35, 36, 37, 38, 39};
    for (size_t offset : padding) EXPECT_EQ(bytes[offset], 0xA5) << "padding byte " << offset;
}

TEST_F(Results, WirelessCriptedFalseWrites0) {
    TSlave_wMBus &s = Add_Full_Wireless_Slave();
    {
        std::lock_guard lock(Library().Lists.Wireless.Lock);
        s.Cripted = false;
    }
    TSlaveWirelessID id;
    std::memset(&id, 0xA5, sizeof id);
    ASSERT_EQ(Get_ID_MBus_Wireless(0, &id), 1);
    EXPECT_EQ(id.Cripted, 0);
}

TEST_F(Results, WirelessOutsideTheListWritesNothing) {
    Add_Full_Wireless_Slave();
    for (int32_t index : {1, -1, INT_MIN}) {
        TSlaveWirelessID id;
        std::memset(&id, 0x3C, sizeof id);
        EXPECT_EQ(Get_ID_MBus_Wireless(index, &id), 2) << index;
        const auto *bytes = reinterpret_cast<const uint8_t *>(&id);
        for (size_t i = 0; i < sizeof id; ++i) ASSERT_EQ(bytes[i], 0x3C) << index << " byte " << i;
    }
    EXPECT_EQ(Get_ID_MBus_Wireless(0, nullptr), 2);
}

TEST_F(Results, ListCountsWithoutEngine) {
    Add_Wireless_Slave(1);
    Add_Wireless_Slave(2);
    uint8_t new_frame = 5;
    EXPECT_EQ(Num_MBus_Wireless_Device(&new_frame), 2);
    EXPECT_EQ(new_frame, 0);
}

TEST_F(Results, ManufacturerTextStaysUntilTheNextCallOfTheSameThread) {
    const char *kam = Get_Name_Manufacturer(0x2C2D);  // K, A, M
    ASSERT_NE(kam, nullptr);
    EXPECT_STREQ(kam, "KAM");
    std::string other_thread_text;
    std::thread other([&] { other_thread_text = Get_Name_Manufacturer(0x0442); });
    other.join();
    EXPECT_EQ(other_thread_text, "ABB");
    EXPECT_STREQ(kam, "KAM") << "another thread's call leaves this thread's text alone";
    const char *second = Get_Name_Manufacturer(0x0442);
    EXPECT_EQ(second, kam) << "one buffer per thread";
    EXPECT_STREQ(kam, "ABB") << "the next call replaces the text";
}

TEST_F(Results, ManufacturerTextWithoutAndWithEngine) {
    EXPECT_EQ(std::strlen(Get_Name_Manufacturer(0)), 3u);
    EXPECT_EQ(std::strlen(Get_Name_Manufacturer(-1)), 3u);
    ASSERT_EQ(Init_Scan(), 1);
    EXPECT_STREQ(Get_Name_Manufacturer(0x2C2D), "KAM");
}

}  // namespace
