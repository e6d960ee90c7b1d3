// Replacing a file's content in one step: whichever step fails, the previous file stays
// byte for byte and no temporary file is left; when every step succeeds the file holds the
// new bytes and nothing else is in the folder. Built for Linux and, by scripts/windows-test,
// for Windows, where it runs under wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_replace.h"
#include "support/file_system_seam.h"

namespace korvex::testing {
namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        path_ = fs::temp_directory_path() / ("korvex_replace_" + std::to_string(std::random_device{}()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string &name) const { return (path_ / name).string(); }
    // Unsorted: the tests expect one name or none, so the order of the directory does not matter.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        return names;
    }

private:
    fs::path path_;
};

// Larger than one write, so that a failure of the second write is a case of its own.
std::string Content(size_t size, char fill) {
    std::string s(size, fill);
    // Line feeds at 0, 97, 194 and so on: a file opened in text mode on Windows would store each
    // as two bytes, and the comparison of the bytes would show it.
    for (size_t i = 0; i < size; i += 97) s[i] = '\n';
    return s;
}

// The nth call of the step fails, counted from 1: Write with 2 lets the first write through and
// fails the second.
struct StepCase {
    const char *name;
    FileStep step;
    int nth;
};

class FailingStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(FailingStep, PreviousFileStaysAndNoTemporaryIsLeft) {
    const StepCase &c = GetParam();
    Folder folder;
    const std::string path = folder.File("result.xml");
    const std::string previous = Content(41 * 1024, 'p');
    // Written before the seam is in place, so the failing step can only be one of the
    // replacement's own.
    Write_Bytes(path, previous);

    FailingFileSystem failing(c.step, c.nth);
    {
        ScopedFileSystem seam(failing);
        // Two full chunks and 10 bytes make three writes, so the LastWrite case, the third, fails
        // on a short one; in NewFileIsNotCreated the third is a full chunk.
        EXPECT_FALSE(platform::Replace_File_Content(path, Content(2 * platform::File_Write_Chunk + 10, 'n')));
    }
    // Without this check, a call that failed earlier for another reason would pass as well.
    EXPECT_EQ(failing.failures, 1) << "the step was reached";
    EXPECT_EQ(Read_Bytes(path), previous);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.xml"});
}

TEST_P(FailingStep, NewFileIsNotCreated) {
    const StepCase &c = GetParam();
    Folder folder;
    FailingFileSystem failing(c.step, c.nth);
    {
        ScopedFileSystem seam(failing);
        EXPECT_FALSE(
            platform::Replace_File_Content(folder.File("new.xml"), Content(3 * platform::File_Write_Chunk, 'n')));
    }
    EXPECT_EQ(failing.failures, 1);
    // Covers the temporary and new.xml itself: a failed call must not leave an empty or partial
    // file under the final name.
    EXPECT_TRUE(folder.Names().empty());
}

// gtest builds the test names from what the last argument returns, which has to be unique and made
// of letters, digits or underscores, hence names such as FirstWrite without a space.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStep,
    ::testing::Values(StepCase{"Resolve", FileStep::Resolve, 1}, StepCase{"Create", FileStep::Create, 1},
                      StepCase{"FirstWrite", FileStep::Write, 1}, StepCase{"SecondWrite", FileStep::Write, 2},
                      StepCase{"LastWrite", FileStep::Write, 3}, StepCase{"Flush", FileStep::Flush, 1},
                      StepCase{"Sync", FileStep::Sync, 1}, StepCase{"Close", FileStep::Close, 1},
                      StepCase{"Replace", FileStep::Replace, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FileReplace, ReplacesTheContentAndLeavesNothingElse) {
    Folder folder;
    const std::string path = folder.File("result.xml");
    Write_Bytes(path, Content(41 * 1024, 'p'));
    // One byte past two chunks, so the last write carries a single byte.
    const std::string next = Content(2 * platform::File_Write_Chunk + 1, 'n');
    ASSERT_TRUE(platform::Replace_File_Content(path, next));
    EXPECT_EQ(Read_Bytes(path), next);
    ASSERT_TRUE(platform::Replace_File_Content(path, "<a/>"));
    EXPECT_EQ(Read_Bytes(path), "<a/>") << "a shorter content leaves nothing of the longer one";
    // Empty content is no error: the file stays, with length zero.
    ASSERT_TRUE(platform::Replace_File_Content(path, ""));
    EXPECT_EQ(Read_Bytes(path), "");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.xml"});
}

TEST(FileReplace, CreatesANewFile) {
    Folder folder;
    ASSERT_TRUE(platform::Replace_File_Content(folder.File("new.xml"), "<n/>"));
    EXPECT_EQ(Read_Bytes(folder.File("new.xml")), "<n/>");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.xml"});
}

TEST(FileReplace, NameNearTheLimitOfAFileName) {
    Folder folder;
    // 240 + 4 = 244 characters, where common file systems allow 255. A temporary named by adding
    // more than 11 characters to this name could not be created there.
    const std::string name = std::string(240, 'n') + ".xml";
    ASSERT_TRUE(platform::Replace_File_Content(folder.File(name), "<n/>"));
    ASSERT_TRUE(platform::Replace_File_Content(folder.File(name), "<m/>")) << "replaced too";
    EXPECT_EQ(Read_Bytes(folder.File(name)), "<m/>");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
}

TEST(FileReplace, RefusesWhatIsNoFile) {
    Folder folder;
    EXPECT_FALSE(platform::Replace_File_Content(folder.File("missing/new.xml"), "<n/>")) << "missing folder";
    EXPECT_FALSE(platform::Replace_File_Content("", "<n/>")) << "no path";
    fs::create_directories(folder.File("a_folder"));
    EXPECT_FALSE(platform::Replace_File_Content(folder.File("a_folder"), "<n/>")) << "a folder";
    EXPECT_TRUE(fs::is_directory(folder.File("a_folder")));
    // Also shows that the call with the missing folder did not create it.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"a_folder"});
}

}  // namespace
}  // namespace korvex::testing
