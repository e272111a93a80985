// The FILE that list, test and extract read: how its argument is checked,
// opened and taken, as a self-extracting installer (followed to its archive
// through its trailer), as one archive stream from offset 0, or as a
// standalone archive with the continuation volumes beside it.
#pragma once

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "install/check.h"
#include "args.h"
#include "platform/streams.h"

namespace sealbox {

enum class InputKind { kInstaller, kStream, kVolumes };

struct ArchiveInput {
    std::string file;  // as the system names it
    InputKind kind = InputKind::kVolumes;
    // Open for reading (others may read too, none may write); the caller
    // may release it, and Check then opens the file again.
    std::unique_ptr<platform::TFileStream> stream;

    bool IsStream() const { return kind != InputKind::kVolumes; }
    // The whole-archive check of the input as its kind says (check.h).
    // Raises what opening the file again raises.
    archive::CheckReport Check(const install::CheckOptions& options);
    // The code page the archive records (archive/codepage_record.h),
    // looked up before it is read, so that its names can be shown as they
    // come: right before the integrity record that an installer's trailer,
    // the end of a stream, or the end of the last volume beside a
    // standalone file leads to. nullopt when there is no such record, or
    // the file cannot be read there; the check that follows judges it.
    // Raises nothing; leaves the stream's position undefined.
    std::optional<uint32_t> RecordedCodePage();
};

// The usage faults of FILE and its options, the same for the three
// commands: not exactly one FILE, --stream together with --sfx. "" when
// there is none.
std::string InputUsage(const ParsedArgs& a);

// Takes FILE (a.positional[0]) for "sealbox COMMAND": converts it for the
// system, opens it and decides its kind: --sfx, or a file beginning with
// "MZ" without --stream, is an installer; --stream one archive stream;
// else volumes. When FILE cannot be named or opened, says why on stderr
// and returns false (a usage or input error).
bool OpenArchiveInput(const char* command, const ParsedArgs& a, ArchiveInput& in);

// How list, test and extract begin, once their arguments are read.
struct ArchiveCommand {
    ParsedArgs args;
    // --codepage's; without it the one the archive records, when sealbox
    // converts from it, else kDefaultCodePage.
    int codePage = 0;
    ArchiveInput in;   // FILE, opened
    int exitCode = -1;  // the command ends at once with this code; -1: it goes on
};

// Starts "sealbox NAME": parses argv by options; with --help prints help
// on stdout (exit code 0); a usage fault (the parser's, InputUsage's,
// --codepage's, then what moreUsage, when set, finds: "" for none) is
// printed on stderr with the help (exit code 2); FILE that cannot be named
// or opened is said on stderr (exit code 2). Without --codepage, a code
// page that the archive records and sealbox cannot convert from is a note
// on stderr, and kDefaultCodePage is taken. Raises nothing of its own.
ArchiveCommand StartArchiveCommand(const char* name, int argc, char** argv, const std::vector<OptionSpec>& options,
                                   const std::string& help,
                                   const std::function<std::string(const ParsedArgs&)>& moreUsage = nullptr);

// The stream begins with "MZ", the mark of a self-extracting installer,
// read from where it stands.
bool BeginsWithMZ(platform::TStream& s);

}  // namespace sealbox
