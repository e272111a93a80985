/*
 * Lets extract check the archive's CRC in the same pass as its restore. FindSummedSpan finds the
 * archive and its integrity record. SummingStream wraps the file and feeds each byte of [start,
 * recordAt) to a running CRC as the restore reads it, reading any skipped gap itself before the
 * next read. RestoreSummed runs the restore through it, then finishes the sum over whatever the
 * restore did not reach.
 */
#include "summed_restore.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "archive/sfx.h"
#include "install/check.h"

namespace sealbox {

std::optional<SummedSpan> FindSummedSpan(platform::TStream& s, bool installer) {
    SummedSpan span;
    if (installer) {
        const archive::SfxTrailer t = archive::ReadSfxTrailer(s);
        if (!t.Inside()) return std::nullopt;
        span.start = t.offset;
        span.recordAt = install::FindInstallerRecord(s, t.offset, t.at, span.record);
        if (span.recordAt < 0) return std::nullopt;
        return span;
    }
    // For a plain archive the record must be the file's last bytes, and its length must equal its
    // own offset, so the archive starts at 0.
    span.recordAt = s.Size() - archive::kIntegrityRecordSize;
    // A record that counts fewer bytes ends the last volume of a split
    // archive, whose earlier volumes lie in other files.
    if (span.recordAt < 0 || !archive::ReadIntegrityRecordAt(s, span.recordAt, span.record) ||
        span.record.length != static_cast<uint64_t>(span.recordAt))
        return std::nullopt;
    return span;
}

SummingStream::SummingStream(platform::TStream& inner, int64_t from, int64_t to)
    : inner_(inner), to_(to), summedTo_(from) {}

int64_t SummingStream::Seek(int64_t offset, platform::SeekOrigin origin) {
    const int64_t at = inner_.Seek(offset, origin);
    if (at >= 0) position_ = at;
    return at;
}

void SummingStream::Add(const uint8_t* bytes, int64_t at, int64_t count) {
    const int64_t from = std::max(at, summedTo_), end = std::min(at + count, to_);
    // Bytes are summed only in order: a chunk that starts past summedTo_ leaves a gap and is
    // ignored, and one that overlaps summed bytes adds only its new part; for example, with
    // summedTo_ 100, a read of 20 bytes at 90 sums 100 to 110.
    if (from != summedTo_ || end <= from) return;
    crc_ = archive::Crc32(crc_, bytes + (from - at), static_cast<size_t>(end - from));
    summedTo_ = end;
}

bool SummingStream::ReadSkipped(int64_t upTo) {
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(upTo - summedTo_, 1 << 20)));
    inner_.SetPosition(summedTo_);
    while (summedTo_ < upTo) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(upTo - summedTo_, buf.size()));
        const int32_t got = inner_.Read(buf.data(), want);
        if (got <= 0) return false;
        Add(buf.data(), summedTo_, got);
    }
    return true;
}

int32_t SummingStream::Read(void* buffer, int32_t count) {
    if (position_ > summedTo_ && summedTo_ < to_) {
        const bool whole = ReadSkipped(std::min(position_, to_));
        inner_.SetPosition(position_);
        if (!whole) summedTo_ = to_ + 1;  // never sums right: the stream ended inside the archive
    }
    const int32_t got = inner_.Read(buffer, count);
    if (got > 0) {
        Add(static_cast<const uint8_t*>(buffer), position_, got);
        position_ += got;
    }
    return got;
}

bool SummingStream::Sum(uint32_t& crc) {
    if (summedTo_ < to_ && !ReadSkipped(to_)) return false;
    crc = crc_;
    // False when a short read pushed summedTo_ past to_, so a stream that ended early never
    // reports a match.
    return summedTo_ == to_;
}

SummedEnd RestoreSummed(backup::TBackupFile& component, platform::TStream& s, const SummedSpan& span,
                        const std::string& targetDir) {
    SummedEnd end;
    try {
        SummingStream summing(s, span.start, span.recordAt);
        summing.SetPosition(span.start);
        end.restored = component.RestoreFromStream(&summing, targetDir);
        end.exception = component.LastException();
        uint32_t crc = 0;
        if (end.restored) end.sumMatches = summing.Sum(crc) && crc == span.record.crc;
    } catch (const std::exception& e) {
        end.restored = false;
        end.exception = e.what();
    }
    return end;
}

}  // namespace sealbox
