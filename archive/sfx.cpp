#include "sfx.h"

#include "format.h"
#include "pe.h"
#include "platform/streams.h"

namespace archive {

namespace {

using namespace pe;

// Reads n (<= 8) bytes at pos; false when the stream holds fewer.
bool ReadAt(platform::TStream& s, int64_t pos, uint8_t* out, int32_t n) {
    if (pos < 0 || s.Seek(pos, platform::SeekOrigin::Beginning) != pos) return false;
    int32_t got = 0;
    while (got < n) {
        int32_t r = s.Read(out + got, n - got);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

bool Read16(platform::TStream& s, int64_t pos, uint16_t& v) {
    uint8_t b[2];
    if (!ReadAt(s, pos, b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool Read32(platform::TStream& s, int64_t pos, uint32_t& v) {
    uint8_t b[4];
    if (!ReadAt(s, pos, b, 4)) return false;
    v = static_cast<uint32_t>(GetLE32(b));
    return true;
}

struct SignedLayout {
    int64_t certOffset = 0;  // start of the certificate table
    int64_t imageEnd = -1;   // end of the last section's raw data
    int64_t directory = 0;   // the security directory entry
};

// True when s is a PE whose certificate table ends exactly at the end.
bool FindCertificateTable(platform::TStream& s, int64_t size, SignedLayout& out) {
    uint8_t mz[2];
    if (!ReadAt(s, 0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return false;
    uint32_t lfanew, sig, dirOffset, dirSize;
    uint16_t sections, optSize, magic;
    if (!Read32(s, kLfanewOffset, lfanew) || lfanew > size || !Read32(s, lfanew, sig) || sig != kPeSignature)
        return false;
    const int64_t fileHeader = static_cast<int64_t>(lfanew) + 4;
    const int64_t optHeader = fileHeader + kFileHeaderSize;
    if (!Read16(s, fileHeader + kNumberOfSectionsOffset, sections) ||
        !Read16(s, fileHeader + kSizeOfOptionalHeaderOffset, optSize) || !Read16(s, optHeader, magic))
        return false;
    int64_t dir = magic == kMagicPE32 ? kSecurityDirPE32 : magic == kMagicPE32Plus ? kSecurityDirPE32Plus : -1;
    if (dir < 0 || dir + 8 > optSize) return false;
    if (!Read32(s, optHeader + dir, dirOffset) || !Read32(s, optHeader + dir + 4, dirSize)) return false;
    if (dirSize == 0 || static_cast<int64_t>(dirOffset) + dirSize != size) return false;
    // A table follows the image: one that would begin inside the headers
    // that name it (at 0, say) is damage, and taking it would cut the file
    // there.
    const int64_t table = optHeader + optSize;
    if (static_cast<int64_t>(dirOffset) < table) return false;
    out.certOffset = dirOffset;
    out.directory = optHeader + dir;
    out.imageEnd = -1;
    for (int i = 0; i < sections && i < kMaxSections; ++i) {
        uint32_t raw, ptr;
        if (!Read32(s, table + i * kSectionHeaderSize + kRawSizeOffset, raw) ||
            !Read32(s, table + i * kSectionHeaderSize + kRawPointerOffset, ptr))
            break;
        if (raw != 0 && static_cast<int64_t>(ptr) + raw > out.imageEnd) out.imageEnd = static_cast<int64_t>(ptr) + raw;
    }
    return true;
}

}  // namespace

int64_t SfxTrailerPosition(platform::TStream& s) {
    const int64_t size = s.Size();
    if (size < kTrailerSize) return -1;
    SignedLayout layout;
    if (!FindCertificateTable(s, size, layout)) return size - kTrailerSize;

    // Zero padding of 0..7 bytes may lie between the trailer and the table.
    uint8_t tail[kSignAlignment + kTrailerSize] = {0};
    const int64_t tailStart = layout.certOffset - static_cast<int64_t>(sizeof tail);
    if (tailStart < 0 || !ReadAt(s, tailStart, tail, static_cast<int32_t>(sizeof tail)))
        return layout.certOffset >= kTrailerSize ? layout.certOffset - kTrailerSize : size - kTrailerSize;
    int64_t first = -1;
    for (int pad = 0; pad < kSignAlignment; ++pad) {
        if (pad > 0 && tail[sizeof tail - pad] != 0) break;  // padding is zeros only
        const int64_t at = static_cast<int64_t>(sizeof tail) - pad - kTrailerSize;
        if (first < 0) first = tailStart + at;
        if (layout.imageEnd >= 0 && GetLE32(tail + at) == layout.imageEnd) return tailStart + at;
    }
    return first;
}

bool FindSignature(platform::TStream& s, SignatureLocation& where) {
    SignedLayout layout;
    if (!FindCertificateTable(s, s.Size(), layout)) return false;
    where.tableOffset = layout.certOffset;
    where.directoryEntry = layout.directory;
    return true;
}

SfxTrailer ReadSfxTrailer(platform::TStream& s) {
    SfxTrailer t;
    t.at = SfxTrailerPosition(s);
    if (t.at < 0) return t;
    s.SetPosition(t.at);
    t.offset = ReadInt32(s);
    return t;
}

}  // namespace archive
