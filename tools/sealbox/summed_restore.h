// sealbox extract's restore of one archive stream that sums the archive
// against its integrity record as the restore reads it, instead of reading
// the whole archive again afterwards to check it: one read of the archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/backup.h"
#include "archive/integrity.h"
#include "platform/streams.h"

namespace sealbox {

// Where an archive with an integrity record lies in its file.
struct SummedSpan {
    int64_t start = 0;     // the ArchiveHeader's offset
    int64_t recordAt = 0;  // the record's offset: the archive ends here
    archive::IntegrityRecord record;
};

// The span of the archive in s: an installer's (installer true) found
// through its trailer, else one that begins at offset 0 and whose record
// is the last bytes of s, so that the archive lies whole in s. nullopt
// when there is no such record (or no trailer that leads inside s): the
// archive is then checked whole after its restore. Raises the stream's
// read errors; leaves the position undefined.
std::optional<SummedSpan> FindSummedSpan(platform::TStream& s, bool installer);

// A stream read through to another that sums, in order, the bytes of
// [from, to) of it as they pass. A read that begins past what was summed
// first reads the bytes skipped (a restore passes over entries it does not
// write), so each byte is read once whatever the reader skips.
class SummingStream : public platform::TStream {
public:
    SummingStream(platform::TStream& inner, int64_t from, int64_t to);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, platform::SeekOrigin origin) override;
    int64_t Size() override { return inner_.Size(); }

    // The CRC-32 of [from, to), reading what the reads did not reach; false
    // when the stream ends first. Raises the stream's read errors.
    bool Sum(uint32_t& crc);

private:
    void Add(const uint8_t* bytes, int64_t at, int64_t count);
    bool ReadSkipped(int64_t upTo);

    platform::TStream& inner_;
    int64_t to_, summedTo_, position_ = 0;
    uint32_t crc_ = 0;
};

// How a summed restore ended.
struct SummedEnd {
    bool restored = false;   // the component restored every entry without an error
    bool sumMatches = false;  // the archive's bytes are those its record sums
    std::string exception;   // what left the restore, when something did
};

// Restores the archive that span places in s into targetDir with component
// (RestoreFromStream, its events as assigned), summing it as it is read;
// when the restore succeeded, the sum is compared with the record. Raises
// nothing: what the stream raises is the exception.
SummedEnd RestoreSummed(backup::TBackupFile& component, platform::TStream& s, const SummedSpan& span,
                        const std::string& targetDir);

}  // namespace sealbox
