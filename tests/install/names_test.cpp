// An installer's names in the code page its archive records: found before
// the run, read into UTF-8 whole (a double-byte name whose trail byte is a
// backslash stays one name), judged by what Windows counts, and a name that
// is no text in that code page refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/sfx.h"
#include "install/check.h"
#include "install/rules.h"
#include "install/run.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "tests/support/archive_builder.h"
#include "tests/support/install_run.h"
#include "tests/support/temp_dir.h"

namespace {

using fixture::Bytes;
using support::InstallerOf;
using support::RunInstaller;
using support::RunResult;

TEST(InstallerNames, TheRecordedCodePageIsFoundAndAbsentIsZero) {
    const std::vector<fixture::MemoryFile> files = {{"c:\\p\\a.txt", fixture::kStamp, "a"}};
    for (uint32_t codePage : {932u, 1251u, 0u}) {
        const Bytes exe = InstallerOf(files, codePage);
        platform::TMemoryStream s;
        s.WriteBuffer(exe.data(), static_cast<int32_t>(exe.size()));
        EXPECT_EQ(install::InstallerCodePage(s, archive::ReadSfxTrailer(s)), static_cast<int>(codePage));
    }
}

TEST(InstallerNames, InstalledUnderTheirUtf8Names) {
    struct Case {
        uint32_t codePage;
        std::string stored;     // the name part, in the code page
        std::string installed;  // UTF-8
    } cases[] = {
        // 表 is 0x95 0x5C and ソ 0x83 0x5C: the trail byte is the backslash.
        {932, "\x95\x5C.txt", "表.txt"},
        {932, "\x83\x5C\x83\x74\x83\x67.txt", "ソフト.txt"},
        {936, "\xD6\xD0\xCE\xC4.txt", "中文.txt"},
        {1251, "\xF1\xEF\xF0\xE0\xE2\xEA\xE0.txt", "справка.txt"},
        {1250, "Dvo\xF8\xE1k.txt", "Dvořák.txt"},
        {1252, "na\xEFve \xFC" "bung.txt", "naïve übung.txt"},
        // A path with 120 Cyrillic letters passes 259 bytes of UTF-8 but
        // not 259 characters, which is what Windows counts.
        {1251, std::string(120, '\xE4') + ".txt", [] {
             std::string s;
             for (int i = 0; i < 120; ++i) s += "д";
             return s + ".txt";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        support::TempDir dir;
        const RunResult r =
            RunInstaller(InstallerOf({{"c:\\p\\" + c.stored, fixture::kStamp, "bytes"}}, c.codePage), dir.Path("P"));
        ASSERT_TRUE(r.outcome.Ok()) << install::Describe(r.outcome, dir.Path("P"));
        EXPECT_EQ(r.names, std::vector<std::string>{c.installed});
    }
}

TEST(InstallerNames, ANameThatIsNoTextInTheCodePageIsRefusedBeforeAnythingIsWritten) {
    support::TempDir dir;
    // 0x81 0x20 is no character in 932: a lead byte without its trail.
    const RunResult r = RunInstaller(InstallerOf({{"c:\\p\\good.txt", fixture::kStamp, "a"},
                                                  {"c:\\p\\bad\x81 .txt", fixture::kStamp, "b"}},
                                                 932),
                                     dir.Path("P"));
    ASSERT_EQ(r.outcome.failure, install::Failure::kCheck);
    ASSERT_TRUE(r.outcome.problem);
    EXPECT_EQ(r.outcome.problem->fault, archive::CheckFault::kUnsafeName);
    EXPECT_NE(r.outcome.problem->what.find("\"bad\\x81 .txt\" is no text in code page 932"), std::string::npos)
        << r.outcome.problem->what;
    EXPECT_FALSE(platform::DirectoryExists(dir.Path("P")));
}

TEST(InstallerNames, TheFolderLimitCountsUtf16Units) {
    std::string folder = "C:\\";
    for (int i = 0; i < 244; ++i) folder += "ж";  // 247 characters, 491 bytes
    EXPECT_FALSE(install::JudgeFolder(folder));
    EXPECT_FALSE(install::JudgeFolder(folder + "\\"));
    const std::optional<archive::CheckProblem> p = install::JudgeFolder(folder + "ж");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->what, "the folder is 248 characters long; Windows allows 247");
}

}  // namespace
