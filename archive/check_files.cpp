// The whole-archive checks of standalone archives: a file with the
// continuation volumes beside it, and one stream from offset 0 (check.h).
#include <memory>

#include "checker.h"

namespace archive {

using checker::Checker;
using checker::Where;

namespace {

// The records at the end of the last of several volumes: the integrity
// record counts every byte of the earlier volumes and of the last one up to
// itself, the code-page record that may come before it included.
void CheckVolumesRecord(Checker& c, const std::vector<std::string>& volumes, int64_t end) {
    platform::TFileStream last(volumes.back(), platform::fmOpenRead | platform::fmShareDenyNone);
    const int64_t lastSize = last.Size();
    if (lastSize == end) return;
    IntegrityRecord record;
    const int64_t recordAt = lastSize - kIntegrityRecordSize;
    if (recordAt < end || !ReadIntegrityRecordAt(last, recordAt, record) || c.OwnEnd(last, end, recordAt) != recordAt) {
        c.Add(CheckFault::kExtraBytes,
              platform::Format("%lld bytes follow the archive's end", static_cast<long long>(lastSize - end)),
              Where(volumes.back(), end));
        return;
    }
    c.report.hasRecord = true;
    int64_t total = end;
    uint32_t crc = 0;
    for (size_t i = 0; i + 1 < volumes.size(); ++i) {
        platform::TFileStream v(volumes[i], platform::fmOpenRead | platform::fmShareDenyNone);
        total += v.Size();
        StreamCrc32(v, 0, v.Size(), crc);
    }
    total += recordAt - end;
    StreamCrc32(last, 0, recordAt, crc);
    if (record.length != static_cast<uint64_t>(total))
        c.Add(CheckFault::kDamaged,
              platform::Format("the checksum counts %u bytes, the volumes hold %lld", record.length,
                               static_cast<long long>(total)),
              Where(volumes.back(), recordAt));
    else if (crc != record.crc)
        c.Add(CheckFault::kDamaged, kChecksumMismatch, Where(volumes.back(), recordAt));
}

// The archive that a standalone file and the volumes beside it hold, in
// [0, size) of its first volume s: its record, when it has one, is the last
// 16 bytes of the last volume (the code-page record, when there is one,
// right before it); when that is the first, it is checked first.
CheckReport CheckVolumes(platform::TStream& s, const CheckOptions& options, const std::string& name,
                         ArchiveWalker& volumes) {
    Checker c(options);
    const int64_t size = s.Size();
    IntegrityRecord record;
    const bool haveRecord = size >= kIntegrityRecordSize &&
                            ReadIntegrityRecordAt(s, size - kIntegrityRecordSize, record) &&
                            record.length == static_cast<uint64_t>(size - kIntegrityRecordSize);
    if (haveRecord && !c.SumMatches(s, 0, record, Where(name, size - kIntegrityRecordSize))) return c.report;
    const bool decode = options.decodeAll || !haveRecord;
    if (!c.Walk(volumes, decode)) return c.report;
    if (volumes.VolumeFileNames().size() > 1) {
        CheckVolumesRecord(c, volumes.VolumeFileNames(), c.End());
    } else {
        const int64_t expected = haveRecord ? size - kIntegrityRecordSize : size;
        const int64_t end = c.OwnEnd(s, c.End(), haveRecord ? expected : -1);
        if (end != expected)
            c.Add(CheckFault::kExtraBytes,
                  platform::Format("%lld bytes follow the archive's end", static_cast<long long>(expected - end)),
                  Where(name, end));
    }
    c.CheckAgreement();
    return c.report;
}

}  // namespace

CheckReport CheckArchiveFile(const std::string& fileName, const CheckOptions& options) {
    std::unique_ptr<ArchiveWalker> walker;
    try {
        walker = ArchiveWalker::OpenFile(fileName);
    } catch (const platform::EStreamError& e) {
        CheckReport r;
        r.problems.push_back({CheckFault::kCutShort, e.Message(), fileName, std::string()});
        return r;
    }
    platform::TFileStream first(fileName, platform::fmOpenRead | platform::fmShareDenyNone);
    return CheckVolumes(first, options, fileName, *walker);
}

CheckReport CheckArchiveStream(platform::TStream& s, const CheckOptions& options) {
    ArchiveSpan span;
    span.where = "archive";
    const int64_t size = s.Size();
    if (size >= kIntegrityRecordSize && ReadIntegrityRecordAt(s, size - kIntegrityRecordSize, span.record) &&
        span.record.length == static_cast<uint64_t>(size - kIntegrityRecordSize))
        span.recordAt = size - kIntegrityRecordSize;
    const int64_t expected = span.recordAt >= 0 ? span.recordAt : size;
    span.endRule = [&](int64_t end) -> std::optional<CheckProblem> {
        if (end == expected) return std::nullopt;
        return CheckProblem{CheckFault::kExtraBytes,
                            platform::Format("%lld bytes follow the archive's end",
                                             static_cast<long long>(expected - end)),
                            Where(span.where, end), std::string()};
    };
    return CheckArchiveAt(s, span, options);
}

}  // namespace archive
