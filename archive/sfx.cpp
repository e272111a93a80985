/*
 * Finds the installer trailer. When the PE headers or the certificate table cannot be read, the
 * trailer is taken to be the last 4 bytes. Otherwise the bytes before the table are scanned for
 * zero padding. ReadSfxTrailer then reads the int32 at the chosen position.
 */
#include "sfx.h"

#include "format.h"
#include "pe/image.h"
#include "platform/streams.h"

namespace archive {

namespace {

// Reads n (<= 8) bytes at pos; false when the stream holds fewer.
bool ReadAt(platform::TStream& s, int64_t pos, uint8_t* out, int32_t n) {
    // Read may return fewer bytes than asked, so the loop continues until n bytes have arrived or
    // the stream ends.
    if (pos < 0 || s.Seek(pos, platform::SeekOrigin::Beginning) != pos) return false;
    int32_t got = 0;
    while (got < n) {
        int32_t r = s.Read(out + got, n - got);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

}  // namespace

int64_t SfxTrailerPosition(platform::TStream& s) {
    const int64_t size = s.Size();
    if (size < kTrailerSize) return -1;
    pe::Image image;
    pe::CertificateTable table;
    if (pe::ReadHeaders(s, image) != pe::HeaderFault::kNone || !image.Certificates(size, table))
        return size - kTrailerSize;
    const int64_t imageEnd = image.End();

    // Zero padding of 0..7 bytes may lie between the trailer and the table.
    uint8_t tail[kSignAlignment + kTrailerSize] = {0};
    // When the table starts too close to the file's start for this window, the trailer is taken to
    // lie directly before the table. If not even 4 bytes fit there, the file's last 4 bytes are
    // used.
    const int64_t tailStart = table.offset - static_cast<int64_t>(sizeof tail);
    if (tailStart < 0 || !ReadAt(s, tailStart, tail, static_cast<int32_t>(sizeof tail)))
        return table.offset >= kTrailerSize ? table.offset - kTrailerSize : size - kTrailerSize;
    int64_t first = -1;
    // With an 8-byte alignment the tail is 12 bytes. Padding 0 tries offset 8, padding 3 tries
    // offset 5. The scan stops at the first non-zero byte, and the padding-0 candidate wins when
    // no value matches imageEnd.
    for (int pad = 0; pad < kSignAlignment; ++pad) {
        if (pad > 0 && tail[sizeof tail - pad] != 0) break;  // padding is zeros only
        const int64_t at = static_cast<int64_t>(sizeof tail) - pad - kTrailerSize;
        if (first < 0) first = tailStart + at;
        if (imageEnd >= 0 && GetLE32(tail + at) == imageEnd) return tailStart + at;
    }
    return first;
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
