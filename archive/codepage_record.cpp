/*
 * Writes, parses and finds the code-page record: the marker, then the code page as a little-endian
 * 32-bit value at offset 8. Reading checks the span before seeking, and FindCodePageRecord looks
 * just before the integrity record.
 */
#include "codepage_record.h"

#include <cstring>

#include "le.h"
#include "platform/streams.h"

namespace archive {

void PutCodePageRecord(uint32_t codePage, uint8_t out[kCodePageRecordSize]) {
    std::memcpy(out, kCodePageMarker, kCodePageMarkerSize);
    PutLE32(out + kCodePageValueOffset, static_cast<int32_t>(codePage));
}

std::optional<uint32_t> ParseCodePageRecord(const uint8_t* bytes) {
    if (std::memcmp(bytes, kCodePageMarker, kCodePageMarkerSize) != 0) return std::nullopt;
    return static_cast<uint32_t>(GetLE32(bytes + kCodePageValueOffset));
}

std::optional<uint32_t> ReadCodePageRecordAt(platform::TStream& s, int64_t floor, int64_t at, int64_t before) {
    // The span must be exactly one record: for before = 100, only at = 88 passes, and it must lie
    // at or above floor.
    if (at < floor || at < 0 || before - at != kCodePageRecordSize || before > s.Size()) return std::nullopt;
    uint8_t bytes[kCodePageRecordSize];
    if (s.Seek(at, platform::SeekOrigin::Beginning) != at || s.Read(bytes, kCodePageRecordSize) != kCodePageRecordSize)
        return std::nullopt;
    return ParseCodePageRecord(bytes);
}

std::optional<uint32_t> FindCodePageRecord(platform::TStream& s, int64_t archiveStart, int64_t recordAt) {
    // Ending at recordAt means starting kCodePageRecordSize bytes earlier.
    return ReadCodePageRecordAt(s, archiveStart, recordAt - kCodePageRecordSize, recordAt);
}

}  // namespace archive
