#include "check.h"

#include <chrono>
#include <memory>

#include "format.h"
#include "installer_placement.h"
#include "integrity.h"
#include "platform/fileutils.h"
#include "platform/readahead.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "sfx.h"
#include "walker.h"

namespace archive {

namespace {

// The file list is held whole to be compared with the entries; a sound
// archive of a million files needs a fraction of this.
constexpr size_t kMaxFileListText = size_t{64} << 20;
// A hostile archive may hold a bad name in every entry; the first ones are
// enough to tell.
constexpr size_t kMaxProblems = 50;
// Records are small and blocks are passed over: large reads keep the walk
// to one system call per chunk.
constexpr int32_t kWalkChunk = 256 * 1024;
// How long the check may keep a window's messages waiting.
constexpr std::chrono::milliseconds kBetweenInterval{20};

const char kNoArchive[] = "not an installer, or cut short";

std::string Where(const std::string& volume, int64_t at) {
    return platform::Format("%s, offset %lld", volume.c_str(), static_cast<long long>(at));
}

const char kChecksumMismatch[] = "the archive's checksum does not match: some of its bytes have changed";

struct EntryInfo {
    std::string name;
    int32_t stamp = 0;
    int64_t size = 0;  // -1 when its blocks were passed over undecoded
};

class Checker {
public:
    explicit Checker(const CheckOptions& options) : options_(options) {
        if (options_.installDir) {
            installDir_ = *options_.installDir;
            std::string folder = installDir_;
            if (!folder.empty() && folder.back() == '\\') folder.pop_back();
            if (folder.size() > static_cast<size_t>(kWindowsMaxFolder))
                Add(CheckFault::kNameTooLong,
                    platform::Format("the folder is %llu characters long; Windows allows %d",
                                     static_cast<unsigned long long>(folder.size()), kWindowsMaxFolder),
                    "", folder);
        }
    }

    CheckReport report;

    void Add(CheckFault fault, std::string what, std::string where = {}, std::string name = {}) {
        if (report.problems.size() < kMaxProblems)
            report.problems.push_back({fault, std::move(what), std::move(where), std::move(name)});
    }

    // Lets a window's messages through now and then: often enough that it
    // answers at once, seldom enough that a product of many small files
    // does not pay a round of messages per file.
    void Between() {
        if (!options_.between) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastBetween_ < kBetweenInterval) return;
        lastBetween_ = now;
        options_.between();
    }

    std::string Shown(const std::string& name) const { return options_.showName ? options_.showName(name) : name; }

    // Sums length bytes of s from from; a mismatch is the first fault.
    bool SumMatches(platform::TStream& s, int64_t from, const IntegrityRecord& record, const std::string& where) {
        report.hasRecord = true;
        uint32_t crc = 0;
        if (!StreamCrc32(s, from, record.length, crc, [this] { Between(); })) {
            Add(CheckFault::kCutShort, "the data ends before the length its checksum counts", where);
            return false;
        }
        if (crc != record.crc) {
            Add(CheckFault::kDamaged, kChecksumMismatch, where);
            return false;
        }
        return true;
    }

    // Walks every record from the header to the end marker. Returns false
    // when a fault ended the walk.
    bool Walk(ArchiveWalker& w, bool decode) {
        std::string in = " in the header";
        try {
            header_ = w.ReadHeader();
            in = " after the header";
            EntryRecord e;
            const BlockSink count = [this](const BlockRecord&) {
                ++report.blocks;
                Between();
            };
            while (w.NextEntry(e)) {
                in = " in entry \"" + Shown(e.name) + "\"";
                if (IsFileListName(e.name)) {
                    haveList_ = true;
                    listSize_ = w.ReadBlocks(
                        [this](const uint8_t* data, size_t n) {
                            if (list_.size() + n > kMaxFileListText)
                                throw WalkError("The file list is larger than any archive needs", "FILE:LIST");
                            list_.append(reinterpret_cast<const char*>(data), n);
                        },
                        count);
                } else {
                    const int64_t size = decode ? w.ReadBlocks(nullptr, count) : w.PassBlocks(count);
                    files_.push_back({e.name, e.stamp, size});
                    if (options_.installDir) CheckPlacement(e.name);
                    if (options_.onFile) options_.onFile(e.name, e.stamp, size);
                }
                in = " after entry \"" + Shown(e.name) + "\"";
                Between();
            }
            end_ = w.EndPosition();
            return true;
        } catch (const WalkError& err) {
            noHeader_ = err.Fault() == WalkFault::kNoHeader;
            Add(err.Fault() == WalkFault::kDamaged ? CheckFault::kDamaged : CheckFault::kCutShort, err.what() + in,
                err.Where());
            return false;
        }
    }

    // The walk ended because the ArchiveHeader could not be read.
    bool NoHeader() const { return noHeader_; }

    int64_t End() const { return end_; }

    // The header and the file list against the entries.
    void CheckAgreement() {
        bool sizesKnown = listSize_ >= 0;
        int64_t decoded = haveList_ ? listSize_ : 0;
        for (const EntryInfo& f : files_) {
            if (f.size < 0) sizesKnown = false;
            decoded += f.size;
        }
        report.files = static_cast<int64_t>(files_.size());
        report.bytes = sizesKnown ? decoded : -1;
        if (sizesKnown && header_.totalBytes != decoded)
            Add(CheckFault::kMismatch, platform::Format("TotalBytes is %d, the entries decode to %lld bytes",
                                                        header_.totalBytes, static_cast<long long>(decoded)));
        if (header_.fileCount != report.files)
            Add(CheckFault::kMismatch, platform::Format("FileCount is %d, the archive holds %lld files",
                                                        header_.fileCount, static_cast<long long>(report.files)));
        if (haveList_) CheckFileList();
    }

private:
    // Where the installer would write the file: a clean name that fits the
    // Windows path limit inside the folder.
    void CheckPlacement(const std::string& stored) {
        std::string dir = installDir_, target = stored;
        bool write = false;
        InstallerPlaceFile(dir, target, write);
        const std::string leaf = platform::ExtractFileName(stored);
        if (!write)
            Add(CheckFault::kUnsafeName, "the file name \"" + Shown(leaf) + "\" " + UnsafeRelativeNameReason(leaf), "",
                target);
        else if (target.size() > static_cast<size_t>(kWindowsMaxPath))
            Add(CheckFault::kNameTooLong,
                platform::Format("the path of \"%s\" in that folder is %llu characters long; Windows allows %d",
                                 Shown(leaf).c_str(), static_cast<unsigned long long>(target.size()), kWindowsMaxPath),
                "", target);
    }

    // One line per file entry, in order: name, TAB, stamp (signed or
    // unsigned), "=", decoded size (compared when known), CR LF.
    void CheckFileList() {
        size_t at = 0, line = 0;
        while (at < list_.size()) {
            size_t end = list_.find("\r\n", at);
            if (end == std::string::npos) {
                Add(CheckFault::kMismatch, platform::Format("FILE:LIST: line %llu does not end with CR LF",
                                                            static_cast<unsigned long long>(line + 1)));
                end = list_.size();
            }
            const std::string l = list_.substr(at, end - at);
            at = end + 2;
            ++line;
            const size_t tab = l.rfind('\t'), eq = l.rfind('=');
            if (tab == std::string::npos || eq == std::string::npos || eq < tab) {
                Add(CheckFault::kMismatch, platform::Format("FILE:LIST: line %llu is not NAME<TAB>STAMP=SIZE",
                                                            static_cast<unsigned long long>(line)));
                continue;
            }
            if (line > files_.size()) continue;  // counted below
            const EntryInfo& f = files_[line - 1];
            const std::string name = l.substr(0, tab), stamp = l.substr(tab + 1, eq - tab - 1),
                              size = l.substr(eq + 1);
            const bool stampOk =
                stamp == std::to_string(static_cast<uint32_t>(f.stamp)) || stamp == std::to_string(f.stamp);
            const bool sizeOk = f.size < 0 || size == std::to_string(f.size);
            if (name != f.name || !stampOk || !sizeOk)
                Add(CheckFault::kMismatch,
                    platform::Format("FILE:LIST: line %llu reads \"%s\" %s=%s, the entry is \"%s\" %u=%lld",
                                     static_cast<unsigned long long>(line), Shown(name).c_str(), stamp.c_str(),
                                     size.c_str(), Shown(f.name).c_str(), static_cast<unsigned>(f.stamp),
                                     static_cast<long long>(f.size)));
        }
        if (line != files_.size())
            Add(CheckFault::kMismatch, platform::Format("FILE:LIST: lists %llu files, the archive holds %llu",
                                                        static_cast<unsigned long long>(line),
                                                        static_cast<unsigned long long>(files_.size())));
    }

    const CheckOptions& options_;
    std::chrono::steady_clock::time_point lastBetween_{};
    std::string installDir_;
    HeaderRecord header_;
    std::vector<EntryInfo> files_;
    std::string list_;
    bool haveList_ = false;
    int64_t listSize_ = 0;
    int64_t end_ = -1;
    bool noHeader_ = false;
};

// Zero bytes that may lie between an installer's archive (with its record)
// and its trailer: the packer pads the trailer's end to 8 bytes, and an
// installer that was padded again by hand before signing may have up to 7
// more. They carry nothing, so they are allowed; anything else there is
// not part of an installer.
constexpr int64_t kMaxTrailerPadding = 2 * kSignAlignment - 1;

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

// An installer's integrity record: right before the trailer and its
// padding, counting the bytes from the archive's start. -1 when there is
// none.
int64_t FindInstallerRecord(platform::TStream& s, int64_t archiveStart, int64_t trailerAt, IntegrityRecord& record) {
    for (int64_t pad = 0; pad <= kMaxTrailerPadding; ++pad) {
        const int64_t at = trailerAt - pad - kIntegrityRecordSize;
        if (at < archiveStart) break;
        if (!AllZero(s, trailerAt - pad, trailerAt)) break;
        if (ReadIntegrityRecordAt(s, at, record) && record.length == static_cast<uint64_t>(at - archiveStart))
            return at;
    }
    return -1;
}

// Walks a single stream from its position with large reads.
bool WalkStream(Checker& c, platform::TStream& s, bool decode) {
    platform::TReadAheadStream ahead(s, kWalkChunk);
    ArchiveWalker w(ahead, std::string());
    return c.Walk(w, decode);
}

// The record at the end of the last of several volumes: it counts every
// byte of the earlier volumes and of the last one up to its end marker.
void CheckVolumesRecord(Checker& c, const std::vector<std::string>& volumes, int64_t end) {
    platform::TFileStream last(volumes.back(), platform::fmOpenRead | platform::fmShareDenyNone);
    const int64_t lastSize = last.Size();
    if (lastSize == end) return;
    IntegrityRecord record;
    if (lastSize != end + kIntegrityRecordSize || !ReadIntegrityRecordAt(last, end, record)) {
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
    StreamCrc32(last, 0, end, crc);
    if (record.length != static_cast<uint64_t>(total))
        c.Add(CheckFault::kDamaged,
              platform::Format("the checksum counts %u bytes, the volumes hold %lld", record.length,
                               static_cast<long long>(total)),
              Where(volumes.back(), end));
    else if (crc != record.crc)
        c.Add(CheckFault::kDamaged, kChecksumMismatch, Where(volumes.back(), end));
}

// A single-volume archive in [0, size) of s: its record, when it has one,
// is its last 16 bytes and is checked first.
CheckReport CheckSingle(platform::TStream& s, const CheckOptions& options, const std::string& name,
                        ArchiveWalker* volumes) {
    Checker c(options);
    const int64_t size = s.Size();
    IntegrityRecord record;
    const bool haveRecord = size >= kIntegrityRecordSize &&
                            ReadIntegrityRecordAt(s, size - kIntegrityRecordSize, record) &&
                            record.length == static_cast<uint64_t>(size - kIntegrityRecordSize);
    if (haveRecord && !c.SumMatches(s, 0, record, Where(name, size - kIntegrityRecordSize))) return c.report;
    const bool decode = options.decodeAll || !haveRecord;
    s.SetPosition(0);
    if (!(volumes ? c.Walk(*volumes, decode) : WalkStream(c, s, decode))) return c.report;
    if (volumes && volumes->VolumeFileNames().size() > 1) {
        CheckVolumesRecord(c, volumes->VolumeFileNames(), c.End());
    } else {
        const int64_t expected = haveRecord ? size - kIntegrityRecordSize : size;
        if (c.End() != expected)
            c.Add(CheckFault::kExtraBytes,
                  platform::Format("%lld bytes follow the archive's end", static_cast<long long>(expected - c.End())),
                  Where(name, c.End()));
    }
    c.CheckAgreement();
    return c.report;
}

}  // namespace

CheckReport CheckInstaller(platform::TStream& exe, const CheckOptions& options) {
    Checker c(options);
    const SfxTrailer t = ReadSfxTrailer(exe);
    const int64_t trailerAt = t.at;
    const int32_t offset = t.offset;
    if (trailerAt < 0) {
        c.Add(CheckFault::kNoArchive, std::string(kNoArchive) + ": the file is too short to hold a trailer",
              "installer");
        return c.report;
    }
    const std::string trailer = Where("trailer", trailerAt);
    if (!t.Inside()) {
        c.Add(CheckFault::kNoArchive,
              platform::Format("%s: the trailer names offset %d, outside the file", kNoArchive, offset), trailer);
        return c.report;
    }
    IntegrityRecord record;
    const int64_t recordAt = FindInstallerRecord(exe, offset, trailerAt, record);
    if (recordAt >= 0 && !c.SumMatches(exe, offset, record, Where("installer", recordAt))) return c.report;

    exe.SetPosition(offset);
    if (!WalkStream(c, exe, options.decodeAll || recordAt < 0)) {
        // A trailer that leads to no header leads to no archive at all.
        if (c.NoHeader())
            c.report.problems.back() = {CheckFault::kNoArchive,
                                        platform::Format("%s: the trailer's offset %d leads to no archive header",
                                                         kNoArchive, offset),
                                        trailer, std::string()};
        return c.report;
    }
    // The archive ends where its record begins, or where the padding and
    // the trailer do.
    const int64_t end = c.End();
    const bool endsRight = recordAt >= 0 ? end == recordAt
                                         : end <= trailerAt && trailerAt - end <= kMaxTrailerPadding &&
                                               AllZero(exe, end, trailerAt);
    if (!endsRight)
        c.Add(CheckFault::kNoArchive,
              platform::Format("%s: the archive ends at offset %lld, not where its trailer begins (%lld)", kNoArchive,
                               static_cast<long long>(end), static_cast<long long>(trailerAt)),
              trailer);
    c.CheckAgreement();
    return c.report;
}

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
    return CheckSingle(first, options, fileName, walker.get());
}

CheckReport CheckArchiveStream(platform::TStream& s, const CheckOptions& options) {
    return CheckSingle(s, options, "archive", nullptr);
}

}  // namespace archive
