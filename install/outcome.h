// How an installer run ended, as one value, and the one place that turns it
// into the words a user reads. Every step of the run reports through it:
// the whole-archive check, the space and in-use checks, the folder, the
// restore (whose component hands over its own outcome whole) and the swap.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/backup.h"
#include "archive/check.h"
#include "platform/sysutils.h"

namespace install {

enum class Failure : uint8_t {
    kNone,
    kStopped,         // the user stopped the run
    kBusy,            // another run into the same folder is under way
    kLeftovers,       // what an earlier run left in the folder could not be put right
    kCheck,           // the whole-archive check found a problem: problem
    kNoSpace,         // the drive has too little free space: drive, needed, free
    kInUse,           // a file to replace is held by another program: file, program
    kNotReplaceable,  // a file to replace may not be changed (read-only, a folder in the way): file, fault
    kFolder,          // the folder could not be created
    kWriteFolder,     // nothing could be written into the folder: file, fault
    kRestore,         // the restore did not write every file: restore
    kSwap,            // a file could not be put in place: file, fault
};

struct Outcome {
    Failure failure = Failure::kNone;
    std::optional<archive::CheckProblem> problem;  // kCheck
    backup::TRestoreOutcome restore;               // kRestore
    std::string file;                              // the file concerned, a full path
    platform::FileFault fault = platform::FileFault::kNone;
    std::string program;                           // kInUse, when the system can tell
    std::string drive;                             // kNoSpace
    int64_t needed = 0, free = 0;                  // kNoSpace, bytes
    // The folder held files of an earlier installation that this run
    // would replace: what a failure leaves is that installation.
    bool replacing = false;
    // Everything the run did was undone (false only when an undo itself
    // failed: the next run finishes it).
    bool undone = true;

    bool Ok() const { return failure == Failure::kNone; }
};

// The one message for an outcome that is not Ok, for the folder the user
// entered: what happened in plain words, what it left (nothing changed:
// "The previous installation was left as it was", or "nothing was
// installed" into a new folder) and what to do; a check's own words follow
// as details for a support request.
std::string Describe(const Outcome& outcome, const std::string& folder);

}  // namespace install
