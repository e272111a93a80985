// sealbox extract: restores an archive with the installer's own restore
// component, so what it writes, in which order, with which dates and which
// failures, is what the installer would do.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "archive/backup.h"
#include "archive/check.h"
#include "archive/format.h"
#include "install/rules.h"
#include "install/run.h"
#include "archive/sfx.h"
#include "args.h"
#include "codepage.h"
#include "commands.h"
#include "input.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "progress.h"

namespace sealbox {

namespace {

const char kExtractHelp[] =
    "usage: sealbox extract FILE [-d DIR] [--full-path] [--mode MODE] [--stream|--sfx]\n"
    "                       [--installer] [--trace] [--codepage N]\n"
    "\n"
    "Restores the files of an archive into DIR with the installer's restore\n"
    "component. A FILE beginning with \"MZ\" is a self-extracting installer: its\n"
    "archive is found through its trailer. Any other FILE is a standalone archive\n"
    "whose continuation volumes lie beside it.\n"
    "\n"
    "options:\n"
    "  -d, --dir DIR   target directory, created when missing and passed as given\n"
    "                  (default: the current directory); -d '' uses the stored\n"
    "                  paths as they stand (Windows only: they name drives)\n"
    "  --full-path     keep the stored folders below DIR\n"
    "  --mode MODE     all (default), no-overwrite, newer, existing, existing-newer\n"
    "  --sfx           treat FILE as an installer even without \"MZ\"\n"
    "  --stream        read FILE as one archive stream from offset 0\n"
    "  --installer     run as the installer runs: put right what a cut-off run\n"
    "                  left in DIR; check the whole archive (as `test` does, and\n"
    "                  every path flat in DIR within the Windows path limit),\n"
    "                  the free space and the files it would replace, and write\n"
    "                  nothing when one fails; then create DIR, write every file\n"
    "                  aside and swap them in, undoing it all on a failure (a\n"
    "                  relative DIR is taken from the current directory, as\n"
    "                  the user's folder is absolute)\n"
    "  --codepage N    the code page of the names: 1252 (default), 1250, 1251,\n"
    "                  1253, 1254, 1257, 932, 936, 949, 950; on Linux files are\n"
    "                  written under the names converted from it\n"
    "  --trace         print every event on stdout, one tab-separated line each:\n"
    "                    restore-file NAME FA DORESTORE | progress PERCENT NAME |\n"
    "                    file-restored NAME | need-disk DISK | error CODE MESSAGE |\n"
    "                    unsafe NAME REASON (an entry passed over: its name\n"
    "                    would leave DIR, open a device or a file's stream)\n"
    "                  then exception MESSAGE (when one left the restore),\n"
    "                  result true|false and restored-count N. need-disk reads a\n"
    "                  line from stdin: \"ok\" goes on, anything else cancels.\n"
    "\n"
    "Without --trace the component's own boxes are used: errors on stderr, and a\n"
    "progress bar on stderr when it is a terminal. The volumes of a split archive\n"
    "are taken from beside FILE without a question; when one is missing, the\n"
    "extract stops naming it, or, when stdin is a terminal, first asks on stderr\n"
    "for it to be put in place (an empty line or \"ok\" looks again).\n"
    "\n"
    "Without --installer the archive is checked after the restore, as `test`\n"
    "checks it: a restore from a damaged archive never ends with success.\n"
    "With --trace a fault of the check is a line: check MESSAGE.\n"
    "\n"
    "Exit codes: 0 restored, 1 the restore failed, was cancelled or the archive\n"
    "is damaged, 2 usage error or FILE cannot be read.\n";

const std::vector<OptionSpec> kExtractOptions = {
    {"--dir", "-d", true},      {"--full-path", nullptr, false}, {"--mode", nullptr, true},
    {"--stream", nullptr, false}, {"--sfx", nullptr, false},     {"--installer", nullptr, false},
    {"--trace", nullptr, false},  kCodePageOption,               {"--help", "-h", false},
};

const struct {
    const char* name;
    backup::TRestoreMode mode;
} kModes[] = {
    {"all", backup::rmAll},           {"no-overwrite", backup::rmNoOverwrite},
    {"newer", backup::rmNewer},       {"existing", backup::rmExisting},
    {"existing-newer", backup::rmExistingNewer},
};

void TraceLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // need-disk reads stdin right after
}

// Assigns every event of the component to print one trace line. A
// placement (the installer's) runs before the restore-file line, so the
// line shows what the installer decides; an "unsafe" line follows for an
// entry that the component will pass over in targetDir.
void AssignTrace(backup::TBackupFile& b, std::function<void(std::string&, bool&)> placement,
                 const std::string& targetDir) {
    b.OnRestoreFile = [placement, targetDir](platform::TObject*, std::string& name, int32_t fa, bool& doRestore) {
        if (placement) placement(name, doRestore);
        TraceLine("restore-file\t" + name + "\t" + std::to_string(fa) + "\t" + (doRestore ? "1" : "0"));
        const std::string reason = archive::UnsafePlacementReason(targetDir, name);
        if (!reason.empty()) TraceLine("unsafe\t" + name + "\t" + reason);
    };
    b.OnProgress = [](platform::TObject*, const std::string& name, backup::TPercentage pct, bool&) {
        TraceLine("progress\t" + std::to_string(pct) + "\t" + name);
    };
    b.OnFileRestored = [](platform::TObject*, std::string& name, std::unique_ptr<platform::TFileStream>&) {
        TraceLine("file-restored\t" + name);
    };
    b.OnNeedDisk = [](platform::TObject*, uint16_t disk, bool& cont) {
        TraceLine("need-disk\t" + std::to_string(disk));
        std::string answer;
        if (!std::getline(std::cin, answer)) answer.clear();
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        cont = answer == "ok";
    };
    b.OnError = [](platform::TObject*, int32_t code, const std::string& text) {
        TraceLine("error\t" + std::to_string(code) + "\t" + text);
    };
}

// The component's boxes on the console, the same on every system (a
// Windows build would otherwise open windows): the text on stderr; a box
// with Cancel waits for a line on stdin, where an empty line or "ok" is OK
// and anything else, or the end of input, is Cancel.
int ConsoleBox(const platform::DialogRequest& r) {
    std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str());
    if (!(r.buttons & platform::mbCancel)) return platform::mrOk;
    std::fputs("[ok/cancel] ", stderr);
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return platform::mrCancel;
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return answer.empty() || answer == "ok" ? platform::mrOk : platform::mrCancel;
}

// Answers the component's question for each further volume of a split
// archive. It asks even when the volume is there, so a volume found beside
// the previous one is taken without a word. A missing one is asked for
// when someone can answer (naming the file, which the component's question
// does not); otherwise the restore stops and Problem() names the file. A
// marker that leads back to a volume already read would go round for ever
// and is refused, as the walker of "sealbox test" refuses it.
class VolumeFinder {
public:
    // first: the first volume's file name; empty for a single stream,
    // which has no volumes beside it.
    explicit VolumeFinder(std::string first) : current_(std::move(first)), stream_(current_.empty()) {}

    void OnNeedDisk(uint16_t disk, bool& cont) {
        cont = false;
        if (disk != pending_) {
            if (!read_.insert(disk).second) {
                problem_ = platform::Format("%s continues into volume %d, which was read before; the volumes loop",
                                            current_.c_str(), disk);
                return;
            }
            pending_ = disk;
            if (!stream_) next_ = archive::VolumeName(current_, platform::Format("%03d", disk));
        }
        if (stream_) {
            problem_ = platform::Format("the archive continues into volume %d, but a single stream has no volumes "
                                        "beside it",
                                        disk);
            return;
        }
        if (platform::FileExists(next_)) {
            current_ = next_;
            pending_ = -1;
            problem_.clear();
            cont = true;
            return;
        }
        problem_ = platform::Format("volume %d is missing: %s", disk, next_.c_str());
        if (!ProgressBar::CanAsk()) return;
        // On a new line: a progress bar may stand on the current one.
        std::fprintf(stderr, "%ssealbox extract: %s\nPut it in place and press Enter, or type \"cancel\": ",
                     ProgressBar::Enabled() ? "\n" : "", problem_.c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer)) return;
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        // The component looks for the file and asks again while it is missing.
        cont = answer.empty() || answer == "ok";
        if (!cont) problem_ = "cancelled: " + problem_;
    }

    // Why the last volume change stopped the restore; "" when none did.
    const std::string& Problem() const { return problem_; }

private:
    std::string current_, next_, problem_;
    bool stream_;
    int pending_ = -1;          // the volume asked for and not yet found
    std::set<int> read_ = {1};  // the first volume has the number 1
};

// Linux names files in UTF-8: the part of a target path below targetDir
// is converted from the archive's code page, so that a round trip gives
// the names that were packed. A name with a byte that is no character
// there keeps its bytes. Windows takes the bytes as they are.
void ToLocalName(std::string& path, const std::string& targetDir, int codePage) {
#ifdef _WIN32
    (void)path, (void)targetDir, (void)codePage;
#else
    const size_t keep = path.compare(0, targetDir.size(), targetDir) == 0 ? targetDir.size() : 0;
    std::string converted;
    if (FromCodePage(path.substr(keep), codePage, converted)) path = path.substr(0, keep) + converted;
#endif
}

// dir from the current directory, as the system names files.
std::string AbsoluteDir(const std::string& dir) {
#ifdef _WIN32
    char buf[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(dir.c_str(), sizeof buf, buf, nullptr);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : dir;
#else
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(platform::NativePath(dir), ec);
    return ec ? dir : absolute.lexically_normal().string();
#endif
}

// kNoSfxTrailer: s is too short to hold a trailer.
constexpr int64_t kNoSfxTrailer = INT64_MIN;

// Positions s where the installer's trailer says its archive starts and
// returns that offset. An offset outside the file before the trailer
// leaves the position at the end of s, where reading the header fails with
// "Cannot read archive".
int64_t SeekToSfxArchive(platform::TStream& s) {
    const archive::SfxTrailer t = archive::ReadSfxTrailer(s);
    if (t.at < 0) return kNoSfxTrailer;
    s.SetPosition(t.Inside() ? t.offset : s.Size());
    return t.offset;
}

// A console's part in the installer's run: no window to keep alive, no
// shortcut (a publisher's desktop is not the user's), and no one to stop it
// but the end of the program.
class ConsoleRunHost : public install::Host {};

// --installer: the installer's own run (install/run.h), check, space, files
// in use, writing aside and swap included, into extractDir.
template <class Report>
int ExtractAsInstaller(backup::TBackupFile& component, const std::string& file, std::string& extractDir, bool trace,
                       const Report& reportProblems) {
    std::unique_ptr<platform::TFileStream> s;
    install::RunInput input;
    install::Outcome outcome;
    try {
        s = std::make_unique<platform::TFileStream>(file, platform::fmOpenRead | platform::fmShareDenyNone);
        input.installer = s.get();
        input.trailer = archive::ReadSfxTrailer(*s);
        ConsoleRunHost host;
        outcome = install::Run(component, input, extractDir, host);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox extract: %s: %s\n", file.c_str(), e.what());
        if (trace) TraceLine("result\tfalse");
        return kExitFailed;
    }
    if (outcome.failure == install::Failure::kCheck) {
        archive::CheckReport r;
        r.problems.push_back(*outcome.problem);
        reportProblems(r);
    } else if (!outcome.Ok()) {
        std::fprintf(stderr, "sealbox extract: %s: %s\n", file.c_str(),
                     install::Describe(outcome, extractDir).c_str());
    }
    if (trace) {
        TraceLine(std::string("result\t") + (outcome.Ok() ? "true" : "false"));
        if (outcome.failure != install::Failure::kCheck)
            TraceLine("restored-count\t" + std::to_string(component.RestoredCount()));
    }
    return outcome.Ok() ? kExitOk : kExitFailed;
}

}  // namespace

int CmdExtract(int argc, char** argv) {
    const ParsedArgs a = ParseArgs(argc, argv, kExtractOptions);
    if (a.error.empty() && a.Has("--help")) {
        std::fputs(kExtractHelp, stdout);
        return kExitOk;
    }
    std::string usage = a.error;
    if (usage.empty()) usage = InputUsage(a);
    backup::TRestoreMode mode = backup::rmAll;
    if (usage.empty() && a.Has("--mode")) {
        usage = "unknown mode '" + a.Value("--mode") + "'";
        for (const auto& m : kModes)
            if (a.Value("--mode") == m.name) {
                mode = m.mode;
                usage.clear();
            }
    }
    int codePage = kDefaultCodePage;
    if (usage.empty()) ReadCodePage(a, codePage, usage);
#ifndef _WIN32
    // A stored path begins with a drive, which names nothing here.
    if (usage.empty() && a.Has("--dir") && a.Value("--dir").empty())
        usage = "-d '' restores the stored paths, which begin with a Windows drive; give a folder";
#endif
    if (!usage.empty()) {
        std::fprintf(stderr, "sealbox extract: %s\n%s", usage.c_str(), kExtractHelp);
        return kExitUsage;
    }
    ArchiveInput in;
    std::string dir = ".";
    // A missing or unreadable FILE is an input error, as for list and test.
    if (!OpenArchiveInput("extract", a, in)) return kExitUsage;
    if (a.Has("--dir") && !SystemArgument("extract", a.Value("--dir"), dir)) return kExitUsage;
    // The restore and the checks open FILE for themselves.
    in.stream.reset();
    const std::string& file = in.file;
    const bool trace = a.Has("--trace");
    const bool installer = a.Has("--installer");
    // The installer's folder is always absolute (its entry box holds a
    // drive path), and its own folder routine takes no other: a relative
    // one is resolved first, so it lands where it would with the full path.
    if (installer && !dir.empty()) dir = AbsoluteDir(dir);

    backup::TBackupFile component(nullptr);
    component.SetRestoreMode(mode);
    component.SetRestoreFullPath(a.Has("--full-path"));

    // The target directory as the component forms it.
    const std::string targetDir = dir.empty() || dir.back() == '\\' ? dir : dir + "\\";
    // The installer's ExtractDir: the placement appends its backslash here.
    std::string extractDir = dir;
    const std::function<void(std::string&, bool&)> placement = [&](std::string& name, bool& doRestore) {
        if (installer) install::InstallerPlaceFile(extractDir, name, doRestore);
        ToLocalName(name, targetDir, codePage);
    };
    const bool sfx = in.kind == InputKind::kInstaller;
    // The whole archive is checked as `test` checks it: before anything is
    // written when the installer is predicted (it refuses a damaged archive
    // or a name too long for the folder up front), after the restore
    // otherwise, so a damaged archive never ends with success.
    install::CheckOptions checkOptions;
    checkOptions.decodeAll = false;  // what the restore decodes is its own to judge
    checkOptions.showName = [codePage](const std::string& name) { return ShownText(name, codePage); };
    if (installer) checkOptions.installDir = dir;
    auto check = [&]() { return in.Check(checkOptions); };
    auto reportProblems = [&](const archive::CheckReport& r) {
        for (const archive::CheckProblem& p : r.problems) {
            const std::string line = p.what + (p.where.empty() ? std::string() : " (" + p.where + ")");
            if (trace)
                TraceLine("check\t" + line);
            else
                std::fprintf(stderr, "sealbox extract: %s: %s\n", file.c_str(), line.c_str());
        }
        return r.Ok();
    };
    // The target is made first. Any name works, relative ones too: the
    // engine's own folder routine would refuse "out" when it is missing.
    // The installer's run makes its folder itself.
    try {
        if (!installer && !dir.empty()) std::filesystem::create_directories(platform::NativePath(dir));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox extract: %s: %s\n", dir.c_str(), e.what());
        return kExitFailed;
    }

    // The entries whose names are unsafe in the target directory are passed
    // over and reported once, at the end; a tool's user is told of each,
    // with the reason, as it comes.
    platform::SetDialogHook([](const platform::DialogRequest& r, std::string*) { return ConsoleBox(r); });
    std::unique_ptr<ProgressBar> bar;
    VolumeFinder volumes(in.IsStream() ? std::string() : file);
    if (trace) {
        AssignTrace(component, placement, targetDir);
    } else {
        component.OnRestoreFile = [&placement, &targetDir](platform::TObject*, std::string& name, int32_t,
                                                           bool& doRestore) {
            placement(name, doRestore);
            const std::string reason = archive::UnsafePlacementReason(targetDir, name);
            if (!reason.empty())
                std::fprintf(stderr, "sealbox extract: passing over \"%s\": the name %s\n", name.c_str(),
                             reason.c_str());
        };
        component.OnNeedDisk = [&volumes](platform::TObject*, uint16_t disk, bool& cont) {
            volumes.OnNeedDisk(disk, cont);
        };
        if (ProgressBar::Enabled()) {
            bar = std::make_unique<ProgressBar>("extract", 100);
            component.OnProgress = [&bar](platform::TObject*, const std::string& name, backup::TPercentage pct,
                                          bool&) {
                bar->Update(pct, platform::ExtractFileName(name));
            };
        }
    }

    if (installer) return ExtractAsInstaller(component, file, extractDir, trace, reportProblems);

    bool result = false;
    std::string exception;
    if (in.IsStream()) {
        std::unique_ptr<platform::TFileStream> s;
        try {
            s = std::make_unique<platform::TFileStream>(file, platform::fmOpenRead | platform::fmShareDenyNone);
            if (sfx && SeekToSfxArchive(*s) == kNoSfxTrailer) exception = "too short to hold a trailer";
        } catch (const std::exception& e) {
            exception = e.what();
        }
        if (exception.empty()) {
            result = component.RestoreFromStream(s.get(), dir);
            exception = component.LastException();
        }
    } else {
        try {
            result = component.RestoreArchive(file, dir);
        } catch (const std::exception& e) {
            exception = e.what();
        }
    }
    if (bar) bar->Finish();
    if (result) {
        try {
            result = reportProblems(check());
        } catch (const std::exception& e) {
            exception = e.what();
            result = false;
        }
    }

    if (trace) {
        if (!exception.empty()) TraceLine("exception\t" + exception);
        TraceLine(std::string("result\t") + (result ? "true" : "false"));
        TraceLine("restored-count\t" + std::to_string(component.RestoredCount()));
    } else {
        if (!volumes.Problem().empty())
            std::fprintf(stderr, "sealbox extract: %s: %s\n", file.c_str(), volumes.Problem().c_str());
        if (!exception.empty()) std::fprintf(stderr, "sealbox extract: %s: %s\n", file.c_str(), exception.c_str());
    }
    return result ? kExitOk : kExitFailed;
}

}  // namespace sealbox
