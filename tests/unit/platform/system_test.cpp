// The posix manual-reset event and the directory helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/platform.h"

namespace korvex::platform {
namespace {

TEST(ManualResetEvent, StaysSignalledUntilReset) {
    ManualResetEvent event;
    EXPECT_FALSE(event.Is_Set());
    EXPECT_FALSE(event.Wait_For(0));
    event.Set();
    EXPECT_TRUE(event.Wait_For(0));
    EXPECT_TRUE(event.Wait_For(0)) << "waiting does not reset it";
    event.Reset();
    EXPECT_FALSE(event.Is_Set());
}

TEST(ManualResetEvent, ReleasesAWaiterOnAnotherThread) {
    // Either thread may come first: an event set before the wait stays set, so the wait returns at
    // once.
    ManualResetEvent go, back;
    std::thread waiter([&] {
        go.Wait();
        back.Set();
    });
    go.Set();
    back.Wait();
    // The thread uses both events by reference, so it has to end before they are destroyed.
    waiter.join();
    EXPECT_TRUE(go.Is_Set());
}

TEST(Directories, DirectoryPartOfAPath) {
    struct Case {
        const char *path, *expected;
    };
    // The cut is at the last slash: a/b/ loses only that slash, while the root keeps its own, as
    // an empty result means a path without a folder.
    static const Case cases[] = {
        {"/tmp/scan/result.xml", "/tmp/scan"}, {"result.xml", ""}, {"/result.xml", "/"}, {"a/b/", "a/b"}};
    for (const auto &c : cases) EXPECT_EQ(Directory_Part(c.path), c.expected) << c.path;
}

TEST(Directories, CreatesEveryMissingParent) {
    const auto base = std::filesystem::temp_directory_path() / ("korvex_platform_test_" + std::to_string(getpid()));
    const std::string deep = (base / "a" / "b" / "c").string();
    EXPECT_FALSE(Directory_Exists(deep));
    EXPECT_TRUE(Create_Directories(deep));
    EXPECT_TRUE(Directory_Exists(deep));
    EXPECT_TRUE(Create_Directories(deep)) << "an existing directory is fine";
    EXPECT_FALSE(Directory_Exists(""));
    // Directory_Part gives an empty string for a bare file name; passed on here it counts as a
    // failure, not as the current folder.
    EXPECT_FALSE(Create_Directories(""));
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace korvex::platform
