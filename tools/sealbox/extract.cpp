// sealbox extract: restores an archive with the installer's own restore
// component, so what it writes, in which order, with which dates and which
// failures, is what the installer would do. It runs as plan (the
// arguments), wiring (the component to the console or to --trace),
// restore (one stream, volumes, or the installer's own run) and report.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#endif

#include "archive/backup.h"
#include "archive/check.h"
#include "archive/format.h"
#include "archive/sfx.h"
#include "args.h"
#include "codepage.h"
#include "commands.h"
#include "extract_wiring.h"
#include "input.h"
#include "install/rules.h"
#include "install/run.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "progress.h"
#include "summed_restore.h"

namespace sealbox {

namespace {

const std::string kExtractHelp = std::string(
    "usage: sealbox extract FILE [-d DIR] [--full-path] [--mode MODE|--overwrite]\n"
    "                       [--stream|--sfx] [--installer] [--trace] [--codepage N]\n"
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
    "  --mode MODE     all, no-overwrite, newer, existing, existing-newer; without\n"
    "                  it (or --overwrite) no file that is there already is\n"
    "                  replaced: on a terminal each is asked about ([y]es, [n]o,\n"
    "                  [A]ll, [N]one), elsewhere it is kept and a note says so\n"
    "  --overwrite     replace the files that are there already (--mode all)\n"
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
    ) + CodePageHelp(18, "the code page of the names",
                     "; without it, the one the archive records; files are written under the names read in it, and one that is no text there is not written") +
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
    "Without --installer a restore from a damaged archive never ends with\n"
    "success. An archive that lies whole in FILE with its integrity record (as\n"
    "sealbox writes it) is summed as the restore reads it, so it is read once;\n"
    "any other (split into volumes, or from an older packer) is checked after\n"
    "the restore, as `test` checks it.\n"
    "With --trace a fault of the check is a line: check MESSAGE.\n"
    "\n"
    "Exit codes: 0 restored, 1 the restore failed, was cancelled or the archive\n"
    "is damaged, 2 usage error or FILE cannot be read.\n";

const std::vector<OptionSpec> kExtractOptions = {
    {"--dir", "-d", true},      {"--full-path", nullptr, false}, {"--mode", nullptr, true},
    {"--stream", nullptr, false}, {"--sfx", nullptr, false},     {"--installer", nullptr, false},
    {"--trace", nullptr, false},  kCodePageOption,               {"--help", "-h", false},
    {"--overwrite", nullptr, false},
};

const struct {
    const char* name;
    backup::TRestoreMode mode;
} kModes[] = {
    {"all", backup::rmAll},           {"no-overwrite", backup::rmNoOverwrite},
    {"newer", backup::rmNewer},       {"existing", backup::rmExisting},
    {"existing-newer", backup::rmExistingNewer},
};

// What the command line asks for.
struct ExtractPlan {
    std::string file;  // as the system names it
    InputKind kind = InputKind::kVolumes;
    std::string dir = ".";  // as the system names it; the installer's made absolute
    backup::TRestoreMode mode = backup::rmAll;
    int codePage = kDefaultCodePage;
    bool fullPath = false, trace = false, installer = false;
    // Neither --mode nor --overwrite: a file the user has is not replaced
    // unless the user says so (the installer's run replaces by design).
    bool keepExisting = false;

    // The archive lies whole in FILE with its integrity record: it is
    // summed as the restore reads it, instead of checked after it.
    std::optional<SummedSpan> span;

    bool IsStream() const { return kind != InputKind::kVolumes || span; }
    // The target directory as the component forms it.
    std::string TargetDir() const { return dir.empty() || dir.back() == '\\' ? dir : dir + "\\"; }
};

// The usage faults of extract's own options: an unknown --mode, --mode
// with --overwrite, and on Linux -d '' (a stored path begins with a drive,
// which names nothing here). "" when there is none; mode is set from
// --mode.
std::string ExtractUsage(const ParsedArgs& a, backup::TRestoreMode& mode) {
    if (a.Has("--mode") && a.Has("--overwrite")) return "--mode and --overwrite exclude each other";
    if (a.Has("--mode")) {
        bool known = false;
        for (const auto& m : kModes)
            if (a.Value("--mode") == m.name) mode = m.mode, known = true;
        if (!known) return "unknown mode '" + a.Value("--mode") + "'";
    }
#ifndef _WIN32
    if (a.Has("--dir") && a.Value("--dir").empty())
        return "-d '' restores the stored paths, which begin with a Windows drive; give a folder";
#endif
    return std::string();
}

// dir from the current directory.
std::string AbsoluteDir(const std::string& dir) {
#ifdef _WIN32
    constexpr DWORD kSize = MAX_PATH * 4;
    wchar_t buf[kSize];
    const DWORD n = GetFullPathNameW(platform::Wide(dir).c_str(), kSize, buf, nullptr);
    return n > 0 && n < kSize ? platform::Utf8(std::wstring_view(buf, n)) : dir;
#else
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(platform::NativePath(dir), ec);
    return ec ? dir : absolute.lexically_normal().string();
#endif
}

// The plan from a started command (whose FILE was opened: a missing or
// unreadable one is an input error, as for list and test).
ExtractPlan MakePlan(const ArchiveCommand& c, backup::TRestoreMode mode) {
    const ParsedArgs& a = c.args;
    ExtractPlan plan;
    plan.file = c.in.file;
    plan.kind = c.in.kind;
    plan.mode = mode;
    plan.codePage = c.codePage;
    plan.fullPath = a.Has("--full-path");
    plan.trace = a.Has("--trace");
    plan.installer = a.Has("--installer");
    plan.keepExisting = !plan.installer && !a.Has("--mode") && !a.Has("--overwrite");
    if (a.Has("--dir")) plan.dir = a.Value("--dir");
    // The installer's folder is always absolute (its entry box holds a
    // drive path), and its own folder routine takes no other: a relative
    // one is resolved first, so it lands where it would with the full path.
    if (plan.installer && !plan.dir.empty()) plan.dir = AbsoluteDir(plan.dir);
    // A file that cannot be read here is the restore's to report.
    try {
        if (!plan.installer) plan.span = FindSummedSpan(*c.in.stream, c.in.kind == InputKind::kInstaller);
    } catch (const std::exception&) {
        plan.span.reset();
    }
    return plan;
}

// Prints the check's problems as the plan says (trace lines, or on
// stderr); true when there were none.
bool ReportProblems(const ExtractPlan& plan, const archive::CheckReport& r) {
    for (const archive::CheckProblem& p : r.problems) {
        const std::string line = p.what + (p.where.empty() ? std::string() : " (" + p.where + ")");
        if (plan.trace)
            TraceLine("check\t" + line);
        else
            std::fprintf(stderr, "sealbox extract: %s: %s\n", plan.file.c_str(), line.c_str());
    }
    return r.Ok();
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

// --installer: the installer's own run (install/run.h), check, space, files
// in use, writing aside and swap included, into extractDir.
int ExtractAsInstaller(backup::TBackupFile& component, const ExtractPlan& plan, std::string& extractDir) {
    const std::string& file = plan.file;
    const bool trace = plan.trace;
    std::unique_ptr<platform::TFileStream> s;
    install::RunInput input;
    install::Outcome outcome;
    try {
        s = std::make_unique<platform::TFileStream>(file, platform::fmOpenRead | platform::fmShareDenyNone);
        input.installer = s.get();
        input.trailer = archive::ReadSfxTrailer(*s);
        input.codePage = plan.codePage;
        // A console's part in the run is the host's default: no window to
        // keep alive, no shortcut (a publisher's desktop is not the
        // user's), and no one to stop it but the end of the program.
        install::Host host;
        outcome = install::Run(component, input, extractDir, host);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox extract: %s: %s\n", file.c_str(), e.what());
        if (trace) TraceLine("result\tfalse");
        return kExitFailed;
    }
    if (outcome.failure == install::Failure::kCheck) {
        archive::CheckReport r;
        r.problems.push_back(*outcome.problem);
        ReportProblems(plan, r);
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

// How a restore without --installer ended.
struct RestoreEnd {
    bool result = false;
    std::string exception;  // what left the restore, or what opening FILE raised
    bool checked = false;   // the archive was summed during the restore
};

// The restore of an archive whose record lies in FILE: summed as it is
// read, the one read of the archive (a mismatch is the check's fault).
RestoreEnd RestoreSummedFile(backup::TBackupFile& component, const ExtractPlan& plan) {
    RestoreEnd end;
    end.checked = true;
    try {
        platform::TFileStream s(plan.file, platform::fmOpenRead | platform::fmShareDenyNone);
        const SummedEnd summed = RestoreSummed(component, s, *plan.span, plan.dir);
        end.exception = summed.exception;
        end.result = summed.restored && summed.sumMatches;
        if (summed.restored && !summed.sumMatches) {
            archive::CheckReport r;
            r.problems.push_back({archive::CheckFault::kDamaged, archive::kChecksumMismatch,
                                  archive::CheckWhere(plan.kind == InputKind::kInstaller ? "installer" : "archive",
                                                      plan.span->recordAt),
                                  std::string()});
            ReportProblems(plan, r);
        }
    } catch (const std::exception& e) {
        end.exception = e.what();
    }
    return end;
}

// Restores FILE into the plan's folder: one stream (an installer's from
// its trailer's offset), or a standalone archive with its volumes.
RestoreEnd Restore(backup::TBackupFile& component, const ExtractPlan& plan) {
    if (plan.span) return RestoreSummedFile(component, plan);
    RestoreEnd end;
    if (!plan.IsStream()) {
        try {
            end.result = component.RestoreArchive(plan.file, plan.dir);
        } catch (const std::exception& e) {
            end.exception = e.what();
        }
        return end;
    }
    std::unique_ptr<platform::TFileStream> s;
    try {
        s = std::make_unique<platform::TFileStream>(plan.file, platform::fmOpenRead | platform::fmShareDenyNone);
        if (plan.kind == InputKind::kInstaller && SeekToSfxArchive(*s) == kNoSfxTrailer)
            end.exception = "too short to hold a trailer";
    } catch (const std::exception& e) {
        end.exception = e.what();
    }
    if (end.exception.empty()) {
        end.result = component.RestoreFromStream(s.get(), plan.dir);
        end.exception = component.LastException();
    }
    return end;
}

// The whole archive is checked after a restore, as `test` checks it, so a
// damaged archive never ends with success.
void CheckAfterRestore(ArchiveInput& in, const ExtractPlan& plan, RestoreEnd& end) {
    if (!end.result || end.checked) return;
    install::CheckOptions options;
    options.decodeAll = false;  // what the restore decoded is its own to judge
    const int codePage = plan.codePage;
    options.showName = [codePage](const std::string& name) { return ShownText(name, codePage); };
    try {
        end.result = ReportProblems(plan, in.Check(options));
    } catch (const std::exception& e) {
        end.exception = e.what();
        end.result = false;
    }
}

int ReportEnd(const backup::TBackupFile& component, const ExtractPlan& plan, const VolumeFinder& volumes,
              const ExistingFiles& existing, const RestoreEnd& end) {
    if (existing.Kept() > 0 && !plan.trace)
        std::fprintf(stderr, "sealbox extract: kept %zu file%s that %s there already (%s%s); --overwrite replaces\n",
                     existing.Kept(), existing.Kept() == 1 ? "" : "s", existing.Kept() == 1 ? "was" : "were",
                     existing.FirstKept().c_str(), existing.Kept() == 1 ? "" : ", ...");
    if (plan.trace) {
        if (!end.exception.empty()) TraceLine("exception\t" + end.exception);
        TraceLine(std::string("result\t") + (end.result ? "true" : "false"));
        TraceLine("restored-count\t" + std::to_string(component.RestoredCount()));
    } else {
        if (!volumes.Problem().empty())
            std::fprintf(stderr, "sealbox extract: %s: %s\n", plan.file.c_str(), volumes.Problem().c_str());
        if (!end.exception.empty())
            std::fprintf(stderr, "sealbox extract: %s: %s\n", plan.file.c_str(), end.exception.c_str());
    }
    return end.result ? kExitOk : kExitFailed;
}

}  // namespace

int CmdExtract(int argc, char** argv) {
    backup::TRestoreMode mode = backup::rmAll;
    ArchiveCommand c = StartArchiveCommand("extract", argc, argv, kExtractOptions, kExtractHelp,
                                           [&mode](const ParsedArgs& a) { return ExtractUsage(a, mode); });
    if (c.exitCode >= 0) return c.exitCode;
    const ExtractPlan plan = MakePlan(c, mode);
    // The restore and the checks open FILE for themselves.
    c.in.stream.reset();

    backup::TBackupFile component(nullptr);
    component.SetRestoreMode(plan.mode);
    component.SetRestoreFullPath(plan.fullPath);
    // Files are named in UTF-8 on both systems (Windows through its wide
    // functions): the component reads each name in the archive's code page
    // before it judges or places it, so a round trip gives the names that
    // were packed, and a name that is no text there is not written.
    component.SetNameCodePage(plan.codePage);
    const std::string targetDir = plan.TargetDir();
    // The installer's ExtractDir: the placement appends its backslash here.
    std::string extractDir = plan.dir;
    ExistingFiles existing(!plan.trace && ProgressBar::CanAsk());
    const Placement placement = [&](std::string& name, bool& doRestore) {
        if (plan.installer) install::InstallerPlaceFile(extractDir, name, doRestore);
        if (plan.keepExisting) existing.Decide(name, doRestore);
    };
    // The target is made first. Any name works, relative ones too: the
    // engine's own folder routine would refuse "out" when it is missing.
    // The installer's run makes its folder itself.
    try {
        if (!plan.installer && !plan.dir.empty()) std::filesystem::create_directories(platform::NativePath(plan.dir));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox extract: %s: %s\n", plan.dir.c_str(), e.what());
        return kExitFailed;
    }

    // The entries whose names are unsafe in the target directory are passed
    // over and reported once, at the end; a tool's user is told of each,
    // with the reason, as it comes.
    BoxesOnConsole();
    std::unique_ptr<ProgressBar> bar;
    VolumeFinder volumes(plan.IsStream() ? std::string() : plan.file);
    if (plan.trace)
        AssignTrace(component, placement, targetDir);
    else
        bar = AssignConsole(component, placement, targetDir, volumes);

    if (plan.installer) return ExtractAsInstaller(component, plan, extractDir);
    RestoreEnd end = Restore(component, plan);
    if (bar) bar->Finish();
    CheckAfterRestore(c.in, plan, end);
    return ReportEnd(component, plan, volumes, existing, end);
}

}  // namespace sealbox
