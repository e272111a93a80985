// The checker the whole-archive checks share (check.cpp: an archive in a
// file that holds more, check_files.cpp: standalone files and their
// volumes): its limits, the walk over every record and the agreement of the
// header and the file list with the entries. For the checks' own files
// only; callers use check.h. Kept apart so that a program that checks only
// installers (the stub) links none of the standalone-file checks.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "codepage_record.h"
#include "format.h"
#include "integrity.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "walker.h"

namespace archive {
namespace checker {

// The file list is held whole to be compared with the entries; a sound
// archive of a million files needs a fraction of this.
inline constexpr size_t kMaxFileListText = size_t{64} << 20;
// A hostile archive may hold a bad name in every entry; the first ones are
// enough to tell.
inline constexpr size_t kMaxProblems = 50;
// Records are small and blocks are passed over: large reads keep the walk
// to one system call per chunk.
inline constexpr int32_t kWalkChunk = 256 * 1024;
// How long the check may keep a window's messages waiting.
inline constexpr std::chrono::milliseconds kBetweenInterval{20};

inline std::string Where(const std::string& volume, int64_t at) { return CheckWhere(volume, at); }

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

    // Where the archive's own bytes end, for a walk that stopped at end
    // (just past the end marker) in s: past the code-page record when a
    // whole one lies between end and the integrity record at recordAt (-1:
    // none), which the report then tells; else end, and whatever lies
    // there is the caller's to judge. Raises the stream's read errors.
    int64_t OwnEnd(platform::TStream& s, int64_t end, int64_t recordAt) {
        if (recordAt < 0) return end;
        const std::optional<uint32_t> codePage = ReadCodePageRecordAt(s, end, end, recordAt);
        if (!codePage) return end;
        report.codePage = codePage;
        return recordAt;
    }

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

// Walks a single stream from its position with large reads. Returns false
// when a fault ended the walk.
bool WalkStream(Checker& c, platform::TStream& s, bool decode);

}  // namespace checker
}  // namespace archive
