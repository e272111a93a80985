// The code-page record (format.h draws it): the Windows code page that
// every name and text of the archive was written in, which the stored
// bytes themselves do not say. The packer's writer puts it between the end
// marker and the integrity record, whose sum covers it; readers that know
// it take the archive's code page from it, the others see bytes that the
// integrity record counts and nothing else. An archive without it is read
// in the reader's own code page, as before the record existed.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {
class TStream;
}

namespace archive {

constexpr int32_t kCodePageMarkerSize = 8;
constexpr uint8_t kCodePageMarker[kCodePageMarkerSize] = {'S', 'B', 'X', 'C', 'P', 'A', 'G', 'E'};
constexpr int32_t kCodePageValueOffset = 8;
constexpr int32_t kCodePageRecordSize = 12;

// The record's 12 bytes for codePage.
void PutCodePageRecord(uint32_t codePage, uint8_t out[kCodePageRecordSize]);

// The code page of the record in bytes (kCodePageRecordSize of them), or
// nullopt when they do not begin with the marker. Any value is returned:
// whether a reader can convert from that code page is the reader's to say.
std::optional<uint32_t> ParseCodePageRecord(const uint8_t* bytes);

// The code page of the record that lies at position at of s and ends at
// before (where the integrity record begins), or nullopt when there is no
// whole record there: at below floor (the archive's start), before beyond
// the end of s, the span not exactly one record, or no marker. Raises
// nothing of its own; raises the stream's read errors. Leaves the position
// undefined.
std::optional<uint32_t> ReadCodePageRecordAt(platform::TStream& s, int64_t floor, int64_t at, int64_t before);

// The code page recorded right before the integrity record at recordAt of
// an archive that begins at archiveStart, or nullopt when none is: the
// lookup of a reader that must know the code page before it reads the
// archive (the walk that follows still judges where the archive ends).
// Raises the stream's read errors; leaves the position undefined.
std::optional<uint32_t> FindCodePageRecord(platform::TStream& s, int64_t archiveStart, int64_t recordAt);

}  // namespace archive
