// What the installer tells the user when it does not install: a damaged or
// incomplete download found by the check before anything is written, a
// folder too long for a file of the product, and a restore that could not
// write a file. Every text lives here, in one table.
#pragma once

#include <cstdint>
#include <string>

#include "archive/check.h"
#include "platform/sysutils.h"

namespace sfxmain {

// The message for the first problem the check found, for the folder the
// user entered: what was found in plain words, that nothing was installed,
// and what to do (download again, or choose a shorter folder), then the
// check's own words as details for a support request.
std::string CheckFailureMessage(const archive::CheckProblem& problem, const std::string& folder);

// What the restore left behind when it did not write every file.
struct RestoreFailure {
    int32_t errorCode = 0;        // the component's code, 0 for none
    std::string file;             // the target that failed ("" if none)
    std::string text;             // the exception's message, if any
    platform::FileFault fault = platform::FileFault::kNone;
    std::string exception;        // what ended the restore, if anything did
};

// The one message after a restore that did not write every file: which
// file failed and why ("the disk is full", "access was denied"), and that
// the installation is not complete.
std::string RestoreFailureMessage(const RestoreFailure& failure, const std::string& folder);

// The message when the folder could not be created.
std::string FolderFailureMessage(const std::string& folder);

}  // namespace sfxmain
