#include "integrity.h"

#include <zlib.h>

#ifdef SEALBOX_LIBDEFLATE_CRC32
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>

#include "le.h"
#include "platform/streams.h"

namespace archive {

namespace {
// Large enough that the sum costs one system call per chunk, small enough
// that the window is let through several times a second under wine.
constexpr int32_t kCrcChunk = 256 * 1024;
}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
#ifdef SEALBOX_LIBDEFLATE_CRC32
    // The same CRC-32 as zlib's, several times faster where the processor
    // multiplies without carries: the packer sums every byte it writes.
    return libdeflate_crc32(crc, data, size);
#else
    const auto* p = static_cast<const Bytef*>(data);
    // zlib takes a 32-bit length.
    while (size > 0) {
        const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        crc = static_cast<uint32_t>(crc32(crc, p, n));
        p += n;
        size -= n;
    }
    return crc;
#endif
}

void PutIntegrityRecord(const IntegrityRecord& record, uint8_t out[kIntegrityRecordSize]) {
    std::memcpy(out, kIntegrityMarker, kIntegrityMarkerSize);
    PutLE32(out + kIntegrityLengthOffset, static_cast<int32_t>(record.length));
    PutLE32(out + kIntegrityCrcOffset, static_cast<int32_t>(record.crc));
}

bool ParseIntegrityRecord(const uint8_t* bytes, IntegrityRecord& record) {
    if (std::memcmp(bytes, kIntegrityMarker, kIntegrityMarkerSize) != 0) return false;
    record.length = static_cast<uint32_t>(GetLE32(bytes + kIntegrityLengthOffset));
    record.crc = static_cast<uint32_t>(GetLE32(bytes + kIntegrityCrcOffset));
    return true;
}

bool ReadIntegrityRecordAt(platform::TStream& s, int64_t at, IntegrityRecord& record) {
    if (at < 0 || at > s.Size() - kIntegrityRecordSize) return false;
    uint8_t bytes[kIntegrityRecordSize];
    if (s.Seek(at, platform::SeekOrigin::Beginning) != at || s.Read(bytes, kIntegrityRecordSize) != kIntegrityRecordSize)
        return false;
    return ParseIntegrityRecord(bytes, record);
}

bool StreamCrc32(platform::TStream& s, int64_t from, int64_t length, uint32_t& crc,
                 const std::function<void()>& between) {
    if (from < 0 || length < 0 || s.Seek(from, platform::SeekOrigin::Beginning) != from) return false;
    const auto buffer = std::make_unique<uint8_t[]>(kCrcChunk);
    while (length > 0) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(length, kCrcChunk));
        const int32_t got = s.Read(buffer.get(), want);
        if (got <= 0) return false;
        crc = Crc32(crc, buffer.get(), static_cast<size_t>(got));
        length -= got;
        if (between) between();
    }
    return true;
}

}  // namespace archive
