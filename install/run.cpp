#include "run.h"

#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "check.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "platform/worker.h"
#include "replace.h"
#include "rules.h"

namespace install {

namespace {

// Room kept free beyond the files themselves: the record of the swap, the
// folder's own entries, and what the system writes meanwhile.
constexpr int64_t kSpaceMargin = int64_t{1} << 20;
// The cluster size assumed when the system cannot tell.
constexpr int64_t kDefaultCluster = 4096;

// Raised by the check's callback when the user stops the run.
struct StopRun {};

Outcome Failed(Failure failure) {
    Outcome o;
    o.failure = failure;
    return o;
}

// One file of the archive, by the name it takes in the folder: the later
// of two entries of one name wins, so each name is written once and counts
// once, at the size of its larger entry (the earlier is written first).
struct Target {
    std::string path;
    int64_t size = 0;
};

std::vector<Target> Targets(const std::vector<std::string>& names, const std::vector<int64_t>& sizes,
                            const std::string& folder) {
    std::vector<Target> targets;
    std::map<std::string, size_t> byKey;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string dir = folder, path = names[i];
        bool write = false;
        InstallerPlaceFile(dir, path, write);
        const int64_t size = i < sizes.size() && sizes[i] > 0 ? sizes[i] : 0;
        const auto [it, added] = byKey.emplace(platform::FileNameKey(platform::ExtractFileName(path)), targets.size());
        if (added)
            targets.push_back({path, size});
        else if (targets[it->second].size < size)
            targets[it->second].size = size;
    }
    return targets;
}

// What the run changed outside the files it swaps, put back on failure.
class Undo {
public:
    // The folders from dir up that do not exist yet: the ones the folder
    // routine will create.
    void NoteMissingFolders(std::string dir) {
        for (;;) {
            dir = platform::ExcludeTrailingPathDelimiter(dir);
            if (dir.size() < 3 || platform::DirectoryExists(dir)) return;
            created_.push_back(dir);
            const std::string up = platform::ExtractFilePath(dir);
            if (up == dir || up.empty()) return;
            dir = up;
        }
    }
    // The shortcut file as it is before the run writes it.
    void NoteShortcut(const std::string& file) {
        link_ = file;
        if (link_.empty() || !platform::FileExists(link_)) return;
        try {
            platform::TFileStream f(link_, platform::fmOpenRead | platform::fmShareDenyWrite);
            const int64_t size = f.Size();
            // A shortcut is a few kilobytes; anything larger is not kept.
            if (size < 0 || size > (int64_t{1} << 20)) return;
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            f.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
            oldLink_ = std::move(bytes);
            oldLinkDate_ = platform::FileAge(link_);
        } catch (const platform::EStreamError&) {
        }
    }
    // Puts back what the run changed: the shortcut as it was (or gone when
    // there was none), the folders it made (when empty), deepest first.
    void Run() {
        if (!link_.empty()) {
            if (oldLink_) {
                try {
                    platform::TFileStream f(link_, platform::fmCreate);
                    f.WriteBuffer(oldLink_->data(), static_cast<int32_t>(oldLink_->size()));
                    if (oldLinkDate_ != -1) platform::FileSetDate(f, oldLinkDate_);
                } catch (const platform::EStreamError&) {
                }
            } else {
                platform::RemoveFile(link_);
            }
        }
        for (const std::string& dir : created_) platform::RemoveEmptyDir(dir);
    }

private:
    std::vector<std::string> created_;  // deepest first
    std::string link_;
    std::optional<std::vector<uint8_t>> oldLink_;
    int32_t oldLinkDate_ = -1;
};

// The component's handlers for the length of a run: each file placed by the
// caller's handler goes aside; the caller's handlers of progress and of a
// restored file see the file's own name, not the one it is written under;
// progress reaches the host, whose request to stop ends the restore; the
// error box stays away.
class RestoreHooks {
public:
    RestoreHooks(backup::TBackupFile& component, Replacement& replacement, Host& host)
        : component_(component), place_(component.OnRestoreFile), progress_(component.OnProgress),
          restored_(component.OnFileRestored), error_(component.OnError) {
        component.OnRestoreFile = [this, &replacement](platform::TObject* sender, std::string& name, int32_t fa,
                                                       bool& doRestore) {
            if (place_) place_(sender, name, fa, doRestore);
            if (doRestore) name = replacement.Aside(name);
        };
        component.OnProgress = [this, &host, &replacement](platform::TObject* sender, const std::string& name,
                                                           backup::TPercentage percent, bool& cont) {
            if (progress_) progress_(sender, Shown(replacement, name), percent, cont);
            host.Progress(Stage::kWriting, percent);
            if (host.StopRequested()) cont = false;
        };
        if (restored_)
            component.OnFileRestored = [this, &replacement](platform::TObject* sender, std::string& name,
                                                            std::unique_ptr<platform::TFileStream>& stream) {
                std::string shown = replacement.TargetOf(name);
                restored_(sender, shown, stream);
            };
        component.OnError = [](platform::TObject*, int32_t, const std::string&) {};
    }
    ~RestoreHooks() {
        component_.OnRestoreFile = place_;
        component_.OnProgress = progress_;
        component_.OnFileRestored = restored_;
        component_.OnError = error_;
    }

private:
    backup::TBackupFile& component_;
    backup::TRestoreFileEvent place_;
    backup::TProgressEvent progress_;
    backup::TFileRestoredEvent restored_;
    backup::TBackupErrorEvent error_;

    // The file's own name for the one it is written under: looked up once
    // per file, not once per block.
    const std::string& Shown(const Replacement& replacement, const std::string& name) {
        if (name != shownFor_) {
            shownFor_ = name;
            shown_ = replacement.TargetOf(name);
        }
        return shown_;
    }
    std::string shownFor_, shown_;
};

// Step 4: every file of the run that is in the folder already (present
// holds the folder's names as the file system compares them) must be a
// file that no other program holds. Sets replacing when there is one.
// Reports the first in the archive's order that cannot be replaced.
std::optional<Outcome> FindUnreplaceable(const std::vector<Target>& targets,
                                         const std::unordered_set<std::string>& present, bool& replacing) {
    std::vector<const Target*> there;
    for (const Target& t : targets)
        if (present.count(platform::FileNameKey(platform::ExtractFileName(t.path)))) there.push_back(&t);
    replacing = !there.empty();
    struct Probe {
        platform::FileFault fault = platform::FileFault::kNone;
        std::string holder;
    };
    std::vector<Probe> probes(there.size());
    // Each file is opened as the swap would open it, a wait on the system
    // that two threads overlap.
    const auto probe = [&there, &probes](size_t i) {
        const std::string& path = there[i]->path;
        // A folder in the way is not ours to replace.
        probes[i].fault = platform::DirectoryExists(path) ? platform::FileFault::kAccessDenied
                                                          : platform::ProbeReplace(path, &probes[i].holder);
        return probes[i].fault == platform::FileFault::kNone;
    };
    const size_t first = platform::ForEachIndex(there.size(), kTwoThreadsFrom, probe);
    if (first == there.size()) return std::nullopt;
    const platform::FileFault f = probes[first].fault;
    Outcome o = Failed(f == platform::FileFault::kInUse ? Failure::kInUse : Failure::kNotReplaceable);
    o.file = there[first]->path;
    o.fault = f;
    o.program = probes[first].holder;
    o.replacing = true;
    return o;
}

// Step 3: the drive holds every file the run writes, each rounded up to
// whole clusters, and a margin. A drive that cannot tell is not judged.
std::optional<Outcome> CheckSpace(const std::vector<Target>& targets, const std::string& extractDir) {
    const platform::DiskSpace space = platform::FreeSpace(extractDir);
    if (space.free < 0) return std::nullopt;
    const int64_t cluster = space.cluster > 0 ? space.cluster : kDefaultCluster;
    int64_t needed = kSpaceMargin;
    for (const Target& t : targets) needed += (t.size + cluster - 1) / cluster * cluster;
    if (needed <= space.free) return std::nullopt;
    Outcome o = Failed(Failure::kNoSpace);
    o.drive = space.drive;
    o.needed = needed;
    o.free = space.free;
    return o;
}

// Step 2: the whole archive, with every file's place in the folder. Fills
// targets and files (the archive's count of entries) when it is sound.
std::optional<Outcome> CheckArchive(const RunInput& input, const std::string& extractDir, Host& host,
                                    std::vector<Target>& targets, int64_t& files) {
    host.Progress(Stage::kChecking, -1);
    CheckOptions options;
    // The sum covers every byte the packer wrote: with a matching one the
    // blocks are decoded once, by the restore, not twice.
    options.decodeAll = false;
    options.installDir = extractDir;
    options.codePage = input.codePage;
    options.between = [&host] {
        host.Between();
        if (host.StopRequested()) throw StopRun();
    };
    std::vector<std::string> names;
    // The check refuses a name that is no text in the code page, so each
    // one read here has its UTF-8 form.
    options.onFile = [&names, &input](const std::string& name, int32_t, int64_t) {
        names.push_back(InstalledName(name, input.codePage).value_or(name));
    };
    archive::CheckReport report;
    try {
        report = CheckInstaller(*input.installer, input.trailer, options);
    } catch (const StopRun&) {
        return Failed(Failure::kStopped);
    }
    if (!report.Ok()) {
        Outcome o = Failed(Failure::kCheck);
        o.problem = report.problems.front();
        return o;
    }
    files = report.files;
    targets = Targets(names, report.fileSizes, extractDir);
    return std::nullopt;
}

// Steps 1 to 4: nothing is written but what an earlier run left.
Outcome Prepare(const RunInput& input, const std::string& extractDir, Host& host, std::vector<Target>& targets,
                int64_t& files) {
    const std::string folder = extractDir;
    const bool hasFolder = !folder.empty() && platform::DirectoryExists(folder);
    if (hasFolder)
        if (std::optional<SwapFailure> f = Recover(folder)) {
            Outcome o = Failed(Failure::kLeftovers);
            o.file = f->file;
            o.fault = f->fault;
            o.undone = false;
            return o;
        }
    // The folder listed once, as the earlier run's leftovers left it: a
    // name that is not there costs a read of the whole folder on a system
    // that folds case over one that does not. Before the targets are
    // known, a folder that holds anything is taken for an earlier
    // installation: what a failure then leaves is that.
    std::unordered_set<std::string> present;
    if (hasFolder)
        for (const std::string& name : platform::ListFolder(folder)) present.insert(platform::FileNameKey(name));
    bool replacing = !present.empty();

    std::optional<Outcome> failure = CheckArchive(input, extractDir, host, targets, files);
    if (!failure) {
        replacing = false;
        failure = FindUnreplaceable(targets, present, replacing);
    }
    if (!failure) failure = CheckSpace(targets, extractDir);
    Outcome o = failure ? *failure : Outcome();
    o.replacing = replacing;
    return o;
}

}  // namespace

Outcome Run(backup::TBackupFile& component, const RunInput& input, std::string& extractDir, Host& host) {
    // Before anything is looked at: another run's files aside would look
    // like leftovers to this one.
    const platform::InstallClaim claim(extractDir);
    if (!claim.Held()) return Failed(Failure::kBusy);
    std::vector<Target> targets;
    int64_t files = 0;
    Outcome outcome = Prepare(input, extractDir, host, targets, files);
    if (!outcome.Ok()) return outcome;
    const bool replacing = outcome.replacing;
    const auto failed = [&](Outcome o) {
        o.replacing = replacing;
        return o;
    };

    // Built from the entry as it is, before the restore may add a trailing
    // backslash; the shortcut comes before its target exists.
    Undo undo;
    const std::string target = platform::Concat({extractDir, "\\", input.mainExe});
    const std::string icon = platform::Concat({extractDir, "\\", IconName(input.mainExe)});
    undo.NoteShortcut(host.ShortcutFile(input.product));
    host.MakeShortcut(input.product, target, icon, extractDir);

    undo.NoteMissingFolders(extractDir);
    try {
        platform::ForceDirectories(extractDir);
    } catch (...) {
        // An empty entry: the folder routine's own error goes on to the
        // window, and the shortcut made for the folder goes back.
        undo.Run();
        throw;
    }
    if (!platform::DirectoryExists(extractDir)) {
        undo.Run();
        return failed(Failed(Failure::kFolder));
    }

    host.Progress(Stage::kWriting, 0);
    Replacement replacement(extractDir);
    if (std::optional<SwapFailure> f = replacement.Reserve(targets.size())) {
        Outcome o = Failed(Failure::kWriteFolder);
        o.file = f->file;
        o.fault = f->fault;
        replacement.Abandon();
        undo.Run();
        return failed(o);
    }
    bool restored;
    {
        RestoreHooks hooks(component, replacement, host);
        component.SetNameCodePage(input.codePage);
        // The check passed: the trailer's offset lies inside the file.
        input.installer->Seek(input.trailer.offset, platform::SeekOrigin::Beginning);
        restored = component.RestoreFromStream(input.installer, extractDir) && component.RestoredCount() == files;
    }
    if (!restored || host.StopRequested()) {
        Outcome o = Failed(host.StopRequested() ? Failure::kStopped : Failure::kRestore);
        o.restore = component.Outcome();
        o.restore.file = replacement.TargetOf(o.restore.file);
        replacement.Abandon();
        undo.Run();
        return failed(o);
    }
    if (std::optional<SwapFailure> f = replacement.Commit()) {
        Outcome o = Failed(Failure::kSwap);
        o.file = f->file;
        o.fault = f->fault;
        o.undone = f->undone;
        // A program that took the file during the run (the product started
        // from its shortcut) is named as the look before the run names one:
        // the system may have refused the swap in other words.
        std::string holder;
        if (platform::ProbeReplace(o.file, &holder) == platform::FileFault::kInUse) {
            o.failure = Failure::kInUse;
            o.fault = platform::FileFault::kInUse;
            o.program = holder;
        }
        if (f->undone) undo.Run();
        return failed(o);
    }
    return outcome;
}

}  // namespace install
