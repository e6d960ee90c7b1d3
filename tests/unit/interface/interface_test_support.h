// Helpers of the interface tests: records placed straight into the library's lists, a
// fixture that leaves the library without an engine and with empty lists, and a start
// record aimed at an address where no gateway answers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "Korvex_MBus_Scan.h"
#include "interface/library_state.h"

namespace korvex::iface::testing {

// Nothing listens here: a scan started towards it runs into its time-outs.
inline constexpr char16_t Silent_Gateway[] = u"127.0.0.254";

inline void Add_Wired_Slave(uint16_t primary, const std::string &secondary) {
    auto slave = std::make_unique<TSlave_MBus>();
    slave->Primary_Addresss = primary;
    slave->Secondary_Addresss = secondary;
    slave->Manufacture = 0x2C2D;
    slave->descManufacture = "KAM";
    TWiredSlaveList &list = Library().Lists.Wired;
    std::lock_guard lock(list.Lock);
    list.Items.push_back(std::move(slave));
}

inline TSlave_wMBus &Add_Wireless_Slave(int32_t address) {
    auto slave = std::make_unique<TSlave_wMBus>();
    slave->ALA_Address = address;
    slave->LLA_Address = address;
    slave->ALA_Manufacturer = 0x2C2D;
    slave->ALA_Manu_str = "KAM";
    TWirelessSlaveList &list = Library().Lists.Wireless;
    std::lock_guard lock(list.Lock);
    TSlave_wMBus &ref = *slave;
    list.Append(std::move(slave));
    return ref;
}

inline int32_t Wired_Count() {
    std::lock_guard lock(Library().Lists.Wired.Lock);
    return static_cast<int32_t>(Library().Lists.Wired.Items.size());
}

inline int32_t Wireless_Count() {
    std::lock_guard lock(Library().Lists.Wireless.Lock);
    return static_cast<int32_t>(Library().Lists.Wireless.Items.size());
}

inline TScanDataIn Wired_Start(const char16_t *save = u"") {
    TScanDataIn in{};
    in.ScanT = 1;
    in.Baud = 2400;
    in.CutAfter = 3;
    in.IP_COM = Silent_Gateway;
    in.SaveXMLFile = save;
    return in;
}

inline TScanWirelessDataIn Wireless_Start(uint16_t port, const char16_t *save = u"") {
    TScanWirelessDataIn in{};
    in.Port = port;
    in.wMBus_Mode = 1;
    in.IP_COM = Silent_Gateway;
    in.SaveXMLFile = save;
    return in;
}

// Every test begins and ends with no engine and empty lists.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        DeInit_Scan();
        Library().Clear_Wired_List();
        Library().Clear_Wireless_List();
        Library().Last_Scan_Wireless = false;
    }
};

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir() {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("korvex_interface_" + std::to_string(std::random_device{}()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path &Path() const { return path_; }
    std::u16string U16(const std::string &relative) const {
        const std::u8string s = (path_ / relative).u8string();
        std::u16string out;
        for (char8_t c : s) out += static_cast<char16_t>(c);  // the temporary paths are ASCII
        return out;
    }

private:
    std::filesystem::path path_;
};

}  // namespace korvex::iface::testing
