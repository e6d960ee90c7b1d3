// Extending a configuration file that is not one: whatever the path names (a FIFO, a
// device, a folder, a link to one of them, a file too large to load), both appending exports
// refuse it at once with their failure code, hold no lock while waiting on it, and the
// library goes on serving the other exports. A file replaced while it is read is read whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Korvex_MBus_Scan.h"
#include "interface_test_support.h"

using namespace korvex;
using namespace korvex::iface;
using namespace korvex::iface::testing;

namespace {

namespace fs = std::filesystem;

class AppendNotRegularFile : public LibraryTest {
protected:
    TempDir dir;
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(Init_Scan(), 1);
        Add_Wired_Slave(1, "12345678");
        TSlave_wMBus &m = Add_Wireless_Slave(0x12345678);
        std::lock_guard lock(Library().Lists.Wireless.Lock);
        auto v = std::make_unique<TVariable_MBus>();
        v->Real_Wireless_Var = true;
        m.List_Var.push_back(std::move(v));
    }
    static int32_t Append(bool wireless, const std::u16string &path) {
        return wireless ? Save_XML_Configuration_Wireless(20252, 0, 0, path.c_str(), 1, 1)
                        : Save_XML_Configuration(20252, 0, 0, path.c_str(), 1, 1);
    }
    // The export's result, or -1 when it did not return within a generous bound (it hangs).
    static int32_t Append_Within_Bound(bool wireless, const std::u16string &path) {
        auto done = std::async(std::launch::async, [&] { return Append(wireless, path); });
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the append is waiting on what the path names";
            std::abort();  // a blocked export cannot be taken back
        }
        return done.get();
    }
};

struct PathCase {
    const char *name;
    std::function<void(const fs::path &)> make;  // makes the path name it
};

TEST_F(AppendNotRegularFile, AnythingButARegularFileIsRefusedAtOnce) {
    const std::vector<PathCase> cases = {
        {"fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"device", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const fs::path &p) { fs::create_directory(p); }},
        {"link to a fifo",
         [](const fs::path &p) {
             ASSERT_EQ(mkfifo((p.string() + ".target").c_str(), 0600), 0);
             fs::create_symlink(p.string() + ".target", p);
         }},
        {"link to a folder",
         [](const fs::path &p) {
             fs::create_directory(p.string() + ".target");
             fs::create_directory_symlink(p.string() + ".target", p);
         }},
        {"too large",
         [](const fs::path &p) {
             std::ofstream(p) << "<M-Bus_Network/>";
             fs::resize_file(p, (size_t{64} << 20) + 1);  // sparse: no disk is used
         }},
    };
    for (const bool wireless : {false, true}) {
        for (const PathCase &c : cases) {
            const std::string name = std::string(wireless ? "wireless " : "wired ") + c.name;
            const fs::path path = dir.Path() / (std::string(wireless ? "w_" : "m_") + std::to_string(&c - &cases[0]));
            c.make(path);
            EXPECT_EQ(Append_Within_Bound(wireless, dir.U16(path.filename().string())), 4) << name;
            // The lists' locks are free again: the read exports answer.
            int32_t primary = 0, secondary = 0;
            EXPECT_EQ(Get_ID_MBus_Wired(0, &primary, &secondary), 1) << name;
            EXPECT_EQ(Num_MBus_Wireless_Device(nullptr), 1) << name;
        }
    }
}

TEST_F(AppendNotRegularFile, ALinkToARegularFileIsAppendedTo) {
    for (const bool wireless : {false, true}) {
        const std::string file = wireless ? "w.xml" : "m.xml";
        ASSERT_EQ(wireless ? Save_XML_Configuration_Wireless(20252, 0, 0, dir.U16(file).c_str(), 1, 0)
                           : Save_XML_Configuration(20252, 0, 0, dir.U16(file).c_str(), 1, 0),
                  1);
        fs::create_symlink(dir.Path() / file, dir.Path() / ("link_" + file));
        EXPECT_EQ(Append(wireless, dir.U16("link_" + file)), 1);
    }
}

// Another program keeps replacing the file (a new file renamed over it) while the library
// appends to it: every append reads one whole version and succeeds.
TEST_F(AppendNotRegularFile, AFileReplacedWhileItIsReadIsReadWhole) {
    const fs::path path = dir.Path() / "conf.xml";
    ASSERT_EQ(Save_XML_Configuration(20252, 0, 0, dir.U16("conf.xml").c_str(), 1, 0), 1);
    std::string good;
    {
        std::ifstream in(path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(good.empty());
    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        for (int i = 0; !stop; ++i) {
            const fs::path next = dir.Path() / ("next" + std::to_string(i % 2));
            std::ofstream(next, std::ios::binary) << good;
            std::error_code ec;
            fs::rename(next, path, ec);
        }
    });
    int appended = 0;
    for (int i = 0; i < 50; ++i) appended += Append(false, dir.U16("conf.xml")) == 1 ? 1 : 0;
    stop = true;
    replacer.join();
    EXPECT_EQ(appended, 50);
}

}  // namespace
