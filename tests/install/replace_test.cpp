#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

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
    std::string name;
    std::string bytes;
    int32_t date;
};
using Files = std::vector<File>;

// January dates: no daylight-saving change to shift them on the way back.
const Files kOldFiles = {
    {"app.exe", "MZ the earlier program", platform::PackDosDateTime(2019, 1, 10, 8, 0, 0)},
    {"readme.txt", "earlier notes\r\n", platform::PackDosDateTime(2019, 1, 11, 9, 30, 2)},
    {"plugin.dll", "a file the new version no longer has", platform::PackDosDateTime(2018, 1, 5, 17, 45, 58)},
};
// In the order the run writes them: the file that is new to the folder sits
// between two that replace one, so an undo walks past both kinds.
const Files kNewFiles = {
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

std::string Text(const std::map<std::string, std::string>& entries) {
    std::string text;
    for (const auto& [name, what] : entries) text += name + " = " + what + "\n";
    return text;
}

std::string Describe(const std::string& dir) {
    std::map<std::string, std::string> entries;
    Describe(dir, "", entries);
    return Text(entries);
}

// The folder as it should be: an earlier installation, or the new version
// over it (the file it no longer has stays, as it was).
std::string Expected(bool newVersion, const Files& oldFiles = kOldFiles, const Files& newFiles = kNewFiles) {
    std::map<std::string, std::string> entries;
    for (const File& f : oldFiles) entries[f.name] = std::to_string(f.date) + " " + f.bytes;
    if (newVersion)
        for (const File& f : newFiles) entries[f.name] = std::to_string(f.date) + " " + f.bytes;
    return Text(entries);
}

void InstallOld(const support::TempDir& dir, const Files& oldFiles = kOldFiles) {
    for (const File& f : oldFiles) WriteFile(dir.Path(f.name), f.bytes, f.date);
}

// The new version written aside as the run writes it: to the path the
// replacement hands out, then dated.
void WriteNewAside(Replacement& r, const support::TempDir& dir, const Files& newFiles = kNewFiles) {
    for (const File& f : newFiles) WriteFile(r.Aside(dir.Path(f.name)), f.bytes, f.date);
}

std::vector<std::string> Leftovers(const support::TempDir& dir) {
    std::vector<std::string> ours;
    for (const std::string& name : dir.List())
        if (install::IsLeftoverName(name)) ours.push_back(name);
    return ours;
}

// The system's file operations with the ones that change the folder's
// files (Rename, Replace, Link, Remove, Write) counted from 0. Either the one step `at` fails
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
    FileFault Replace(const std::string& from, const std::string& to) override {
        return Strike() ? kFault : FileSystem::Replace(from, to);
    }
    FileFault Link(const std::string& existing, const std::string& link) override {
        return Strike() ? kFault : FileSystem::Link(existing, link);
    }
    FileFault Remove(const std::string& name) override { return Strike() ? kFault : FileSystem::Remove(name); }
    FileFault Write(const std::string& name, const std::string& text) override {
        const int step = steps_++;
        if (!Strikes(step)) return FileSystem::Write(name, text);
        if (mode_ == Mode::kDie && step == at_ && cut_ > 0) FileSystem::Write(name, text.substr(0, cut_));
        return kFault;
    }

    static constexpr FileFault kFault = FileFault::kAccessDenied;

private:
    bool Strike() { return Strikes(steps_++); }
    bool Strikes(int step) const { return mode_ == Mode::kFailOne ? step == at_ : step >= at_; }
    int at_;
    Mode mode_;
    size_t cut_;
    // A swap of many files takes its steps on two threads.
    std::atomic<int> steps_{0};
};

// An earlier installation in dir, the new version written aside over it and
// swapped in through fs, as a run does it.
std::optional<SwapFailure> InstallNewOverOld(const support::TempDir& dir, FileSystem& fs,
                                             const Files& oldFiles = kOldFiles, const Files& newFiles = kNewFiles) {
    InstallOld(dir, oldFiles);
    Replacement r(dir.Path(), fs);
    WriteNewAside(r, dir, newFiles);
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
            // A replaced file that would not go may stay, in its folder of
            // ours, for the next run; never a record, which would have that
            // run undo this one.
            for (const std::string& name : Leftovers(dir)) {
                ASSERT_TRUE(platform::DirectoryExists(dir.Path(name))) << name;
                for (const std::string& inner : platform::ListFolder(dir.Path(name)))
                    EXPECT_EQ(inner.substr(inner.size() - 4), ".old") << name << "\\" << inner;
            }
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

// A swap of many files, whose steps two threads take at once: a step
// refused, or the process dying, at steps spread over the whole swap (the
// record, early and late files of both threads, the removal of the
// replaced ones) still leaves the earlier installation or the new version.
TEST(Commit, TwoThreadsLeaveOldOrNew) {
    const size_t n = install::kTwoThreadsFrom * 2;
    Files oldFiles, newFiles;
    for (size_t i = 0; i < n; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        oldFiles.push_back({name, "earlier " + name, platform::PackDosDateTime(2019, 1, 10, 8, 0, 0)});
        newFiles.push_back({name, "new " + name, platform::PackDosDateTime(2024, 1, 20, 12, 0, 0)});
        if (i == n / 2)
            newFiles.push_back({"added.dat", "new to this version", platform::PackDosDateTime(2024, 1, 21, 6, 15, 10)});
    }
    // Each replaced file takes two steps and the added one one; the record
    // is written before them and removed after.
    const int swapSteps = static_cast<int>(2 * n + 1), last = swapSteps + 1, deletes = static_cast<int>(n);
    for (const int at : {0, 1, 2, 3, swapSteps / 2, swapSteps - 1, swapSteps, last, last + 1, last + deletes}) {
        for (const StepFileSystem::Mode mode : {StepFileSystem::Mode::kFailOne, StepFileSystem::Mode::kDie}) {
            SCOPED_TRACE("step " + std::to_string(at) +
                         (mode == StepFileSystem::Mode::kDie ? ", the process dying" : ", refused"));
            support::TempDir dir;
            StepFileSystem fs(at, mode);
            const std::optional<SwapFailure> failure = InstallNewOverOld(dir, fs, oldFiles, newFiles);
            EXPECT_TRUE(fs.Struck());
            if (failure && mode == StepFileSystem::Mode::kFailOne) {
                EXPECT_EQ(failure->fault, StepFileSystem::kFault);
                EXPECT_TRUE(failure->undone);
            }
            ASSERT_FALSE(Recover(dir.Path()));
            EXPECT_EQ(Describe(dir.Path()), Expected(!failure, oldFiles, newFiles));
        }
    }
}

// A program that holds a file as Windows holds a running program's image:
// every link of it may be renamed, and it may be given another, but none
// of its names may go (replaced or deleted) while it is held.
class HeldFileSystem : public FileSystem {
public:
    explicit HeldFileSystem(const std::string& held) : held_{held} {}
    // Another name of the held file, made before this looked on.
    void Hold(const std::string& link) { held_.insert(link); }
    void Release() { held_.clear(); }

    FileFault Rename(const std::string& from, const std::string& to) override {
        const FileFault f = FileSystem::Rename(from, to);
        if (f == FileFault::kNone && held_.erase(from)) held_.insert(to);
        return f;
    }
    FileFault Replace(const std::string& from, const std::string& to) override {
        if (held_.count(to)) return FileFault::kInUse;
        const FileFault f = FileSystem::Replace(from, to);
        if (f == FileFault::kNone && held_.erase(from)) held_.insert(to);
        return f;
    }
    FileFault Link(const std::string& existing, const std::string& link) override {
        const FileFault f = FileSystem::Link(existing, link);
        if (f == FileFault::kNone && held_.count(existing)) held_.insert(link);
        return f;
    }
    FileFault Remove(const std::string& name) override {
        return held_.count(name) ? FileFault::kInUse : FileSystem::Remove(name);
    }

private:
    std::set<std::string> held_;
};

// The folder's product files, without the names of ours.
std::string DescribeProduct(const support::TempDir& dir) {
    std::map<std::string, std::string> entries;
    Describe(dir.Path(), "", entries);
    for (auto it = entries.begin(); it != entries.end();)
        it = it->first.compare(0, 2, "~s") == 0 ? entries.erase(it) : std::next(it);
    return Text(entries);
}

// A later run's recovery while the program still holds its file passes by
// what it cannot remove and leaves the earlier installation; once the
// program has ended, the next one leaves nothing of ours either.
void RecoveredWhileHeldAndAfter(const support::TempDir& dir, HeldFileSystem& fs) {
    EXPECT_FALSE(Recover(dir.Path(), fs));
    EXPECT_EQ(DescribeProduct(dir), Expected(false));
    fs.Release();
    ASSERT_FALSE(Recover(dir.Path(), fs));
    EXPECT_EQ(Describe(dir.Path()), Expected(false));
}

// The user starts the product while the run writes its files (its shortcut
// is there already), after the run found every file free: the swap cannot
// replace the program, and the undo puts back every file swapped before
// it. A later run passes by the second link of the held file that will not
// go, and removes it once the program has ended.
TEST(Commit, AFileTakenDuringTheRunIsUndoneWhole) {
    for (const File& taken : kOldFiles) {
        if (taken.name == "plugin.dll") continue;  // the new version does not replace it
        SCOPED_TRACE(taken.name + " taken");
        support::TempDir dir;
        HeldFileSystem fs(dir.Path(taken.name));
        const std::optional<SwapFailure> failure = InstallNewOverOld(dir, fs);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->file, dir.Path(taken.name));
        EXPECT_EQ(failure->fault, FileFault::kInUse);
        EXPECT_TRUE(failure->undone);
        EXPECT_EQ(DescribeProduct(dir), Expected(false));
        RecoveredWhileHeldAndAfter(dir, fs);
    }
}

// The same undo run a second time (the run ended before its record went,
// or an earlier file's undo failed): the new file is gone already and the
// held file's second link is still there; the recovery still drops the
// link and goes on, so the earlier files come back too.
TEST(Recover, AFileStillHeldAfterAnUndoPassedOver) {
    support::TempDir dir;
    InstallOld(dir);
    ASSERT_TRUE(platform::CreateDir(dir.Path("~s0")));
    // app.exe was swapped in and its undo is to come; readme.txt's undo ran
    // as far as it could while the program held it.
    WriteFile(dir.Path("~s0\\000.new"), "new program", kNewFiles[0].date);
    ASSERT_EQ(platform::RenameReplacing(dir.Path("app.exe"), dir.Path("~s0\\000.old")), FileFault::kNone);
    ASSERT_EQ(platform::RenameFile(dir.Path("~s0\\000.new"), dir.Path("app.exe")), FileFault::kNone);
    ASSERT_EQ(platform::LinkFile(dir.Path("readme.txt"), dir.Path("~s0\\001.old")), FileFault::kNone);
    WriteFile(dir.Path("~sfxswp.log"),
              "sealbox swap 1\r\n"
              "~s0\\000.new\t~s0\\000.old\tapp.exe\r\n"
              "~s0\\001.new\t~s0\\001.old\treadme.txt\r\n"
              "end\r\n",
              kNewFiles[0].date);
    HeldFileSystem fs(dir.Path("readme.txt"));
    fs.Hold(dir.Path("~s0\\001.old"));
    RecoveredWhileHeldAndAfter(dir, fs);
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
            // One that died while it removed files of ours may say it
            // made the folder whole: what it left is only more of them.
            if (!recoverFs.Struck()) {
                EXPECT_TRUE(recovered);
            }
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

// Only names of ours are ever removed: the record, and in a folder of ours
// the files of a run; a user's file or folder that looks like one in part
// stays, with its bytes, and so does a folder of ours that holds the
// user's files too.
TEST(Recover, NamesOfOursOnly) {
    const struct {
        const char* name;
        bool ours;
    } names[] = {
        {"~sfxswp.log", true}, {"~s0", true},       {"~sz", true},           {"~sA", false},
        {"~s", false},         {"~s10", false},     {"~sfx000.new", false}, {"x~s1", false},
        {"~s-", false},        {"app.exe", false},
    };
    for (const auto& c : names) EXPECT_EQ(install::IsLeftoverName(c.name), c.ours) << c.name;

    support::TempDir dir;
    const int32_t date = platform::PackDosDateTime(2020, 1, 1, 0, 0, 0);
    const auto write = [&](const std::string& name) { WriteFile(dir.Path(name), "bytes of " + name, date); };
    // In a folder of ours: the run's files go, the user's stay, and with
    // them the folder.
    ASSERT_TRUE(platform::CreateDir(dir.Path("~s3")));
    const struct {
        const char* name;
        bool ours;
    } inner[] = {
        {"000.new", true},     {"zzz.old", true},   {"1234567.new", true}, {"12345678.old", false},
        {"00.new", false},     {"000.bak", false},  {"notes.txt", false},
        {"000.new.txt", false},
    };
    for (const auto& c : inner) write(std::string("~s3\\") + c.name);
    // A folder of ours with only the run's files goes whole.
    ASSERT_TRUE(platform::CreateDir(dir.Path("~s5")));
    write("~s5\\001.new");
    // A file named like a folder of ours is the user's; so are these.
    for (const char* name : {"~s4", "~sfx000.new", "~sfxswp.log.txt", "app.exe"}) write(name);
    write("~sfxswp.log");  // not a record of ours inside: removed all the same

    ASSERT_FALSE(Recover(dir.Path()));
    for (const auto& c : inner)
        EXPECT_EQ(platform::FileExists(dir.Path(std::string("~s3\\") + c.name)), !c.ours) << c.name;
    EXPECT_FALSE(platform::PathExists(dir.Path("~s5")));
    EXPECT_FALSE(platform::PathExists(dir.Path("~sfxswp.log")));
    for (const char* name : {"~s4", "~sfx000.new", "~sfxswp.log.txt", "app.exe"})
        EXPECT_EQ(support::ReadFile(dir.Path(name)), "bytes of " + std::string(name)) << name;
}

// A product's own file under a name of ours would be taken for one of them
// (overwritten, or removed by the next run): the installer's placement
// refuses it, in any case, before anything is written.
TEST(Placement, NamesOfOursAreRefused) {
    for (const char* name : {"c:\\p\\~s0", "c:\\p\\~SZ", "c:\\p\\~sfxswp.log", "c:\\p\\~SFXSWP.LOG"}) {
        const std::optional<archive::CheckProblem> p = install::JudgePlacement("C:\\Keltaro\\P", name);
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->fault, archive::CheckFault::kUnsafeName) << name;
        EXPECT_NE(p->what.find(install::kOwnNameReason), std::string::npos) << p->what;
    }
    for (const char* name : {"c:\\p\\~sfx000.new", "c:\\p\\~s10", "c:\\p\\~s0.txt"})
        EXPECT_FALSE(install::JudgePlacement("C:\\Keltaro\\P", name)) << name;
}

}  // namespace
