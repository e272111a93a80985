// The integrity record that follows an archive's end marker (format.h draws
// it): a CRC-32 over every archive byte before it. The packer's writer
// appends it; the checks of `sealbox test` and of the installer find it and
// recompute the sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {
class TStream;
}

namespace archive {

constexpr int32_t kIntegrityMarkerSize = 8;
constexpr uint8_t kIntegrityMarker[kIntegrityMarkerSize] = {'S', 'B', 'X', 'C', 'R', 'C', '3', '2'};
constexpr int32_t kIntegrityLengthOffset = 8;
constexpr int32_t kIntegrityCrcOffset = 12;
constexpr int32_t kIntegrityRecordSize = 16;
// The record counts archives of up to 4 GB; the writer refuses larger ones.
constexpr int64_t kMaxCheckedArchive = 0xFFFFFFFFLL;

struct IntegrityRecord {
    uint32_t length = 0;  // archive bytes before the record
    uint32_t crc = 0;     // their CRC-32
};

// Updates a running CRC-32 (start with 0) with size bytes: zlib's CRC-32,
// summed by libdeflate where the build has its CRC-32.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// The record's 16 bytes.
void PutIntegrityRecord(const IntegrityRecord& record, uint8_t out[kIntegrityRecordSize]);

// True when bytes (kIntegrityRecordSize of them) begin with the marker;
// fills record.
bool ParseIntegrityRecord(const uint8_t* bytes, IntegrityRecord& record);

// Reads the record at position at of s; false when s holds no full record
// there or the marker is missing. Leaves the position undefined.
bool ReadIntegrityRecordAt(platform::TStream& s, int64_t at, IntegrityRecord& record);

// CRC-32 of the length bytes of s from position from, read in large
// chunks, folded into crc. between (may be empty) is called after every
// chunk, so a window stays answerable during a long sum. Returns false when
// s ends first. Leaves the position undefined.
bool StreamCrc32(platform::TStream& s, int64_t from, int64_t length, uint32_t& crc,
                 const std::function<void()>& between = nullptr);

}  // namespace archive
