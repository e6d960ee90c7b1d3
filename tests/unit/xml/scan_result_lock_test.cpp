// The wireless scan result file written on demand during reception: the list's lock is held
// while the document is built, not while it is written, so that telegrams are taken by the
// receive thread meanwhile. The writer's first write is held by a file system of the test
// until the lock has been checked.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "xml/writers.h"
#include "support/file_system_seam.h"
#include "xml_test_support.h"

namespace korvex {
namespace {

using xml_test::Make_Var;
using xml_test::Read_File;
using xml_test::ScratchDir;
using xml_test::VarSpec;

std::unique_ptr<TSlave_wMBus> Meter(uint32_t address) {
    auto s = std::make_unique<TSlave_wMBus>();
    s->ALA_Manu_str = "KAM";
    s->ALA_Address = static_cast<int32_t>(address);
    s->ALA_Version = 27;
    s->ALA_DeviceType = 7;
    s->Cripted = false;
    VarSpec v;
    v.Desc_Type_Data = "Energy Wh";
    v.ValueStr = "12345";
    v.VIF = 0x03;
    v.totdati = "39300000";
    s->List_Var.push_back(Make_Var(v));
    return s;
}

TEST(WirelessScanFileOnDemand, ListIsFreeWhileTheFileIsWrittenAndTheFileShowsTheListAsBuilt) {
    xml_test::Lists fake;
    TWirelessSlaveList &list = fake.lists.Wireless;
    // A file of a few hundred kilobytes.
    for (uint32_t i = 0; i < 1000; ++i) list.Append(Meter(0x30000000u + i));

    ScratchDir dir;
    const std::string reference = dir.Path("reference.xml");
    xml::Save_Wireless_XML_File_DLL(list, reference);
    const std::string expected = Read_File(reference);
    ASSERT_GT(expected.size(), 200000u);

    // The writer is held inside its first write until the lock has been checked, so it is
    // provably writing when the check is made.
    const std::string path = dir.Path("on_demand.xml");
    testing::GatedFileSystem gate;
    testing::ScopedFileSystem seam(gate);
    std::atomic<bool> saved{false};
    std::thread writer([&] {
        try {
            xml::Save_Wireless_XML_File_DLL(list, path);
            saved = true;
        } catch (...) {
        }
    });

    const bool writing = gate.Wait_Writing(std::chrono::seconds(60));
    EXPECT_TRUE(writing);
    bool free_while_writing = false;
    if (writing && list.Lock.try_lock()) {
        free_while_writing = true;
        list.Append(Meter(0x39999999u));  // a telegram of a new meter arriving meanwhile
        list.Lock.unlock();
    }
    EXPECT_TRUE(free_while_writing) << "the list's lock is held while the file is written";
    gate.Release();
    writer.join();
    EXPECT_TRUE(saved);
    const std::string got = Read_File(path);
    EXPECT_EQ(got, expected) << "the file shows the list as it stood when the document was built";
    EXPECT_EQ(list.Items.size(), 1001u);
}

}  // namespace
}  // namespace korvex

#endif  // !_WIN32
