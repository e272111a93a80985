#include <gtest/gtest.h>

#include <string>

#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::FileFault;

void WriteText(const std::string& path, const std::string& text) {
    platform::TFileStream f(path, platform::fmCreate);
    f.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// The swap relies on a rename that refuses an existing target: a replacing
// rename would lose the file a record says is still there.
TEST(RenameFile, NeverReplacesAnExistingTarget) {
    support::TempDir dir;
    WriteText(dir.Path("a"), "first");
    WriteText(dir.Path("b"), "second");
    ASSERT_TRUE(platform::CreateDir(dir.Path("folder")));

    EXPECT_NE(platform::RenameFile(dir.Path("a"), dir.Path("b")), FileFault::kNone);
    EXPECT_NE(platform::RenameFile(dir.Path("a"), dir.Path("folder")), FileFault::kNone);
    EXPECT_EQ(support::ReadFile(dir.Path("a")), "first");
    EXPECT_EQ(support::ReadFile(dir.Path("b")), "second");
    EXPECT_TRUE(platform::DirectoryExists(dir.Path("folder")));

    EXPECT_EQ(platform::RenameFile(dir.Path("a"), dir.Path("c")), FileFault::kNone);
    EXPECT_FALSE(platform::PathExists(dir.Path("a")));
    EXPECT_EQ(support::ReadFile(dir.Path("c")), "first");
}

// Also for a folder the run has yet to make: the drive that would hold it.
TEST(FreeSpace, OfTheTempFolderAndOfAFolderBelowItNotMadeYet) {
    support::TempDir dir;
    for (const std::string& path : {dir.Path(), dir.Path("not\\made\\yet")}) {
        SCOPED_TRACE(path);
        const platform::DiskSpace space = platform::FreeSpace(path);
        EXPECT_GT(space.free, 0);
        EXPECT_GT(space.cluster, 0);
        EXPECT_FALSE(space.drive.empty());
    }
}

}  // namespace
