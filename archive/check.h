// Whole-archive checks of the format, made before anything is written: what
// `sealbox test` reports, what `sealbox extract` refuses, and the part of
// the installer's check (install/check.h) that judges the archive itself.
// They sum the archive against its integrity record (integrity.h) and walk
// every record with ArchiveWalker, so one reader judges an archive
// everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "integrity.h"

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
    // Judges every file entry's stored name, when set (the installer's
    // placement rules): a problem to report, or nullopt.
    std::function<std::optional<CheckProblem>(const std::string& name)> judgeName;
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
    // The file entries' decoded sizes, in the archive's order: from the
    // blocks when they were decoded, else from the file list, which a
    // matching integrity record vouches for (-1 when neither tells).
    std::vector<int64_t> fileSizes;
    bool noHeader = false;  // the walk found no ArchiveHeader where it began
    // The code page the archive records (codepage_record.h), whatever its
    // value; nullopt when it records none.
    std::optional<uint32_t> codePage;
    bool Ok() const { return problems.empty(); }
};

// Where an archive lies inside a file that holds more than it (an
// installer), as the container found it.
struct ArchiveSpan {
    int64_t start = 0;      // the ArchiveHeader's offset
    int64_t recordAt = -1;  // the integrity record's offset; -1 when there is none
    IntegrityRecord record;
    std::string where;      // how a problem with the sum names the place
    // Judges where the archive ended, right after a walk that reached it:
    // just past its end marker, or past the code-page record when one lies
    // right between the end marker and the integrity record. A problem to
    // report, or nullopt.
    std::function<std::optional<CheckProblem>(int64_t end)> endRule;
};

// Checks the archive that span places in s: every record and block from
// span.start; the record's sum, when there is one, taken from the same
// reading (each byte of the span is read once); span.endRule on where the
// walk ended, with the code-page record, when there is one, counted as the
// archive's and reported; the header and the file list against the
// entries. A sum that
// does not match is the one fault reported, whatever the walk found, and
// options.onFile hears of no file then: with a record, it hears of them
// all once the sum has matched. Never raises for a fault of the file;
// raises what options.between raises.
CheckReport CheckArchiveAt(platform::TStream& s, const ArchiveSpan& span, const CheckOptions& options);

// The words of a kDamaged problem whose sum does not match the record, for
// every reader that sums an archive.
extern const char kChecksumMismatch[];

// "volume, offset N": how a problem names a place.
std::string CheckWhere(const std::string& volume, int64_t at);

// The same for a standalone archive file and the continuation volumes
// beside it; the archive must end where its last volume does (after the
// end marker, then the code-page record and the integrity record when it
// has them).
CheckReport CheckArchiveFile(const std::string& fileName, const CheckOptions& options);

// The same for one archive stream read from offset 0 to its end, with no
// volumes to continue into; read once, as CheckArchiveAt reads.
CheckReport CheckArchiveStream(platform::TStream& s, const CheckOptions& options);

}  // namespace archive
