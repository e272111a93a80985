// The installer's file placement, and the file utilities the restore
// engine relies on: dates of existing files, folder creation.
#include "install/rules.h"
#include <chrono>

#include "fixture.h"

namespace {

TEST(InstallerPlaceFile, FlatIntoTheExtractDirectory) {
    struct Case {
        const char* dir;
        const char* name;
        const char* dirAfter;
        const char* placed;
        bool doRestore;  // false: a file name that is not safe to write
    } cases[] = {
        {"C:\\Keltaro\\Demo", "C:\\Keltaro\\Demo\\demo\\notes.txt", "C:\\Keltaro\\Demo\\",
         "C:\\Keltaro\\Demo\\notes.txt", true},
        {"C:\\k\\", "x\\y\\z.exe", "C:\\k\\", "C:\\k\\z.exe", true},
        {"C:\\k", "c:notes.txt", "C:\\k\\", "C:\\k\\notes.txt", true},
        {"C:\\k", "bare.txt", "C:\\k\\", "C:\\k\\bare.txt", true},
        // "/" separates too, so nothing climbs out of the directory.
        {"C:\\k", "c:\\x/../../evil.exe", "C:\\k\\", "C:\\k\\evil.exe", true},
        {"C:\\k/", "a", "C:\\k/\\", "C:\\k/\\a", true},
        {"", "c:\\x\\a.txt", "", "a.txt", true},
        // What is left after the last separator would climb, name a device
        // or nothing at all: never written.
        {"C:\\k", "c:\\x\\..", "C:\\k\\", "C:\\k\\..", false},
        {"C:\\k", "c:\\x\\.. ", "C:\\k\\", "C:\\k\\.. ", false},
        {"C:\\k", "c:\\x\\...", "C:\\k\\", "C:\\k\\...", false},
        {"C:\\k", "c:\\x\\", "C:\\k\\", "C:\\k\\", false},
        {"C:\\k", "c:\\x\\NUL.txt", "C:\\k\\", "C:\\k\\NUL.txt", false},
        {"C:\\k", "c:aux", "C:\\k\\", "C:\\k\\aux", false},
        {"C:\\k", "c:\\x\\a\tb", "C:\\k\\", "C:\\k\\a\tb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        std::string dir = c.dir, name = c.name;
        bool doRestore = !c.doRestore;
        install::InstallerPlaceFile(dir, name, doRestore);
        EXPECT_EQ(doRestore, c.doRestore);
        EXPECT_EQ(dir, c.dirAfter);
        EXPECT_EQ(name, c.placed);
    }
}

TEST(FileDates, SetAndReadBackAsLocalDosDateTime) {
    support::TempDir dir;
    const std::string f = dir.Path("f.txt");
    fixture::WriteFile(f, "x");
    const int32_t stamps[] = {
        fixture::kStamp,
        platform::PackDosDateTime(1980, 1, 1, 0, 0, 0),
        platform::PackDosDateTime(2024, 7, 31, 23, 59, 58),  // summer time where there is one
        platform::PackDosDateTime(2043, 12, 31, 12, 0, 0),
    };
    for (int32_t s : stamps) {
        SCOPED_TRACE(s);
        fixture::SetDate(f, s);
        EXPECT_EQ(platform::FileAge(f), s);
        EXPECT_TRUE(platform::FileExists(f));
    }
    EXPECT_EQ(platform::FileAge(dir.Path("missing")), -1);
    EXPECT_EQ(platform::FileAge(dir.Path()), -1);  // a folder counts as no file
    EXPECT_FALSE(platform::FileExists(dir.Path()));
}

TEST(FileDates, AFileOlderThan1980StillExists) {
    // Its date has no DOS form; it must not count as missing, or
    // rmNoOverwrite would replace it.
    support::TempDir dir;
    const std::string f = dir.Path("old.txt");
    fixture::WriteFile(f, "x");
    std::filesystem::last_write_time(platform::NativePath(f),
                                     std::filesystem::last_write_time(platform::NativePath(f)) -
                                         std::chrono::hours(24 * 365 * 60));
    EXPECT_EQ(platform::FileAge(f), platform::PackDosDateTime(1980, 1, 1, 0, 0, 0));
    EXPECT_TRUE(platform::FileExists(f));
}

TEST(ForceDirectories, CreatesEveryMissingParent) {
    support::TempDir dir;
    platform::ForceDirectories(dir.Path("a\\b/c\\"));
    EXPECT_TRUE(platform::DirectoryExists(dir.Path("a\\b\\c")));
    platform::ForceDirectories(dir.Path("a\\b\\c"));  // existing: nothing to do
    // A name under a file cannot be made: silently left.
    fixture::WriteFile(dir.Path("file"), "x");
    EXPECT_NO_THROW(platform::ForceDirectories(dir.Path("file\\sub")));
    EXPECT_FALSE(platform::DirectoryExists(dir.Path("file\\sub")));
    // Relative names: the top folder's parent is empty.
    EXPECT_THROW(platform::ForceDirectories("nonexistent-top\\x"), platform::EInOutError);
    EXPECT_THROW(platform::ForceDirectories(""), platform::EInOutError);
    EXPECT_NO_THROW(platform::ForceDirectories("q:"));  // shorter than three: left alone
}

}  // namespace
