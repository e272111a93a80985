/*
 * Builds the texts the installer shows when it does not install: a check that found the download
 * damaged, a folder too long for a product file, a restore that stopped partway, and a folder that
 * could not be created. Each public function joins shared phrases from the constants with words
 * chosen from the fault, so wording changes stay in one place.
 */
#include "InstallMessages.h"

#include "archive/backup.h"

namespace sfxmain {

namespace {

const char kDamaged[] = "This installer is damaged or incomplete, so nothing was installed.";
const char kDownloadAgain[] = "Please download the installer again.";
const char kShorterFolder[] = "Please choose a shorter folder.";
const char kNotComplete[] = "The installation is not complete.";

// What a check fault means to someone who downloaded the installer.
const char* FoundWords(archive::CheckFault fault) {
    switch (fault) {
        case archive::CheckFault::kNoArchive: return "The files it carries could not be found in it.";
        case archive::CheckFault::kCutShort: return "Its data ends too early: the download was probably cut short.";
        case archive::CheckFault::kDamaged: return "Part of its data has been changed or damaged.";
        case archive::CheckFault::kMismatch: return "Its list of files does not match the files it carries.";
        case archive::CheckFault::kExtraBytes: return "Unexpected data was found at its end.";
        case archive::CheckFault::kUnsafeName: return "It holds a file name that cannot be written safely.";
        case archive::CheckFault::kNameTooLong: break;
    }
    // kNameTooLong gets an empty text here; CheckFailureMessage handles that fault before it calls
    // this.
    return "";
}

const char* FaultWords(platform::FileFault fault) {
    switch (fault) {
        case platform::FileFault::kDiskFull: return "the disk is full";
        case platform::FileFault::kAccessDenied: return "access was denied";
        case platform::FileFault::kInUse: return "it is in use by another program";
        case platform::FileFault::kPathTooLong: return "its path is too long";
        case platform::FileFault::kNotFound: return "its folder could not be created";
        case platform::FileFault::kNone:
        case platform::FileFault::kOther: break;
    }
    // Null for kNone and kOther, so RestoreFailureMessage moves on to the exception's message or a
    // generic reason.
    return nullptr;
}

std::string Details(const archive::CheckProblem& p) {
    // For example what "bad size" and where "a.txt" give "(Details: bad size; a.txt.)"; an empty
    // where gives "(Details: bad size.)".
    return p.where.empty() ? "(Details: " + p.what + ".)" : "(Details: " + p.what + "; " + p.where + ".)";
}

}  // namespace

std::string CheckFailureMessage(const archive::CheckProblem& problem, const std::string& folder) {
    // A too-long name is about the chosen folder, not a damaged download, so it asks for a shorter
    // folder instead of a new download.
    if (problem.fault == archive::CheckFault::kNameTooLong)
        return platform::Concat({"Nothing was installed: the folder \"", folder,
                                 "\" is too long for the files of this product: ", problem.what, ".\n\n",
                                 kShorterFolder});
    return platform::Concat({kDamaged, "\n\n", FoundWords(problem.fault), "\n\n", kDownloadAgain, "\n\n",
                             Details(problem)});
}

std::string RestoreFailureMessage(const RestoreFailure& f, const std::string& folder) {
    // The first case that applies gives the reason: the component's code, then the file fault,
    // then the exception's message. Only when none of these is set does a non-empty exception give
    // its own message, which names no file.
    std::string why;
    if (f.errorCode == backup::beCompressionError) {
        why = "its data in the installer is damaged";
    } else if (f.errorCode == backup::beUnsafeFileName) {
        why = "its name cannot be written safely";
    } else if (const char* words = FaultWords(f.fault)) {
        why = words;
    } else if (!f.text.empty()) {
        why = f.text;
    } else if (!f.exception.empty()) {
        return platform::Concat({"The installer's data could not be read (", f.exception, ").\n\n", kNotComplete,
                                 " ", kDownloadAgain});
    } else {
        why = "it was not written";
    }
    // With no failing target recorded, the message says "a file".
    const std::string file = f.file.empty() ? std::string("a file") : "the file \"" + f.file + "\"";
    return platform::Concat({"The installation into \"", folder, "\" failed: ", file, " could not be written: ", why,
                             ".\n\n", kNotComplete, " Files written before it were left in the folder."});
}

std::string FolderFailureMessage(const std::string& folder) {
    return platform::Concat({"The folder \"", folder, "\" could not be created, so nothing was installed.\n\n",
                             "Please choose another folder."});
}

}  // namespace sfxmain
