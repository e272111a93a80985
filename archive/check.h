// Whole-archive checks, made before anything is written: what `sealbox
// test` reports, what `sealbox extract` refuses, and what the installer
// runs once the user has chosen a folder. They sum the archive against its
// integrity record (integrity.h) and walk every record with ArchiveWalker,
// so one reader judges an archive everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace archive {

// What kind of fault was found; each kind has words of its own for a user.
enum class CheckFault {
    kNoArchive,    // an installer whose trailer leads to no archive: not an installer, or cut short
    kCutShort,     // the data ends inside a record or a block, or a volume is missing
    kDamaged,      // a record, a block or the checksum is not what was written
    kMismatch,     // the header or the file list disagrees with the entries
    kExtraBytes,   // bytes after the archive where none belong
    kUnsafeName,   // a file name that cannot be written safely into the folder
    kNameTooLong,  // a target path longer than Windows allows
};

struct CheckProblem {
    CheckFault fault;
    std::string what;   // the fault in plain words, without a full stop
    std::string where;  // the volume and offset, or the entry concerned
    std::string name;   // for kUnsafeName and kNameTooLong: the target path
};

struct CheckOptions {
    // Decode every compressed block. When false, an archive whose integrity
    // record matches is trusted for what its blocks decode to: the sum
    // covers every byte the packer wrote, so a restore that follows does
    // not pay for decoding twice. An archive without the record is always
    // decoded.
    bool decodeAll = true;
    // When set, the installer's flat placement into this folder (as the
    // user entered it) is checked too: every file's target path must be a
    // clean name (archive::InstallerPlaceFile) no longer than Windows
    // allows, and the folder itself short enough to be created.
    std::optional<std::string> installDir;
    // Called during a long check, at most every few milliseconds (between
    // entries, blocks and chunks of the sum), so a window can let its
    // messages through. May raise: the check then ends with that exception.
    std::function<void()> between;
    // Called for every file entry once its blocks have been read, in the
    // archive's order: stored name, stamp, decoded size (-1 when not
    // decoded).
    std::function<void(const std::string& name, int32_t stamp, int64_t size)> onFile;
    // How a stored name is written into a problem's words (a tool shows it
    // converted from the archive's code page); as stored by default.
    std::function<std::string(const std::string& name)> showName;
};

struct CheckReport {
    // Every fault found, the one that decides first. A fault that stops
    // the walk (a cut, a damaged block) is the last one.
    std::vector<CheckProblem> problems;
    bool hasRecord = false;  // the archive carries an integrity record
    int64_t files = 0;       // file entries, the file list not counted
    int64_t bytes = 0;       // decoded bytes, the file list's too; -1 when not decoded
    int64_t blocks = 0;
    bool Ok() const { return problems.empty(); }
};

// The Windows path limits that the installer's placement must keep: a
// whole path (MAX_PATH less its terminating NUL), and a folder (which must
// leave room for an 8.3 name).
constexpr int32_t kWindowsMaxPath = 259;
constexpr int32_t kWindowsMaxFolder = 247;

// Checks a self-extracting installer, held whole in exe: the trailer (before
// a signature's certificate table, if any) leads to an ArchiveHeader inside
// the file; the integrity record, when there is one, sums right (checked
// first); every record and block is there and sound; the archive ends
// with its end marker right where the record, or the signing padding and
// the trailer, begin; the header and the file list agree with the entries.
// Never raises for a fault of the file; raises what options.between raises.
CheckReport CheckInstaller(platform::TStream& exe, const CheckOptions& options);

// The same for a standalone archive file and the continuation volumes
// beside it; the archive must end where its last volume does (after the
// record, when it has one).
CheckReport CheckArchiveFile(const std::string& fileName, const CheckOptions& options);

// The same for one archive stream read from offset 0 to its end, with no
// volumes to continue into.
CheckReport CheckArchiveStream(platform::TStream& s, const CheckOptions& options);

}  // namespace archive
