// How `sealbox extract` hears the restore component: every event as a
// line on stdout (--trace), or the console's own ways (messages on stderr,
// a progress bar, the volumes of a split archive found beside the first).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "archive/backup.h"
#include "progress.h"

namespace sealbox {

// A line of the user's answer from stdin, without its line end; false at
// the end of input.
bool ReadAnswer(std::string& answer);

// One line on stdout, flushed (need-disk reads stdin right after).
void TraceLine(const std::string& line);

// Decides where a file goes and whether it is written: called with the
// name the component offers, before anything is said of it.
using Placement = std::function<void(std::string& name, bool& doRestore)>;

// Assigns every event of the component to print one trace line. The
// placement runs before the restore-file line, so the line shows what is
// decided; an "unsafe" line follows for an entry that the component will
// pass over in targetDir.
void AssignTrace(backup::TBackupFile& b, Placement placement, const std::string& targetDir);

// Routes the component's boxes to the console, the same on every system
// (a Windows build would otherwise open windows): the text on stderr; a
// box with Cancel waits for a line on stdin, where an empty line or "ok"
// is OK and anything else, or the end of input, is Cancel.
void BoxesOnConsole();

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

    // The component's OnNeedDisk: cont true when the volume is in place.
    void OnNeedDisk(uint16_t disk, bool& cont);

    // Why the last volume change stopped the restore; "" when none did.
    const std::string& Problem() const { return problem_; }

private:
    std::string current_, next_, problem_;
    bool stream_;
    int pending_ = -1;          // the volume asked for and not yet found
    std::set<int> read_ = {1};  // the first volume has the number 1
};

// What becomes of a file the user already has when neither --overwrite
// nor --mode said: on a terminal the user is asked, as unzip asks
// ("[y]es, [n]o, [A]ll, [N]one"); anywhere else it is kept.
class ExistingFiles {
public:
    // canAsk: a question on stderr can be answered on stdin.
    explicit ExistingFiles(bool canAsk) : canAsk_(canAsk) {}

    // Called with a file's target path before it is written: doRestore
    // becomes false when a file is there and is not to be replaced.
    void Decide(const std::string& target, bool& doRestore);

    // The files kept, and the first of them, for the closing note.
    size_t Kept() const { return kept_; }
    const std::string& FirstKept() const { return firstKept_; }

private:
    enum class Answer { kAsk, kReplaceAll, kKeepAll };
    bool Replace(const std::string& target);

    bool canAsk_;
    Answer all_ = Answer::kAsk;
    size_t kept_ = 0;
    std::string firstKept_;
};

// The console's wiring without --trace: an unsafe name said on stderr as
// it is passed over, the volumes found by volumes, a progress bar when
// stderr is a terminal (returned, to be finished; null otherwise).
std::unique_ptr<ProgressBar> AssignConsole(backup::TBackupFile& b, const Placement& placement,
                                           const std::string& targetDir, VolumeFinder& volumes);

}  // namespace sealbox
