// The four writers when writing fails: every writer, every step of the replacement made to
// fail, and a small disk that fills up. The previous file stays byte for byte, no temporary
// file is left, and each export returns its failure code (the configuration exports 4, the
// wireless scan result 3); the wired scan result, written at the end of a scan, reports the
// failure to the scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Korvex_MBus_Scan.h"
#include "xml/writers.h"
#include "interface_test_support.h"
#include "support/file_system_seam.h"
#include "support/small_file_system.h"

using namespace korvex;
using namespace korvex::iface;
using namespace korvex::iface::testing;
using korvex::testing::FailingFileSystem;
using korvex::testing::FileStep;
using korvex::testing::Read_Bytes;
using korvex::testing::ScopedFileSystem;
using korvex::testing::SmallFileSystem;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

std::u16string U16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// One writer as the host reaches it, with its failure code (success is 1). An appending
// writer needs a file to append to: `first` writes it.
struct Writer {
    const char *name;
    std::function<int32_t(const std::string &path)> write;
    int32_t failure;
    std::function<int32_t(const std::string &path)> first = {};
};

int32_t Wired_Scan_Result(const std::string &path) {
    // As the wired scan's last step writes it.
    try {
        xml::Save_XML_File_DLL(Library().Lists.Wired, path);
        return 1;
    } catch (...) {
        return 3;  // the scan is told that its file was not written
    }
}

const std::vector<Writer> &Writers() {
    static const std::vector<Writer> writers = {
        {"wired scan result", Wired_Scan_Result, 3},
        {"wired configuration",
         [](const std::string &p) { return Save_XML_Configuration(20158, 0, 0, U16(p).c_str(), 1, 0); }, 4},
        {"wired configuration appended",
         [](const std::string &p) { return Save_XML_Configuration(20158, 0, 0, U16(p).c_str(), 1, 1); }, 4,
         [](const std::string &p) { return Save_XML_Configuration(20158, 0, 0, U16(p).c_str(), 1, 0); }},
        {"wireless scan result", [](const std::string &p) { return Save_Slaves_Wireless_XML(U16(p).c_str()); }, 3},
        {"wireless configuration",
         [](const std::string &p) { return Save_XML_Configuration_Wireless(20252, 0, 0, U16(p).c_str(), 1, 0); }, 4},
        {"wireless configuration appended",
         [](const std::string &p) { return Save_XML_Configuration_Wireless(20252, 0, 0, U16(p).c_str(), 1, 1); }, 4,
         [](const std::string &p) { return Save_XML_Configuration_Wireless(20252, 0, 0, U16(p).c_str(), 1, 0); }},
    };
    return writers;
}

class WritersThatFail : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init_Scan(), 1);
    }
    static void Fill_Lists(int meters) {
        Add_Wired_Slave(1, "12345678");
        Add_Wired_Slave(2, "87654321");
        for (int i = 0; i < meters; ++i) Add_Wireless_Slave(0x30000000 + i);
    }
};

TEST_F(WritersThatFail, EachStepThatFailsLeavesThePreviousFileAndReturnsTheFailureCode) {
    Fill_Lists(3);
    const FileStep steps[] = {FileStep::Resolve, FileStep::Create, FileStep::Write,  FileStep::Flush,
                              FileStep::Sync,    FileStep::Close,  FileStep::Replace};
    for (const Writer &w : Writers()) {
        for (FileStep step : steps) {
            const std::string where = std::string(w.name) + ", " + korvex::testing::File_Step_Name(step);
            TempDir dir;
            const std::string path = (dir.Path() / "file.xml").string();
            ASSERT_EQ((w.first ? w.first : w.write)(path), 1) << where << ": the previous file";
            const std::string previous = Read_Bytes(path);
            ASSERT_FALSE(previous.empty()) << where;

            FailingFileSystem failing(step);
            int32_t result = 0;
            {
                ScopedFileSystem seam(failing);
                result = w.write(path);
            }
            EXPECT_EQ(result, w.failure) << where;
            EXPECT_EQ(failing.failures, 1) << where << ": the step was reached";
            EXPECT_EQ(Read_Bytes(path), previous) << where;
            EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"file.xml"}) << where << ": a file was left";
        }
    }
}

TEST_F(WritersThatFail, NoFileIsCreatedWhenTheFirstWriteFails) {
    Fill_Lists(3);
    for (const Writer &w : Writers()) {
        if (w.first) continue;  // appends: needs a file
        TempDir dir;
        FailingFileSystem failing(FileStep::Write);
        int32_t result = 0;
        {
            ScopedFileSystem seam(failing);
            result = w.write((dir.Path() / "file.xml").string());
        }
        EXPECT_EQ(result, w.failure) << w.name;
        EXPECT_TRUE(Names(dir.Path()).empty()) << w.name;
    }
}

// The host's case: a file of about 41 KB on a 64 KB disk. Appending to it, or writing the
// wireless list that has grown meanwhile, needs more room beside it than is left.
TEST_F(WritersThatFail, FullDiskLeavesThePreviousFileAndReturnsTheFailureCode) {
    SmallFileSystem disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why_Not();
    Fill_Lists(0);
    int meters = 0;
    // Adds meters until the writer's file at path is at least `size` bytes.
    const auto grow_until = [&](const std::function<int32_t()> &write, const std::string &path, uintmax_t size) {
        while (meters < 5000) {
            for (int i = 0; i < 5; ++i) Add_Wireless_Slave(0x40000000 + meters++);
            fs::remove(path);  // the replacement needs room for old and new side by side
            if (write() != 1) return false;
            if (fs::file_size(path) >= size) return true;
        }
        return false;
    };

    const std::string conf = disk.File("conf.xml");
    const auto write_conf = [&] { return Save_XML_Configuration_Wireless(20252, 0, 0, U16(conf).c_str(), 1, 0); };
    ASSERT_TRUE(grow_until(write_conf, conf, 41 * 1024));
    const std::string previous_conf = Read_Bytes(conf);
    EXPECT_EQ(Save_XML_Configuration_Wireless(20252, 0, 0, U16(conf).c_str(), 1, 1), 4) << "appended";
    EXPECT_EQ(Read_Bytes(conf), previous_conf);
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"conf.xml"});
    EXPECT_EQ(Save_XML_Configuration(20158, 0, 0, U16(conf).c_str(), 1, 1), 4) << "appended, wired";
    EXPECT_EQ(Read_Bytes(conf), previous_conf);
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"conf.xml"});
    fs::remove(conf);

    const std::string scan = disk.File("scan.xml");
    const auto write_scan = [&] { return Save_Slaves_Wireless_XML(U16(scan).c_str()); };
    ASSERT_TRUE(grow_until(write_scan, scan, 41 * 1024));
    const std::string previous_scan = Read_Bytes(scan);
    for (int i = 0; i < 40; ++i) Add_Wireless_Slave(0x50000000 + i);  // some 4 KB more
    EXPECT_EQ(Save_Slaves_Wireless_XML(U16(scan).c_str()), 3);
    EXPECT_EQ(Read_Bytes(scan), previous_scan);
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"scan.xml"});
    fs::remove(scan);
    EXPECT_EQ(Save_Slaves_Wireless_XML(U16(scan).c_str()), 1) << "with room again it is written";
}

}  // namespace
