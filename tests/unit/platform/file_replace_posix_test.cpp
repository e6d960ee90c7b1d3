// Replacing a file's content on posix: symbolic links stay links and their targets get the
// content, the file keeps its permissions, what is no regular file is refused untouched, and
// on a small file system that fills up the previous file survives whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "support/file_system_seam.h"
#include "support/small_file_system.h"

namespace korvex::testing {
namespace {

namespace fs = std::filesystem;

// Entries are listed by their own names, links not followed. A directory gives them in no fixed
// order; sorting lets a test compare the whole list, where a leftover temporary shows up as one
// name too many.
std::vector<std::string> Names(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileReplacePosix : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() / ("korvex_replace_posix_" + std::to_string(std::random_device{}()));
        fs::remove_all(root);
        fs::create_directories(root / "links");
        fs::create_directories(root / "targets");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

struct LinkCase {
    const char *name;
    const char *link_text;  // as readlink gives it; relative ones count from the link's folder
};

TEST_F(FileReplacePosix, SymbolicLinksStayLinksAndTheirTargetsGetTheContent) {
    const LinkCase cases[] = {
        {"absolute", nullptr},
        {"relative into another folder", "../targets/conf.xml"},
        {"chain of two links", "chain.xml"},
    };
    for (const LinkCase &c : cases) {
        const fs::path target = root / "targets" / "conf.xml";
        // Written anew each round: the round before left the new content here, and a replacement
        // that did nothing would pass on it.
        Write_Bytes(target.string(), "<old/>");
        const fs::path link = root / "links" / "conf.xml";
        // Removes the link, not the file it points to, and is content when nothing is there, as in
        // the first round. create_symlink would throw on a name already taken.
        fs::remove(link);
        fs::remove(root / "links" / "chain.xml");
        if (c.link_text == nullptr) {
            fs::create_symlink(target, link);
        } else if (std::string(c.link_text) == "chain.xml") {
            fs::create_symlink(target, root / "links" / "chain.xml");
            // links/conf.xml leads to links/chain.xml, and that to targets/conf.xml: following a
            // single link would end at another link.
            fs::create_symlink("chain.xml", link);
        } else {
            fs::create_symlink(c.link_text, link);
        }
        ASSERT_TRUE(platform::Replace_File_Content(link.string(), "<new/>")) << c.name;
        // is_symlink looks at the entry itself. Renaming a temporary over the link would leave a
        // regular file here and the old content in the target.
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(Read_Bytes(target.string()), "<new/>") << c.name;
        EXPECT_EQ(Names(root / "targets"), std::vector<std::string>{"conf.xml"}) << c.name << ": no temporary";
    }
}

TEST_F(FileReplacePosix, DanglingLinkGetsItsTargetCreated) {
    const fs::path link = root / "links" / "conf.xml";
    // The target need not exist when the link is made. The text counts from the links folder, so
    // it names root/targets/later.xml.
    fs::create_symlink("../targets/later.xml", link);
    ASSERT_TRUE(platform::Replace_File_Content(link.string(), "<new/>"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read_Bytes((root / "targets" / "later.xml").string()), "<new/>");
}

TEST_F(FileReplacePosix, LoopOfLinksIsRefused) {
    // a.xml leads to b.xml and back, so following the links never reaches a file; the call has to
    // give up with false rather than run on.
    fs::create_symlink("b.xml", root / "links" / "a.xml");
    fs::create_symlink("a.xml", root / "links" / "b.xml");
    EXPECT_FALSE(platform::Replace_File_Content((root / "links" / "a.xml").string(), "<new/>"));
    EXPECT_EQ(Names(root / "links"), (std::vector<std::string>{"a.xml", "b.xml"}));
}

TEST_F(FileReplacePosix, TheFileKeepsItsPermissions) {
    const fs::path path = root / "targets" / "conf.xml";
    Write_Bytes(path.string(), "<old/>");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(platform::Replace_File_Content(path.string(), "<new/>"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // st_mode holds the file type as well: 0100640 for a regular file, and the mask leaves 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileReplacePosix, WhatIsNoRegularFileIsRefusedAndLeftAsItIs) {
    const fs::path pipe = root / "targets" / "pipe.xml";
    // Nobody reads this pipe, so a plain open for writing would block here instead of failing.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(platform::Replace_File_Content(pipe.string(), "<new/>"));
    EXPECT_TRUE(fs::is_fifo(pipe));
    const fs::path link_to_pipe = root / "links" / "pipe.xml";
    fs::create_symlink(pipe, link_to_pipe);
    EXPECT_FALSE(platform::Replace_File_Content(link_to_pipe.string(), "<new/>"));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(Names(root / "targets"), std::vector<std::string>{"pipe.xml"});
}

TEST_F(FileReplacePosix, FolderThatCannotBeWrittenKeepsTheFile) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writing";
    const fs::path path = root / "targets" / "conf.xml";
    Write_Bytes(path.string(), "<old/>");
    // 0500 still lets the file be found and read, but no entry be created, renamed or removed, so
    // no temporary can be made in this folder.
    ASSERT_EQ(chmod((root / "targets").c_str(), 0500), 0);
    EXPECT_FALSE(platform::Replace_File_Content(path.string(), "<new/>"));
    // TearDown needs write permission on the folder to delete the file in it, and its error code
    // would hide that it could not.
    chmod((root / "targets").c_str(), 0700);
    EXPECT_EQ(Read_Bytes(path.string()), "<old/>");
    EXPECT_EQ(Names(root / "targets"), std::vector<std::string>{"conf.xml"});
}

// 41 KB on a 64 KB file system, then 45 KB: there is no room for the new file beside the
// old one, so the replacement fails at a write, the flush, the sync or the close.
TEST(FileReplaceFullDisk, PreviousFileSurvivesWhole) {
    SmallFileSystem disk(64);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why_Not();
    const std::string path = disk.File("conf.xml");
    const std::string previous(41 * 1024, 'p');
    ASSERT_TRUE(platform::Replace_File_Content(path, previous));
    EXPECT_FALSE(platform::Replace_File_Content(path, std::string(45 * 1024, 'n')));
    EXPECT_EQ(Read_Bytes(path), previous);
    EXPECT_EQ(disk.Names(), std::vector<std::string>{"conf.xml"});
    // Once there is room again, it works.
    ASSERT_TRUE(platform::Replace_File_Content(path, std::string(20 * 1024, 'n')));
    // Old and new together take 41 + 20 = 61 KB of the 64, which leaves hardly any room for
    // remains of the failed 45 KB attempt.
    EXPECT_EQ(Read_Bytes(path), std::string(20 * 1024, 'n'));
}

}  // namespace
}  // namespace korvex::testing
