// The installer's whole check, made before anything is written: the
// installer's own container (the trailer, before a signature's certificate
// table if any, the integrity record and the signing padding before it)
// and, when a folder is given, the placement of every file in it, around
// the format's checks of the archive (archive/check.h).
#pragma once

#include <optional>
#include <string>

#include "archive/check.h"
#include "archive/sfx.h"

namespace platform {
class TStream;
}

namespace install {

struct CheckOptions : archive::CheckOptions {
    // When set, the installer's flat placement into this folder (as the
    // user entered it) is checked too (rules.h: JudgeFolder first, then
    // JudgePlacement for every file).
    std::optional<std::string> installDir;
    // The code page of the archive's names (its record, or the system's):
    // names are judged and shown as they read in it. 0 takes them as
    // stored.
    int codePage = 0;
};

// An installer's integrity record: right before the trailer (at trailerAt)
// and its padding, counting the bytes from the archive's start; fills
// record. -1 when there is none. Raises nothing of its own; leaves the
// position undefined.
int64_t FindInstallerRecord(platform::TStream& s, int64_t archiveStart, int64_t trailerAt,
                            archive::IntegrityRecord& record);

// The value of an installer's code-page record (right before its integrity
// record), whatever it is; nullopt when it has none (an older packer's), or
// the trailer leads nowhere. Raises what reading exe raises; leaves the
// position undefined.
std::optional<uint32_t> InstallerCodePageRecord(platform::TStream& exe, const archive::SfxTrailer& trailer);

// The code page an installer's names and texts are in: its record's, when
// that names a code page at all; 0 otherwise. Raises and leaves the
// position as InstallerCodePageRecord.
int InstallerCodePage(platform::TStream& exe, const archive::SfxTrailer& trailer);

// Checks a self-extracting installer, held whole in exe: the trailer leads
// to an ArchiveHeader inside the file; the integrity record, when there is
// one, sums right (its verdict first, summed from the walk's own reading:
// the archive is read once); every record and block is there and sound; the archive ends with its end marker right where the record, or
// the signing padding and the trailer, begin; the header and the file list
// agree with the entries. Faults of the container are kNoArchive. Never
// raises for a fault of the file; raises what options.between raises.
archive::CheckReport CheckInstaller(platform::TStream& exe, const CheckOptions& options);

// The same with exe's trailer as the caller already read it
// (archive::ReadSfxTrailer), so that it is not looked for again.
archive::CheckReport CheckInstaller(platform::TStream& exe, const archive::SfxTrailer& trailer,
                                    const CheckOptions& options);

}  // namespace install
