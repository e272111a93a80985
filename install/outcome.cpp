/*
 * Turns an install Outcome into the one message a user reads. Describe switches on the failure
 * kind and joins fixed phrases with platform::Concat. Check failures go through CheckMessage,
 * which picks wording by the fault and adds the problem's own text as a details line. Restore
 * failures go through RestoreWhy, whose empty answer means the installer's data itself could not
 * be read. The closing sentence, about what the run left behind, comes from the outcome's undone
 * and replacing flags.
 */
#include "outcome.h"

namespace install {

namespace {

const char kDamaged[] = "This installer is damaged or incomplete, so nothing was installed.";
const char kDownloadAgain[] = "Please download the installer again.";
const char kShorterFolder[] = "Please choose a shorter folder.";
const char kUnsafe[] = "This installer holds a file name that Windows cannot take safely, so nothing was installed.";
const char kTellPublisher[] = "Please tell the product's publisher.";
const char kLeftAsItWas[] = "Nothing was changed. The previous installation was left as it was.";
const char kNothingInstalled[] = "Nothing was changed: nothing was installed.";
const char kNotUndone[] =
    "The installer could not put everything back. Please run it again: it finishes putting the previous files "
    "back before it does anything else.";

// What a check fault means to someone who downloaded the installer.
const char* FoundWords(archive::CheckFault fault) {
    // Returns "" for kUnsafeName and kNameTooLong because CheckMessage words those two faults
    // itself, so they never reach its default branch, the only caller.
    switch (fault) {
        case archive::CheckFault::kNoArchive: return "The files it carries could not be found in it.";
        case archive::CheckFault::kCutShort: return "Its data ends too early: the download was probably cut short.";
        case archive::CheckFault::kDamaged: return "Part of its data has been changed or damaged.";
        case archive::CheckFault::kMismatch: return "Its list of files does not match the files it carries.";
        case archive::CheckFault::kExtraBytes: return "Unexpected data was found at its end.";
        case archive::CheckFault::kUnsafeName:
        case archive::CheckFault::kNameTooLong: break;
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

std::string Details(const archive::CheckProblem& p) {
    // With what "bad sum" and where "trailer", this gives "(Details: bad sum; trailer.)"; with an
    // empty where, only "(Details: bad sum.)".
    return p.where.empty() ? "(Details: " + p.what + ".)" : "(Details: " + p.what + "; " + p.where + ".)";
}

std::string CheckMessage(const archive::CheckProblem& problem, const std::string& folder) {
    switch (problem.fault) {
        // Blames the folder the user chose rather than the download, so the advice is a shorter
        // folder, not downloading again.
        case archive::CheckFault::kNameTooLong:
            return platform::Concat({"Nothing was installed: the folder \"", folder,
                                     "\" is too long for the files of this product: ", problem.what, ".\n\n",
                                     kShorterFolder});
        case archive::CheckFault::kUnsafeName:
            return platform::Concat({kUnsafe, "\n\n", kTellPublisher, "\n\n", Details(problem)});
        default:
            return platform::Concat({kDamaged, "\n\n", FoundWords(problem.fault), "\n\n", kDownloadAgain, "\n\n",
                                     Details(problem)});
    }
}

// Why the restore did not write a file, in words; empty when it stopped
// reading the installer instead (its data could not be read).
std::string RestoreWhy(const backup::TRestoreOutcome& r) {
    // The error codes are tested first, so a compression error or an unsafe name gets these words
    // even when a file fault or a text is also set. Next come the fault's words, then the
    // component's own text. An exception with nothing else set gives "", which Describe turns into
    // the could-not-be-read message.
    if (r.errorCode == backup::beCompressionError) return "its data in the installer is damaged";
    if (r.errorCode == backup::beUnsafeFileName) return "its name cannot be written safely";
    if (const char* words = platform::FileFaultWords(r.fault)) return words;
    if (!r.text.empty()) return r.text;
    if (!r.exception.empty()) return std::string();
    return "it was not written";
}

std::string Megabytes(int64_t bytes) {
    // Divides by 1024 squared, so 1572864 bytes gives "1.5 MB".
    return platform::Format("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

std::string Describe(const Outcome& o, const std::string& folder) {
    // A failed undo wins over everything else: the user is told to run again even when an earlier
    // installation was being replaced. Otherwise, replacing chooses between "left as it was" and
    // "nothing was installed".
    const std::string left = !o.undone ? kNotUndone : o.replacing ? kLeftAsItWas : kNothingInstalled;
    const std::string file = o.file.empty() ? std::string("a file") : "the file \"" + o.file + "\"";
    // The same, beginning a sentence.
    const std::string File = o.file.empty() ? std::string("A file") : "The file \"" + o.file + "\"";
    // May be null; every use below falls back to "the system refused".
    const char* why = platform::FileFaultWords(o.fault);
    switch (o.failure) {
        case Failure::kNone: return std::string();
        case Failure::kStopped: return platform::Concat({"The installation was stopped.\n\n", left});
        case Failure::kBusy:
            return platform::Concat({"Another installation into \"", folder,
                                     "\" is under way, so this one changed nothing.\n\nPlease let the other one "
                                     "end, then agree again."});
        // Dereferences problem without a check, so a kCheck outcome must carry one.
        case Failure::kCheck: return CheckMessage(*o.problem, folder);
        case Failure::kNoSpace:
            return platform::Concat({"There is not enough free space on the drive ", o.drive, " to install into \"",
                                     folder, "\": it needs ", Megabytes(o.needed), ", and ", Megabytes(o.free),
                                     " is free.\n\n", left, "\n\nPlease free some space, or choose another folder."});
        case Failure::kInUse:
            // With an empty program this reads "The file "x" is in use by another program"; with
            // program "Editor" it reads "The file "x" is in use by Editor".
            return platform::Concat({File, " is in use", o.program.empty() ? "" : " by ", o.program,
                                     o.program.empty() ? " by another program" : "",
                                     ", so it cannot be replaced.\n\n", left,
                                     "\n\nPlease close the program that uses it, then agree again."});
        case Failure::kNotReplaceable:
            return platform::Concat({File, " cannot be replaced: ", why ? why : "the system refused", ".\n\n", left});
        case Failure::kLeftovers:
            return platform::Concat({"An earlier installation into \"", folder,
                                     "\" was cut off, and its files could not be put right: ", file, " (",
                                     why ? why : "the system refused", "). Nothing was installed.\n\n",
                                     kNotUndone});
        case Failure::kWriteFolder:
            return platform::Concat({"Nothing could be written into the folder \"", folder, "\": ",
                                     why ? why : "the system refused", ".\n\n", left,
                                     "\n\nPlease choose another folder."});
        case Failure::kFolder:
            return platform::Concat({"The folder \"", folder, "\" could not be created, so nothing was installed.\n\n",
                                     "Please choose another folder."});
        case Failure::kRestore: {
            const std::string restoreWhy = RestoreWhy(o.restore);
            // An empty reason means reading stopped, so the exception text is shown and the user
            // is told to download again.
            if (restoreWhy.empty())
                return platform::Concat({"The installer's data could not be read (", o.restore.exception,
                                         ").\n\n", left, "\n\n", kDownloadAgain});
            const std::string failed =
                o.restore.file.empty() ? std::string("a file") : "the file \"" + o.restore.file + "\"";
            return platform::Concat({"The installation into \"", folder, "\" failed: ", failed,
                                     " could not be written: ", restoreWhy, ".\n\n", left});
        }
        case Failure::kSwap:
            return platform::Concat({"The installation into \"", folder, "\" failed: ", file,
                                     " could not be put in place: ", why ? why : "the system refused", ".\n\n",
                                     left});
    }
    // Reached only for a failure value outside the listed cases.
    return std::string();
}

}  // namespace install
