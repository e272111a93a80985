#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "install/replace.h"
#include "install/rules.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"

namespace {

using install::FileSystem;
using install::Recover;
using install::Replacement;
using install::SwapFailure;
using platform::FileFault;

struct File {
    const char* name;
    const char* bytes;
    int32_t date;
};

// January dates: no daylight-saving change to shift them on the way back.
const File kOldFiles[] = {
    {"app.exe", "MZ the earlier program", platform::PackDosDateTime(2019, 1, 10, 8, 0, 0)},
    {"readme.txt", "earlier notes\r\n", platform::PackDosDateTime(2019, 1, 11, 9, 30, 2)},
    {"plugin.dll", "a file the new version no longer has", platform::PackDosDateTime(2018, 1, 5, 17, 45, 58)},
};
// In the order the run writes them: the file that is new to the folder sits
// between two that replace one, so an undo walks past both kinds.
const File kNewFiles[] = {
    {"app.exe", "MZ the new program, longer than the earlier one", platform::PackDosDateTime(2024, 1, 20, 12, 0, 0)},
    {"extra.dat", "new to this version", platform::PackDosDateTime(2024, 1, 21, 6, 15, 10)},
    {"readme.txt", "new notes\r\n", platform::PackDosDateTime(2024, 1, 22, 23, 59, 58)},
};

void WriteFile(const std::string& path, const std::string& bytes, int32_t date) {
    platform::TFileStream f(path, platform::fmCreate);
    if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(platform::FileSetDate(f, date), 0) << path;
}

// What a folder holds, subfolders included ("sub\name"), each file with its
// bytes and date, one line each, so that a mismatch shows as a text diff.
void Describe(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (const std::string& name : platform::ListFolder(dir)) {
        const std::string path = dir + "\\" + name;
        if (platform::DirectoryExists(path)) {
            out[prefix + name + "\\"] = "folder";
            Describe(path, prefix + name + "\\", out);
        } else {
            const std::optional<std::string> bytes = support::ReadFile(path);
            out[prefix + name] = std::to_string(platform::FileAge(path)) + " " + bytes.value_or("<unreadable>");
        }
    }
}

std::string Describe(const std::string& dir) {
    std::map<std::string, std::string> entries;
    Describe(dir, "", entries);
    std::string text;
    for (const auto& [name, what] : entries) text += name + " = " + what + "\n";
    return text;
}

// The folder as it should be: an earlier installation, or the new version
// over it (the file it no longer has stays, as it was).
std::string Expected(bool newVersion) {
    std::map<std::string, std::string> entries;
    for (const File& f : kOldFiles) entries[f.name] = std::to_string(f.date) + " " + f.bytes;
    if (newVersion)
        for (const File& f : kNewFiles) entries[f.name] = std::to_string(f.date) + " " + f.bytes;
    std::string text;
    for (const auto& [name, what] : entries) text += name + " = " + what + "\n";
    return text;
}

void InstallOld(const support::TempDir& dir) {
    for (const File& f : kOldFiles) WriteFile(dir.Path(f.name), f.bytes, f.date);
}

// The new version written aside as the run writes it: to the path the
// replacement hands out, then dated.
void WriteNewAside(Replacement& r, const support::TempDir& dir) {
    for (const File& f : kNewFiles) WriteFile(r.Aside(dir.Path(f.name)), f.bytes, f.date);
}

std::vector<std::string> Leftovers(const support::TempDir& dir) {
    std::vector<std::string> ours;
    for (const std::string& name : dir.List())
        if (install::IsLeftoverName(name)) ours.push_back(name);
    return ours;
}

// The system's file operations with the ones that change the folder
// (Rename, Remove, Write) counted from 0. Either the one step `at` fails
// (the system refused it) or, once step `at` is reached, every step fails
// without effect (the process died there: nothing more happens). A record
// that the dying process was writing is left cut off after `cut` bytes.
class StepFileSystem : public FileSystem {
public:
    enum class Mode { kFailOne, kDie };
    StepFileSystem(int at, Mode mode, size_t cut = 0) : at_(at), mode_(mode), cut_(cut) {}

    // Whether step `at` was reached: false means the run went through
    // untouched.
    bool Struck() const { return steps_ > at_; }

    FileFault Rename(const std::string& from, const std::string& to) override {
        return Strike() ? kFault : FileSystem::Rename(from, to);
    }
    FileFault Remove(const std::string& name) override { return Strike() ? kFault : FileSystem::Remove(name); }
    FileFault Write(const std::string& name, const std::string& text) override {
        if (!Strike()) return FileSystem::Write(name, text);
        if (mode_ == Mode::kDie && steps_ - 1 == at_ && cut_ > 0) FileSystem::Write(name, text.substr(0, cut_));
        return kFault;
    }

    static constexpr FileFault kFault = FileFault::kAccessDenied;

private:
    bool Strike() {
        const int step = steps_++;
        return mode_ == Mode::kFailOne ? step == at_ : step >= at_;
    }
    int at_;
    Mode mode_;
    size_t cut_;
    int steps_ = 0;
};

// An earlier installation in dir, the new version written aside over it and
// swapped in through fs, as a run does it.
std::optional<SwapFailure> InstallNewOverOld(const support::TempDir& dir, FileSystem& fs) {
    InstallOld(dir);
    Replacement r(dir.Path(), fs);
    WriteNewAside(r, dir);
    return r.Commit();
}

// Far more steps than a swap of three files takes: a loop that passes it
// has gone wrong.
constexpr int kStepLimit = 200;

// Each step of the swap refused in turn: the folder ends as the new version
// or as the earlier installation, never in between, and with no name of
// ours left once the next run has looked at it.
TEST(Commit, AnyRefusedStepLeavesOldOrNew) {
    for (int k = 0; k < kStepLimit; ++k) {
        SCOPED_TRACE("step " + std::to_string(k) + " refused");
        support::TempDir dir;
        StepFileSystem fs(k, StepFileSystem::Mode::kFailOne);
        const std::optional<SwapFailure> failure = InstallNewOverOld(dir, fs);
        if (!failure) {
            // A replaced file that would not go may stay, for the next run;
            // never a record, which would have that run undo this one.
            for (const std::string& name : Leftovers(dir)) EXPECT_EQ(name.substr(name.size() - 4), ".old");
            EXPECT_TRUE(Leftovers(dir).empty() || fs.Struck());
            ASSERT_FALSE(Recover(dir.Path()));
            EXPECT_EQ(Describe(dir.Path()), Expected(true));
        } else {
            EXPECT_TRUE(fs.Struck());
            EXPECT_EQ(failure->fault, StepFileSystem::kFault);
            EXPECT_EQ(failure->file.compare(0, dir.Path().size(), dir.Path()), 0) << failure->file;
            if (failure->undone) {
                EXPECT_EQ(Describe(dir.Path()), Expected(false));
                EXPECT_TRUE(Leftovers(dir).empty());
            }
            ASSERT_FALSE(Recover(dir.Path()));
            EXPECT_EQ(Describe(dir.Path()), Expected(false));
        }
        if (!fs.Struck()) return;
    }
    FAIL() << "the swap never ran without a refused step";
}

// The process dies at each step of the swap in turn; the next run's
// recovery finds the earlier installation if the swap had not reached its
// commit point (its record removed), the new version if it had.
TEST(Commit, KilledAtAnyStepRecoversOldOrNew) {
    for (int k = 0; k < kStepLimit; ++k) {
        SCOPED_TRACE("killed at step " + std::to_string(k));
        support::TempDir dir;
        // Dying while the record is written leaves half of it.
        StepFileSystem fs(k, StepFileSystem::Mode::kDie, 20);
        const bool committed = !InstallNewOverOld(dir, fs);
        if (committed) {
            EXPECT_FALSE(platform::PathExists(dir.Path("~sfxswp.log")));
        }
        ASSERT_FALSE(Recover(dir.Path()));
        EXPECT_EQ(Describe(dir.Path()), Expected(committed));
        if (!fs.Struck()) return;
    }
    FAIL() << "the swap never ran to its end";
}

// The recovery itself killed at each of its steps, after a swap killed at
// each of its steps: the run after it still finds the earlier installation
// or the new version.
TEST(Recover, KilledAtAnyStepCanRunAgain) {
    for (int k = 0; k < kStepLimit; ++k) {
        bool swapEnded = false;
        for (int j = 0; j < kStepLimit; ++j) {
            SCOPED_TRACE("swap killed at step " + std::to_string(k) + ", recovery at step " + std::to_string(j));
            support::TempDir dir;
            StepFileSystem swapFs(k, StepFileSystem::Mode::kDie);
            const bool committed = !InstallNewOverOld(dir, swapFs);
            swapEnded = !swapFs.Struck();
            StepFileSystem recoverFs(j, StepFileSystem::Mode::kDie);
            const bool recovered = !Recover(dir.Path(), recoverFs);
            EXPECT_EQ(recovered, !recoverFs.Struck());
            ASSERT_FALSE(Recover(dir.Path()));
            EXPECT_EQ(Describe(dir.Path()), Expected(committed));
            if (!recoverFs.Struck()) break;
        }
        if (swapEnded) return;
    }
    FAIL() << "the swap never ran to its end";
}

// A record cut off at any length while it was written: the swap had not
// begun, so the recovery only removes the names of ours.
TEST(Recover, RecordCutOffAnywhereMeansNothingWasSwapped) {
    std::string record;
    {
        // The whole record, as the swap writes it.
        class Capture : public FileSystem {
        public:
            explicit Capture(std::string& text) : text_(text) {}
            FileFault Write(const std::string&, const std::string& text) override {
                text_ = text;
                return FileFault::kAccessDenied;
            }
            std::string& text_;
        } capture(record);
        support::TempDir dir;
        ASSERT_TRUE(InstallNewOverOld(dir, capture));
    }
    ASSERT_GT(record.size(), 10u);
    for (size_t cut = 1; cut < record.size(); ++cut) {
        SCOPED_TRACE("record cut after " + std::to_string(cut) + " bytes");
        support::TempDir dir;
        StepFileSystem fs(0, StepFileSystem::Mode::kDie, cut);
        ASSERT_TRUE(InstallNewOverOld(dir, fs));
        ASSERT_EQ(support::ReadFile(dir.Path("~sfxswp.log")), record.substr(0, cut));
        ASSERT_FALSE(Recover(dir.Path()));
        EXPECT_EQ(Describe(dir.Path()), Expected(false));
    }
}

TEST(Replacement, SameTargetTwiceTheLaterWins) {
    support::TempDir dir;
    InstallOld(dir);
    {
        Replacement r(dir.Path());
        const std::string first = r.Aside(dir.Path("readme.txt"));
        WriteFile(first, "the earlier entry", platform::PackDosDateTime(2024, 1, 1, 0, 0, 0));
        const std::string second = r.Aside(dir.Path("readme.txt"));
        EXPECT_EQ(second, first);
        WriteFile(second, "the later entry", platform::PackDosDateTime(2024, 1, 2, 0, 0, 0));
        EXPECT_EQ(r.TargetOf(second), dir.Path("readme.txt"));
        ASSERT_FALSE(r.Commit());
    }
    EXPECT_EQ(support::ReadFile(dir.Path("readme.txt")), "the later entry");
    EXPECT_EQ(platform::FileAge(dir.Path("readme.txt")), platform::PackDosDateTime(2024, 1, 2, 0, 0, 0));
    EXPECT_TRUE(Leftovers(dir).empty());
}

// A folder where the new version has a file is not ours to move aside:
// nothing is swapped, not even the files before it.
TEST(Replacement, TargetThatIsAFolderStopsTheSwapUntouched) {
    support::TempDir dir;
    InstallOld(dir);
    ASSERT_TRUE(platform::CreateDir(dir.Path("data")));
    WriteFile(dir.Path("data\\inner.txt"), "the user's", platform::PackDosDateTime(2020, 1, 1, 10, 0, 0));
    const std::string before = Describe(dir.Path());
    {
        Replacement r(dir.Path());
        WriteFile(r.Aside(dir.Path("app.exe")), "new program", platform::PackDosDateTime(2024, 1, 1, 0, 0, 0));
        WriteFile(r.Aside(dir.Path("data")), "a file named like the folder", platform::PackDosDateTime(2024, 1, 1, 0, 0, 0));
        const std::optional<SwapFailure> failure = r.Commit();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->file, dir.Path("data"));
        EXPECT_TRUE(failure->undone);
    }
    EXPECT_EQ(Describe(dir.Path()), before);
}

// A run that ends before its swap (a failed restore, the user stopping it)
// leaves only the earlier installation.
TEST(Replacement, DroppedUncommittedRemovesWhatItWroteAside) {
    support::TempDir dir;
    InstallOld(dir);
    {
        Replacement r(dir.Path());
        WriteNewAside(r, dir);
    }
    EXPECT_EQ(Describe(dir.Path()), Expected(false));
}

// Only exact names of ours are ever removed: a user's file that looks like
// one in part stays, with its bytes.
TEST(Recover, NamesOfOursOnly) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {"~sfx000.new", true},
        {"~sfxzzz.old", true},
        {"~sfx0a9.new", true},
        {"~sfx1234567.old", true},  // the longest number
        {"~sfxswp.log", true},      // not a record of ours inside: removed all the same
        {"~sfx12.txt", false},
        {"x~sfx001.new", false},
        {"~sfx001.new.txt", false},
        {"~sfx12.new", false},        // too short a number
        {"~sfx12345678.old", false},  // too long a number
        {"~sfx.new", false},
        {"~sfxAB1.new", false},
        {"~sfx002.NEW", false},
        {"~sfx00-.old", false},
        {"~sfx003.bak", false},
        {"sfx004.new", false},
        {"~sfxswp.log.txt", false},
        {"app.exe", false},
    };
    support::TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(install::IsLeftoverName(c.name), c.ours) << c.name;
        WriteFile(dir.Path(c.name), std::string("bytes of ") + c.name, platform::PackDosDateTime(2020, 1, 1, 0, 0, 0));
    }
    // A folder is never ours, whatever its name: it stays, and does not
    // stop the recovery.
    ASSERT_TRUE(platform::CreateDir(dir.Path("~sfx005.new")));
    ASSERT_FALSE(Recover(dir.Path()));
    for (const auto& c : cases)
        EXPECT_EQ(support::ReadFile(dir.Path(c.name)),
                  c.ours ? std::nullopt : std::optional<std::string>(std::string("bytes of ") + c.name))
            << c.name;
    EXPECT_TRUE(platform::DirectoryExists(dir.Path("~sfx005.new")));
}

// A product's own file under a name of ours would be taken for one of them
// (overwritten, or removed by the next run): the installer's placement
// refuses it, in any case, before anything is written.
TEST(Placement, NamesOfOursAreRefused) {
    for (const char* name : {"c:\\p\\~sfx000.new", "c:\\p\\~SFX1A2.OLD", "c:\\p\\~sfxswp.log"}) {
        const std::optional<archive::CheckProblem> p = install::JudgePlacement("C:\\Keltaro\\P", name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->fault, archive::CheckFault::kUnsafeName) << name;
        EXPECT_NE(p->what.find(install::kOwnNameReason), std::string::npos) << p->what;
    }
    EXPECT_FALSE(install::JudgePlacement("C:\\Keltaro\\P", "c:\\p\\~sfx12.txt"));
}

}  // namespace
