/*
 * Checks the path splitters and DOS stamp helpers on fixed cases: either slash separates folders,
 * a drive with or without a root backslash, a bare name and a trailing separator all split as
 * listed, ChangeFileExt replaces only the last extension of the name part, a stamp packs and
 * unpacks, and ForceDirectories refuses an empty name.
 */
#include <gtest/gtest.h>

#include "platform/fileutils.h"

using namespace platform;

TEST(PathParts, Table) {
    struct Case {
        const char* path;
        const char* name;
        const char* filePath;
        const char* dir;
    } cases[] = {
        {"c:\\demo\\notes.txt", "notes.txt", "c:\\demo\\", "c:\\demo"},
        {"c:\\notes.txt", "notes.txt", "c:\\", "c:\\"},
        {"c:notes.txt", "notes.txt", "c:", "c:"},
        {"notes.txt", "notes.txt", "", ""},
        {"a/b\\c", "c", "a/b\\", "a/b"},
        {"dir\\", "", "dir\\", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(ExtractFileDir(c.path), c.dir);
    }
}

TEST(PathParts, ChangeFileExt) {
    EXPECT_EQ(ChangeFileExt("demo.arc", ".002"), "demo.002");
    EXPECT_EQ(ChangeFileExt("demo", ".002"), "demo.002");
    EXPECT_EQ(ChangeFileExt("d.x\\demo", ".003"), "d.x\\demo.003");
    EXPECT_EQ(ChangeFileExt("a.b.c", ".001"), "a.b.001");
}

TEST(DosDateTime, WorkedExampleStamp) {
    // Date 21<<9 | 1<<5 | 15 = 0x2A2F (years since 1980, month, day) and time 10<<11 | 30<<5 | 0 =
    // 0x53C0 (seconds are stored halved).
    EXPECT_EQ(PackDosDateTime(2001, 1, 15, 10, 30, 0), 0x2A2F53C0);
    std::tm t;
    ASSERT_TRUE(UnpackDosDateTime(0x2A2F53C0, t));
    EXPECT_EQ(t.tm_year, 101);
    EXPECT_EQ(t.tm_hour, 10);
    EXPECT_FALSE(UnpackDosDateTime(0, t));
}

TEST(ForceDirectories, EmptyNameRaises) {
    EXPECT_THROW(ForceDirectories(""), EInOutError);
}
