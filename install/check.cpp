#include "check.h"

#include <algorithm>

#include "archive/codepage_record.h"
#include "archive/integrity.h"
#include "archive/sfx.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "platform/streams.h"
#include "rules.h"

namespace install {

namespace {

const char kNoArchive[] = "not an installer, or cut short";

// Zero bytes that may lie between an installer's archive (with its record)
// and its trailer: the packer pads the trailer's end to 8 bytes, and an
// installer that was padded again by hand before signing may have up to 7
// more. They carry nothing, so they are allowed; anything else there is
// not part of an installer.
constexpr int64_t kMaxTrailerPadding = 2 * archive::kSignAlignment - 1;

// True when [from, to) of s holds only zero bytes (the signing padding).
bool AllZero(platform::TStream& s, int64_t from, int64_t to) {
    if (from > to || s.Seek(from, platform::SeekOrigin::Beginning) != from) return false;
    uint8_t b[kMaxTrailerPadding];
    const int32_t n = static_cast<int32_t>(to - from);
    if (n > static_cast<int32_t>(sizeof b) || s.Read(b, n) != n) return false;
    for (int32_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

archive::CheckReport NoArchive(std::string what, std::string where) {
    archive::CheckReport r;
    r.problems.push_back({archive::CheckFault::kNoArchive, std::move(what), std::move(where), std::string()});
    return r;
}

}  // namespace

// An installer's integrity record: right before the trailer and its
// padding, counting the bytes from the archive's start. -1 when there is
// none. The record and the most padding there may be are read at once and
// looked through in memory.
int64_t FindInstallerRecord(platform::TStream& s, int64_t archiveStart, int64_t trailerAt,
                            archive::IntegrityRecord& record) {
    constexpr int32_t kRecord = archive::kIntegrityRecordSize;
    uint8_t b[kMaxTrailerPadding + kRecord];
    const int64_t from = std::max<int64_t>(archiveStart, trailerAt - static_cast<int64_t>(sizeof b));
    const int32_t n = static_cast<int32_t>(trailerAt - from);
    if (n < kRecord || s.Seek(from, platform::SeekOrigin::Beginning) != from || s.Read(b, n) != n) return -1;
    for (int32_t pad = 0; n - pad >= kRecord; ++pad) {
        // The padding is zero bytes: the first other one ends the search.
        if (pad > 0 && b[n - pad] != 0) break;
        const int64_t at = trailerAt - pad - kRecord;
        if (archive::ParseIntegrityRecord(b + n - pad - kRecord, record) &&
            record.length == static_cast<uint64_t>(at - archiveStart))
            return at;
    }
    return -1;
}

std::optional<uint32_t> InstallerCodePageRecord(platform::TStream& exe, const archive::SfxTrailer& trailer) {
    if (trailer.at < 0 || !trailer.Inside()) return std::nullopt;
    archive::IntegrityRecord record;
    const int64_t recordAt = FindInstallerRecord(exe, trailer.offset, trailer.at, record);
    if (recordAt < 0) return std::nullopt;
    return archive::FindCodePageRecord(exe, trailer.offset, recordAt);
}

int InstallerCodePage(platform::TStream& exe, const archive::SfxTrailer& trailer) {
    const std::optional<uint32_t> codePage = InstallerCodePageRecord(exe, trailer);
    // Code pages are numbered below 65536; a larger value is no record the
    // packer wrote (the check reports what is wrong with it).
    return codePage && *codePage < 65536 ? static_cast<int>(*codePage) : 0;
}

archive::CheckReport CheckInstaller(platform::TStream& exe, const CheckOptions& options) {
    return CheckInstaller(exe, archive::ReadSfxTrailer(exe), options);
}

archive::CheckReport CheckInstaller(platform::TStream& exe, const archive::SfxTrailer& t,
                                    const CheckOptions& options) {
    if (t.at < 0)
        return NoArchive(std::string(kNoArchive) + ": the file is too short to hold a trailer", "installer");
    const std::string trailer = archive::CheckWhere("trailer", t.at);
    if (!t.Inside())
        return NoArchive(platform::Format("%s: the trailer names offset %d, outside the file", kNoArchive, t.offset),
                         trailer);

    archive::ArchiveSpan span;
    span.start = t.offset;
    span.where = "installer";
    span.recordAt = FindInstallerRecord(exe, t.offset, t.at, span.record);
    // The archive ends where its record begins, or where the padding and
    // the trailer do.
    span.endRule = [&](int64_t end) -> std::optional<archive::CheckProblem> {
        const bool endsRight = span.recordAt >= 0 ? end == span.recordAt
                                                  : end <= t.at && t.at - end <= kMaxTrailerPadding &&
                                                        AllZero(exe, end, t.at);
        if (endsRight) return std::nullopt;
        return archive::CheckProblem{
            archive::CheckFault::kNoArchive,
            platform::Format("%s: the archive ends at offset %lld, not where its trailer begins (%lld)", kNoArchive,
                             static_cast<long long>(end), static_cast<long long>(t.at)),
            trailer, std::string()};
    };

    archive::CheckOptions walk = options;
    std::optional<archive::CheckProblem> folder;
    if (options.installDir) {
        folder = JudgeFolder(*options.installDir);
        const std::string dir = *options.installDir;
        walk.judgeName = [dir, codePage = options.codePage](const std::string& name) {
            return JudgeStoredPlacement(dir, name, codePage);
        };
    }
    if (options.codePage != 0 && !walk.showName)
        walk.showName = [codePage = options.codePage](const std::string& name) {
            return platform::ShownText(name, codePage);
        };
    archive::CheckReport report = archive::CheckArchiveAt(exe, span, walk);
    // A trailer that leads to no header leads to no archive at all.
    if (report.noHeader)
        report.problems.back() = {archive::CheckFault::kNoArchive,
                                  platform::Format("%s: the trailer's offset %d leads to no archive header",
                                                   kNoArchive, t.offset),
                                  trailer, std::string()};
    if (folder) report.problems.insert(report.problems.begin(), *folder);
    return report;
}

}  // namespace install
