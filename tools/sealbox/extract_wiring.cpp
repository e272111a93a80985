/*
 * Connects the restore component's events to the two outputs of `sealbox extract`. AssignTrace
 * turns each event into a tab-separated line on stdout. AssignConsole, VolumeFinder and
 * ExistingFiles write to stderr and read their answers from stdin. In both cases the caller's
 * Placement runs before anything is printed or checked, so the unsafe-name check and the report
 * see the name and the doRestore flag that Placement decided. Every question here reads stdin
 * through ReadAnswer, so an answer ended with CR LF and the end of input are handled the same way
 * everywhere.
 */
#include "extract_wiring.h"

#include <cstdio>
#include <iostream>

#include "archive/format.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"
#include "platform/sysutils.h"

namespace sealbox {

bool ReadAnswer(std::string& answer) {
    answer.clear();
    if (!std::getline(std::cin, answer)) return false;
    // A CR left by a CR LF line end is dropped, so "ok\r" still equals "ok".
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return true;
}

void TraceLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // need-disk reads stdin right after
}

void AssignTrace(backup::TBackupFile& b, Placement placement, const std::string& targetDir) {
    b.OnRestoreFile = [placement, targetDir](platform::TObject*, std::string& name, int32_t fa, bool& doRestore) {
        // In trace mode the placement may be empty, so it is tested before the call. It may rename
        // the entry or clear doRestore before the line reports them.
        if (placement) placement(name, doRestore);
        TraceLine("restore-file\t" + name + "\t" + std::to_string(fa) + "\t" + (doRestore ? "1" : "0"));
        // The check runs on the name as placement left it, against targetDir. An empty reason
        // means there is nothing to report.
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
        // The result of ReadAnswer is ignored: at the end of input the answer stays cleared, so
        // cont becomes false and the restore stops.
        ReadAnswer(answer);
        cont = answer == "ok";
    };
    b.OnError = [](platform::TObject*, int32_t code, const std::string& text) {
        TraceLine("error\t" + std::to_string(code) + "\t" + text);
    };
}

namespace {

int ConsoleBox(const platform::DialogRequest& r) {
    std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str());
    // A box without Cancel offers no choice, so it is only printed and counts as OK without
    // reading stdin.
    if (!(r.buttons & platform::mbCancel)) return platform::mrOk;
    std::fputs("[ok/cancel] ", stderr);
    std::fflush(stderr);
    std::string answer;
    // The end of input counts as Cancel, while an empty line (Enter alone) counts as OK.
    if (!ReadAnswer(answer)) return platform::mrCancel;
    return answer.empty() || answer == "ok" ? platform::mrOk : platform::mrCancel;
}

}  // namespace

void BoxesOnConsole() {
    platform::SetDialogHook([](const platform::DialogRequest& r, std::string*) { return ConsoleBox(r); });
}

void VolumeFinder::OnNeedDisk(uint16_t disk, bool& cont) {
    cont = false;
    // When the component asks again for the same disk while the file is still missing, the loop
    // check is skipped and next_ is reused. Only a new number is recorded in read_.
    if (disk != pending_) {
        // read_ starts as {1}. For example, if volume 3 asks for 2 after 2 was read, the insert
        // fails and cont stays false.
        if (!read_.insert(disk).second) {
            problem_ = platform::Format("%s continues into volume %d, which was read before; the volumes loop",
                                        current_.c_str(), disk);
            return;
        }
        pending_ = disk;
        // The next name is derived from current_ with a three-digit suffix: disk 2 passes "002".
        if (!stream_) next_ = archive::VolumeName(current_, platform::Format("%03d", disk));
    }
    // A single stream has no file name to derive a volume from, so any request for a further
    // volume stops the restore.
    if (stream_) {
        problem_ = platform::Format("the archive continues into volume %d, but a single stream has no volumes "
                                    "beside it",
                                    disk);
        return;
    }
    // Once the volume is found it becomes current_, so the following volume is named beside it.
    // pending_ is reset so the next request counts as new, and an earlier "missing" problem is
    // cleared.
    if (platform::FileExists(next_)) {
        current_ = next_;
        pending_ = -1;
        problem_.clear();
        cont = true;
        return;
    }
    problem_ = platform::Format("volume %d is missing: %s", disk, next_.c_str());
    // With no one to answer, the restore stops and problem_ names the missing file.
    if (!ProgressBar::CanAsk()) return;
    // On a new line: a progress bar may stand on the current one.
    std::fprintf(stderr, "%ssealbox extract: %s\nPut it in place and press Enter, or type \"cancel\": ",
                 ProgressBar::Enabled() ? "\n" : "", problem_.c_str());
    std::fflush(stderr);
    std::string answer;
    // The end of input leaves cont false, and problem_ keeps naming the missing volume.
    if (!ReadAnswer(answer)) return;
    // The component looks for the file and asks again while it is missing.
    cont = answer.empty() || answer == "ok";
    if (!cont) problem_ = "cancelled: " + problem_;
}

void ExistingFiles::Decide(const std::string& target, bool& doRestore) {
    // Replace is asked only when the entry would be written and its target exists; a skipped or
    // absent file is never questioned.
    if (!doRestore || !platform::FileExists(target) || Replace(target)) return;
    doRestore = false;
    // Only the first kept file is remembered: keeping a.txt then b.txt leaves kept_ at 2 and
    // firstKept_ at a.txt.
    if (kept_++ == 0) firstKept_ = platform::NativePath(target);
}

bool ExistingFiles::Replace(const std::string& target) {
    // Once All or None has been chosen, or when no one can be asked, the stored choice decides.
    // kAsk without canAsk_ gives false, so the file is kept.
    if (all_ != Answer::kAsk || !canAsk_) return all_ == Answer::kReplaceAll;
    for (;;) {
        // On a new line: a progress bar may stand on the current one.
        std::fprintf(stderr, "%ssealbox extract: replace %s? [y]es, [n]o, [A]ll, [N]one: ",
                     ProgressBar::Enabled() ? "\n" : "", platform::NativePath(target).c_str());
        std::fflush(stderr);
        std::string answer;
        // The end of input answers for every file left: none is replaced.
        if (!ReadAnswer(answer)) answer = "N";
        if (answer == "y" || answer == "yes") return true;
        if (answer == "n" || answer == "no") return false;
        // Case matters here: "A" and "N" fix the choice for the rest of the run, while any other
        // answer, such as "x" or an empty line, asks again.
        if (answer == "A") all_ = Answer::kReplaceAll;
        if (answer == "N") all_ = Answer::kKeepAll;
        if (all_ != Answer::kAsk) return all_ == Answer::kReplaceAll;
    }
}

std::unique_ptr<ProgressBar> AssignConsole(backup::TBackupFile& b, const Placement& placement,
                                           const std::string& targetDir, VolumeFinder& volumes) {
    b.OnRestoreFile = [placement, targetDir](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
        // Unlike in AssignTrace, placement is called without a test; an empty one would throw
        // std::bad_function_call.
        placement(name, doRestore);
        const std::string reason = archive::UnsafePlacementReason(targetDir, name);
        if (!reason.empty())
            std::fprintf(stderr, "sealbox extract: passing over \"%s\": the name %s\n", name.c_str(),
                         reason.c_str());
    };
    // volumes is captured by reference, so it must outlive the restore.
    b.OnNeedDisk = [&volumes](platform::TObject*, uint16_t disk, bool& cont) { volumes.OnNeedDisk(disk, cont); };
    // Without a progress bar, OnProgress is left untouched and the caller gets null.
    if (!ProgressBar::Enabled()) return nullptr;
    auto bar = std::make_unique<ProgressBar>("extract", 100);
    // The lambda holds a raw pointer while the returned unique_ptr owns the bar, so the caller
    // must keep the bar alive for as long as progress is reported.
    b.OnProgress = [bar = bar.get()](platform::TObject*, const std::string& name, backup::TPercentage pct, bool&) {
        bar->Update(pct, platform::ExtractFileName(name));
    };
    return bar;
}

}  // namespace sealbox
