#include "check.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "format.h"
#include "integrity.h"
#include "platform/fileutils.h"
#include "platform/readahead.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "walker.h"

namespace archive {

const char kChecksumMismatch[] = "the archive's checksum does not match: some of its bytes have changed";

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

std::string Where(const std::string& volume, int64_t at) { return CheckWhere(volume, at); }

struct EntryInfo {
    std::string name;
    int32_t stamp = 0;
    int64_t size = 0;  // -1 when its blocks were passed over undecoded
};

class Checker {
public:
    explicit Checker(const CheckOptions& options) : options_(options) {}

    CheckReport report;

    void Add(CheckFault fault, std::string what, std::string where = {}, std::string name = {}) {
        Add({fault, std::move(what), std::move(where), std::move(name)});
    }
    void Add(CheckProblem p) {
        if (report.problems.size() < kMaxProblems) report.problems.push_back(std::move(p));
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
        if (!StreamCrc32(s, from, record.length, crc, [this] { Between(); })) return SumFails(false, where);
        return crc == record.crc || SumFails(true, where);
    }

    // A sum that fails decides over whatever else was found (a sum taken
    // during the walk is known only after it): a download damaged in
    // transit is reported as damaged, not as the first record that its
    // damage happens to break.
    bool SumFails(bool mismatch, const std::string& where) {
        report = CheckReport{};
        report.hasRecord = true;
        if (mismatch)
            Add(CheckFault::kDamaged, kChecksumMismatch, where);
        else
            Add(CheckFault::kCutShort, "the data ends before the length its checksum counts", where);
        return false;
    }

    // A walk whose blocks the sum is yet to vouch for tells of its files
    // only once it has (TellFiles): a tool that lists them as they come
    // would list the files of a damaged archive.
    void HoldFiles() { holdFiles_ = true; }
    void TellFiles() {
        holdFiles_ = false;
        if (options_.onFile)
            for (const EntryInfo& f : files_) options_.onFile(f.name, f.stamp, f.size);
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
                    if (options_.judgeName)
                        if (std::optional<CheckProblem> p = options_.judgeName(e.name)) Add(*p);
                    if (options_.onFile && !holdFiles_) options_.onFile(e.name, e.stamp, size);
                }
                in = " after entry \"" + Shown(e.name) + "\"";
                Between();
            }
            end_ = w.EndPosition();
            return true;
        } catch (const WalkError& err) {
            report.noHeader = err.Fault() == WalkFault::kNoHeader;
            Add(err.Fault() == WalkFault::kDamaged ? CheckFault::kDamaged : CheckFault::kCutShort, err.what() + in,
                err.Where());
            return false;
        }
    }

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
        for (const EntryInfo& f : files_) report.fileSizes.push_back(f.size);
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
            // Passed over undecoded: the list, which the matching sum
            // vouches for, tells the size.
            if (f.size < 0) report.fileSizes[line - 1] = ParseSize(size);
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

    // A decimal size as the file list writes it; -1 for anything else.
    static int64_t ParseSize(const std::string& text) {
        if (text.empty() || text.size() > 12) return -1;
        int64_t v = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    }

    const CheckOptions& options_;
    std::chrono::steady_clock::time_point lastBetween_{};
    HeaderRecord header_;
    std::vector<EntryInfo> files_;
    std::string list_;
    bool haveList_ = false;
    bool holdFiles_ = false;
    int64_t listSize_ = 0;
    int64_t end_ = -1;
};

// Walks a single stream from its position with large reads.
bool WalkStream(Checker& c, platform::TStream& s, bool decode) {
    platform::TReadAheadStream ahead(s, kWalkChunk);
    ArchiveWalker w(ahead, std::string());
    return c.Walk(w, decode);
}

// Sums [from, to) of the stream under a walk's window from the window's
// own bytes, as the window lets them go. The walk's chunks are far larger
// than a block, so even the blocks it passes over come through the window,
// and the sum costs no read of its own. Bytes that go by outside the window
// (a read larger than a chunk, a move beyond its reach) break the run: the
// sum is then read again whole, which costs time, never a verdict.
class WindowSum : public platform::TWindowObserver {
public:
    WindowSum(platform::TReadAheadStream& window, int64_t from, int64_t to)
        : window_(window), from_(from), summed_(from), to_(to) {}

    void Recycling(int64_t end) override { Take(end); }
    void Dropping() override { Take(window_.WindowEnd()); }
    void Moved(bool) override {}

    // The sum once the walk is over, however far it got: the window's
    // bytes, then the source's beyond them (a walk that stopped early).
    // Detaches the window. False when the source ends first.
    bool Finish(platform::TStream& source, uint32_t& crc, const std::function<void()>& between) {
        Take(window_.WindowEnd());
        window_.SetObserver(nullptr);
        window_.Detach();
        if (broken_) {
            crc_ = 0;
            summed_ = from_;
        }
        crc = crc_;
        return StreamCrc32(source, summed_, to_ - summed_, crc, between);
    }

private:
    void Take(int64_t end) {
        end = std::min(end, to_);
        if (broken_ || end <= summed_) return;
        if (window_.WindowStart() > summed_) {
            broken_ = true;
            return;
        }
        while (summed_ < end) {
            int32_t run;
            const uint8_t* p = window_.Where(summed_, run);
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(run, end - summed_));
            crc_ = Crc32(crc_, p, static_cast<size_t>(n));
            summed_ += n;
        }
    }

    platform::TReadAheadStream& window_;
    const int64_t from_;
    int64_t summed_;  // every byte before it is in crc_
    const int64_t to_;
    uint32_t crc_ = 0;
    bool broken_ = false;
};

// Walks s from span.start and sums the span's archive on the way. The
// sum's verdict comes first: false when it fails, the report then saying
// only that. walked: the walk reached the end marker.
bool WalkSummed(Checker& c, platform::TStream& s, const ArchiveSpan& span, bool decode, bool& walked) {
    platform::TReadAheadStream ahead(s, kWalkChunk);
    WindowSum sum(ahead, span.start, span.recordAt);
    ahead.SetObserver(&sum);
    c.HoldFiles();
    {
        ArchiveWalker w(ahead, std::string());
        walked = c.Walk(w, decode);
    }
    uint32_t crc = 0;
    const bool read = sum.Finish(s, crc, [&c] { c.Between(); });
    if (!read || crc != span.record.crc) return c.SumFails(read, Where(span.where, span.recordAt));
    c.report.hasRecord = true;
    c.TellFiles();
    return true;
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

// The archive that a standalone file and the volumes beside it hold, in
// [0, size) of its first volume s: its record, when it has one, is the last
// 16 bytes of the last volume; when that is the first, it is checked first.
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
        if (c.End() != expected)
            c.Add(CheckFault::kExtraBytes,
                  platform::Format("%lld bytes follow the archive's end", static_cast<long long>(expected - c.End())),
                  Where(name, c.End()));
    }
    c.CheckAgreement();
    return c.report;
}

}  // namespace

CheckReport CheckArchiveAt(platform::TStream& s, const ArchiveSpan& span, const CheckOptions& options) {
    Checker c(options);
    s.SetPosition(span.start);
    bool walked;
    if (span.recordAt < 0)
        walked = WalkStream(c, s, true);
    else if (!WalkSummed(c, s, span, options.decodeAll, walked))
        return c.report;
    if (!walked) return c.report;
    if (span.endRule)
        if (std::optional<CheckProblem> p = span.endRule(c.End())) c.Add(*p);
    c.CheckAgreement();
    return c.report;
}

std::string CheckWhere(const std::string& volume, int64_t at) {
    return platform::Format("%s, offset %lld", volume.c_str(), static_cast<long long>(at));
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
