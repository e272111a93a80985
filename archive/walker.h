// A record reader for archives (format.h): walks the ArchiveHeader, every
// EntryHeader and every BlockList, decoding each block to check it, and
// follows continuation volumes. The packer's "list" and the tests read
// archives with it; the installer restores with TBackupFile instead.
//
// It reads the records through records.h, as the restore does, but is
// stricter (RecordOptions and the rules here): a continuation marker must
// follow an entry's list and lead to a new volume, a block length beyond
// 16,384 is a fault of the archive, and the first fault ends the walk. A compressed
// block must be good as the restore judges it (InflateResult::Failed).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "format.h"
#include "platform/sysutils.h"

namespace platform {
class TStream;
class TFileStream;
}  // namespace platform

namespace archive {

// What kind of fault ended a walk.
enum class WalkFault {
    kNoHeader,  // the ArchiveHeader cannot be read ("Cannot read archive")
    kCutShort,  // the data ends inside a record or a block, or a volume is missing
    kDamaged,   // a record or a block is not what the format allows
};

// A broken archive. message() is the reader's own text where it has one
// ("Cannot read archive", "Invalid archive type", "Stream read error",
// "Compression error"); Where() tells the volume and offset.
class WalkError : public platform::Exception {
public:
    WalkError(std::string message, std::string where, WalkFault fault = WalkFault::kDamaged)
        : platform::Exception(std::move(message)), where_(std::move(where)), fault_(fault) {}
    const std::string& Where() const { return where_; }
    WalkFault Fault() const { return fault_; }

private:
    std::string where_;
    WalkFault fault_;
};

struct HeaderRecord {
    std::string title;
    int32_t totalBytes = 0;
    int32_t fileCount = 0;
};

struct EntryRecord {
    std::string name;
    int32_t stamp = 0;
    int volume = 1;      // the volume holding the entry's header
    int64_t offset = 0;  // of its NameLength in that volume
};

// What one block looked like, for callers that care (tests).
struct BlockRecord {
    int32_t length = 0;  // BlockLength as stored: > 0 zlib, < 0 stored
    int32_t decodedSize = 0;
    int volume = 1;
};

using DataSink = std::function<void(const uint8_t* data, size_t size)>;
using BlockSink = std::function<void(const BlockRecord& block)>;

class ArchiveWalker {
public:
    // Walks source from its current position. The stream stays the
    // caller's. volumeName is the file name that holds source, from which
    // continuation volumes are named; with "" a continuation marker is a
    // WalkError (a self-extracting file has a single volume).
    ArchiveWalker(platform::TStream& source, std::string volumeName);
    ~ArchiveWalker();
    ArchiveWalker(const ArchiveWalker&) = delete;
    ArchiveWalker& operator=(const ArchiveWalker&) = delete;

    // Opens a standalone archive file (its first volume) to walk from
    // offset 0. Raises platform::EStreamError when it cannot be opened.
    static std::unique_ptr<ArchiveWalker> OpenFile(const std::string& fileName);

    // Reads the ArchiveHeader. Raises WalkError("Cannot read archive") when
    // it is cut short or its TitleLength is impossible.
    HeaderRecord ReadHeader();

    // Moves to the next entry (passing over the current entry's blocks when
    // ReadBlocks was not called, and over negative NameLengths). Returns
    // false at the archive's end marker. Raises WalkError for data cut
    // short ("Stream read error"), a continuation marker that follows no
    // entry, and the errors of ReadBlocks for blocks passed over.
    bool NextEntry(EntryRecord& entry);

    // Reads and decodes the current entry's Signature and BlockList and
    // the lists that continue it in later volumes. Decoded bytes go to
    // onData and each block's shape to onBlock (either may be empty).
    // Returns the entry's decoded size. Raises WalkError: "Invalid archive
    // type" (bad Signature), "Stream read error" (data cut short), "Block
    // length N is outside the format" (|N| > 16,384), "Compression error"
    // (corrupt zlib stream, failed check, or more than 16,384 decoded
    // bytes), a missing or malformed continuation volume, a volume loop.
    int64_t ReadBlocks(const DataSink& onData = nullptr, const BlockSink& onBlock = nullptr);

    // Like ReadBlocks, but nothing is read or decoded: each block's length
    // is checked against what its volume still holds and the block passed
    // over. Returns the entry's decoded size when it has no compressed
    // block, else -1 (onBlock sees decodedSize -1 for those). Raises
    // WalkError as ReadBlocks, but for "Compression error".
    int64_t PassBlocks(const BlockSink& onBlock = nullptr);

    // The number of the volume being read (1 for the first) and its name.
    int Volume() const;
    const std::string& VolumeFileName() const;
    // Every volume read so far, the first one first ("" for a stream
    // walked without a name).
    const std::vector<std::string>& VolumeFileNames() const;
    // Once NextEntry has returned false: the position right after the end
    // marker, in the last volume. -1 before.
    int64_t EndPosition() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace archive
