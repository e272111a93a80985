#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The undo tells a replaced file's second link from a file of its own.
TEST(SameFile, TwoLinksOfOneFileOnly) {
    support::TempDir dir;
    WriteText(dir.Path("a"), "alike");
    WriteText(dir.Path("b"), "alike");
    ASSERT_EQ(platform::LinkFile(dir.Path("a"), dir.Path("a-link")), FileFault::kNone);
    const struct {
        const char *x, *y;
        bool same;
    } cases[] = {
        {"a", "a-link", true}, {"a-link", "a", true}, {"a", "a", true},
        {"a", "b", false},     {"a", "none", false},  {"none", "none", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SameFile(dir.Path(c.x), dir.Path(c.y)), c.same) << c.x << " " << c.y;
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

// Names are UTF-8 and reach the system whole, whatever its ANSI code page:
// every code page lacks at least one of these (a Western one the Cyrillic,
// Greek and Japanese names, a Cyrillic or Japanese one "Café").
const char* const kNamesInManyScripts[] = {"дом.txt", "θάλασσα.txt", "日本語.txt", "Café.txt", "été"};

TEST(WideNames, LiveThroughEveryFileOperation) {
    support::TempDir dir;
    const int32_t date = platform::PackDosDateTime(2001, 2, 3, 4, 5, 6);
    std::vector<std::string> made;
    for (const std::string name : kNamesInManyScripts) {
        SCOPED_TRACE(name);
        WriteText(dir.Path(name), name);
        {
            platform::TFileStream f(dir.Path(name), platform::fmOpenReadWrite);
            EXPECT_EQ(platform::FileSetDate(f, date), 0);
        }
        EXPECT_EQ(platform::FileAge(dir.Path(name)), date);
        EXPECT_EQ(platform::ProbeReplace(dir.Path(name)), FileFault::kNone);
        ASSERT_EQ(platform::MakeFolder(dir.Path(name + " folder")), FileFault::kNone);
        EXPECT_TRUE(platform::DirectoryExists(dir.Path(name + " folder")));
        made.push_back(name);
        made.push_back(name + " folder");
    }
    std::vector<std::string> listed = platform::ListFolder(dir.Path());
    std::sort(listed.begin(), listed.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(listed, made);

    for (const std::string name : kNamesInManyScripts) {
        SCOPED_TRACE(name);
        const std::string renamed = dir.Path("ещё " + name);
        ASSERT_EQ(platform::RenameFile(dir.Path(name), renamed), FileFault::kNone);
        EXPECT_FALSE(platform::PathExists(dir.Path(name)));
        EXPECT_EQ(support::ReadFile(renamed), name);
        EXPECT_EQ(platform::RemoveFile(renamed), FileFault::kNone);
        EXPECT_FALSE(platform::PathExists(renamed));
        EXPECT_TRUE(platform::RemoveEmptyDir(dir.Path(name + " folder")));
    }
    EXPECT_TRUE(platform::ListFolder(dir.Path()).empty());
}

#ifdef _WIN32
// The key folds case in every script, not just the ANSI code page's, and
// stays UTF-8. (POSIX names keep their case: the key is the name.)
TEST(FileNameKey, FoldsCaseInEveryScript) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"été", "ÉTÉ", true},          {"дом", "ДОМ", true},     {"θάλασσα", "ΘΆΛΑΣΣΑ", true},
        {"Café.txt", "CAFÉ.TXT", true}, {"日本語", "日本語", true}, {"дом", "дым", false},
        {"été", "ete", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(platform::FileNameKey(c.a) == platform::FileNameKey(c.b), c.same);
    }
    EXPECT_EQ(platform::FileNameKey("дом.txt"), "ДОМ.TXT");
}
#endif

}  // namespace
