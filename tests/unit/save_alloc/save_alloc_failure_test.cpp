// Running out of memory in the middle of a save: for every allocation a save makes, that
// one allocation fails. The export then returns its failure code, the file it was to
// replace keeps its bytes (no temporary is left beside it), and the library goes on
// working: the next save writes the whole file. Only allocations of the test's own thread
// fail, through this program's operator new and the XML library's allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#if __has_include(<pugixml.hpp>)
#include <pugixml.hpp>
#define KORVEX_TEST_PUGIXML 1
#endif

#include "Korvex_MBus_Scan.h"
#include "unit/interface/interface_test_support.h"

namespace {

// The allocation of this thread that fails next: 0 none, 1 the next one, 2 the one after.
thread_local long Fail_At = 0;
thread_local long Allocations = 0;
thread_local bool Failed = false;

void *Allocate(size_t n) noexcept {
    if (Fail_At > 0 && ++Allocations == Fail_At) {
        Failed = true;
        return nullptr;
    }
    return std::malloc(n ? n : 1);
}

}  // namespace

void *operator new(size_t n) {
    if (void *p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return Allocate(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

using namespace korvex;
using namespace korvex::iface;
using namespace korvex::iface::testing;
namespace fs = std::filesystem;

std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct SaveCase {
    const char *name;
    int32_t failure;  // the export's code for a save that did not happen
    std::function<int32_t(const char16_t *path)> save;
    bool append;
};

class SaveUnderAllocationFailure : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
#ifdef KORVEX_TEST_PUGIXML
        pugi::set_memory_management_functions([](size_t n) { return Allocate(n); }, [](void *p) { std::free(p); });
#endif
        ASSERT_EQ(Init_Scan(), 1);
        for (int i = 0; i < 3; ++i) {
            Add_Wired_Slave(static_cast<uint16_t>(i + 1), "1234567" + std::to_string(i));
            TSlave_wMBus &meter = Add_Wireless_Slave(0x12345670 + i);
            std::lock_guard lock(Library().Lists.Wireless.Lock);
            for (int v = 0; v < 3; ++v) {
                auto var = std::make_unique<TVariable_MBus>();
                var->Desc_Type_Data = "Energy Wh at the set date";  // longer than a string keeps inline
                var->ValueStr = std::to_string(1000 * i + v);
                var->Real_Wireless_Var = true;
                meter.List_Var.push_back(std::move(var));
            }
        }
    }
    void TearDown() override {
        Fail_At = 0;
#ifdef KORVEX_TEST_PUGIXML
        pugi::set_memory_management_functions(std::malloc, std::free);
#endif
        LibraryTest::TearDown();
    }
};

TEST_F(SaveUnderAllocationFailure, EveryFailedAllocationLeavesTheFileAndTheLibraryWorking) {
    const std::vector<SaveCase> cases = {
        {"wireless scan result", 3, [](const char16_t *p) { return Save_Slaves_Wireless_XML(p); }, false},
        {"wired configuration", 4, [](const char16_t *p) { return Save_XML_Configuration(20252, 0, 1, p, 1, 0); },
         false},
        {"wired configuration, appended", 4,
         [](const char16_t *p) { return Save_XML_Configuration(20158, 0, 0, p, 100, 1); }, true},
        {"wireless configuration", 4,
         [](const char16_t *p) { return Save_XML_Configuration_Wireless(20252, 0, 1, p, 1, 0); }, false},
        {"wireless configuration, appended", 4,
         [](const char16_t *p) { return Save_XML_Configuration_Wireless(20252, 0, 0, p, 7, 1); }, true},
    };
    const std::string original = "<M-Bus_Network><Nodo Descrizione=\"earlier\"/></M-Bus_Network>";
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.Path() / "file.xml";
        const std::u16string path = dir.U16("file.xml");
        Write(file, original);
        ASSERT_EQ(c.save(path.c_str()), 1);
        const std::string complete = Read(file);
        ASSERT_NE(complete, original);

        long failures = 0;
        for (long at = 1;; ++at) {
            Write(file, original);
            Allocations = 0;
            Failed = false;
            Fail_At = at;
            const int32_t result = c.save(path.c_str());
            Fail_At = 0;
            if (!Failed) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(Read(file), complete);
                break;  // past the save's last allocation
            }
            ++failures;
            // A failure the save got over may still give the whole file; anything else is
            // the failure code with the file as it was.
            if (result == 1) {
                EXPECT_EQ(Read(file), complete) << "allocation " << at;
            } else {
                EXPECT_EQ(result, c.failure) << "allocation " << at;
                EXPECT_EQ(Read(file), original) << "allocation " << at;
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
                << "a temporary is left after allocation " << at;
            if (HasFailure()) break;
        }
        EXPECT_GT(failures, 10) << "the save's allocations were reached";
        // And the library works on.
        Write(file, original);
        EXPECT_EQ(c.save(path.c_str()), 1);
        EXPECT_EQ(Read(file), complete);
        TSlaveWirelessID id{};
        EXPECT_EQ(Get_ID_MBus_Wireless(0, &id), 1);
    }
}

}  // namespace
