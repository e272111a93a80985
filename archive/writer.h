// The streaming archive writer: the one place that produces archive bytes
// (format.h draws the layout). The packer writes its archives with it, and
// the tests' archive builder (tests/support/) builds whole archives with it.
//
// Memory stays flat: the writer holds a fixed number of 16,384-byte chunks
// and zlib output buffers (one without threads, four per compressing
// thread with them), whatever the size of the data that flows through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codepage_record.h"
#include "format.h"
#include "integrity.h"
#include "platform/sysutils.h"

namespace platform {
class TStream;
}

namespace archive {

// Raised for a misuse of the writer (records out of order), for a volume
// size too small to hold a record, and for running out of volume numbers.
// Write failures of the output stream leave as the stream's own errors.
class WriterError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

struct WriterOptions {
    // zlib level of compressed blocks, 0..9 (6 writes the header 78 9C).
    int level = 6;
    // Every block stored, none compressed.
    bool store = false;
    // Largest size of one volume in bytes; 0 for a single volume of any
    // size. A split archive needs nextVolume.
    int64_t volumeSize = 0;
    // Called with 2, 3, ... 999 when the current volume is full: returns the
    // stream of that volume, owned by the caller and kept alive until the
    // writer is done. The writer never closes a stream.
    std::function<platform::TStream&(int number)> nextVolume;
    // The integrity record (format.h) after the end marker.
    bool integrityRecord = true;
    // The code page the names and texts were written in, recorded before
    // the integrity record (codepage_record.h); 0 records none. Needs the
    // integrity record, which vouches for it.
    uint32_t codePage = 0;
    // Threads that compress blocks; 0: one per processor. The archive's
    // bytes are the same for every number.
    int threads = 0;
};

// What must stay free in a volume behind every block: the end of its list,
// then either a continuation marker or the archive's end marker and the
// records that follow it, so the volume can always be closed properly.
constexpr int64_t kVolumeCloseReserve =
    kIntSize + std::max<int64_t>(kIntSize + kNextDiskNameLength,
                                 kIntSize + kCodePageRecordSize + kIntegrityRecordSize);

// The smallest volume size the writer accepts: a continuation volume must
// hold its Signature, one block of the largest size and the reserve.
constexpr int64_t kMinVolumeSize = kSignatureSize + kIntSize + kMaxBlock + kVolumeCloseReserve;

// Writes one archive record by record, in this order:
//   WriteHeader, then for every entry BeginEntry, WriteData..., EndEntry,
//   then EndArchive.
// Data is cut into consecutive 16,384-byte chunks, the last holding the
// rest; each chunk becomes one block: one complete zlib stream at the
// options' level, or a stored block when the options say so or when the
// zlib stream would be larger than 16,384 bytes. An entry with no data has
// no blocks.
//
// Volumes: when the next record would not leave room in the current volume
// for the end of the block list and a continuation marker, the entry's
// list is ended, "NEXT:DISKnnn" is written and the next volume starts with
// a Signature and the rest of the list. A block is never split. When an
// entry header itself does not fit, the volume is closed right after the
// previous entry (whose continuation list in the next volume is empty).
class ArchiveWriter {
public:
    // out receives the first (or only) volume from its current position;
    // it stays the caller's. Raises WriterError for a volume size below
    // kMinVolumeSize, a split archive without nextVolume, or a code page
    // to record without the integrity record.
    explicit ArchiveWriter(platform::TStream& out, WriterOptions options = {});
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The ArchiveHeader. Raises WriterError when called twice or late, or
    // when the header does not fit in the first volume.
    void WriteHeader(const std::string& title, int32_t totalBytes, int32_t fileCount);
    // An EntryHeader (NameLength, name, Stamp, Signature). Raises
    // WriterError for an empty name, an entry still open, a missing header,
    // or a header that cannot fit in a volume of the chosen size (with
    // threads, that one may come from a later call, EndArchive at the
    // latest, as the header is written only after the blocks before it).
    void BeginEntry(const std::string& name, int32_t stamp);
    // Appends data to the open entry; full chunks are written at once.
    // Raises WriterError when no entry is open.
    void WriteData(const void* data, size_t size);
    // Writes the last partial chunk and the end of the block list. Raises
    // WriterError when no entry is open.
    void EndEntry();
    // The end marker of the archive, then (unless the options say not) the
    // code-page record and the integrity record over every byte written
    // before it. Raises WriterError while an entry is open or before the
    // header, or when the archive is too large for the record to count.
    void EndArchive();

    // Bytes written to all volumes so far (with threads, records may still
    // wait for their blocks until EndArchive).
    int64_t BytesWritten() const;
    // Number of the volume being written (1 for the first).
    int Volume() const;
    // Blocks written so far, by kind (for tests and the packer's summary).
    int64_t StoredBlocks() const;
    int64_t CompressedBlocks() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The "FILE:LIST" entry of an archive, built from its files in their
// order: the text, the decoded bytes the header counts, and the entry's
// stamp (the latest of the files', kDefaultStamp when there are none).
class FileListBuilder {
public:
    void Add(const std::string& name, int32_t stamp, int64_t size) {
        text_ += FileListLine(name, stamp, size);
        dataBytes_ += size;
        stamp_ = files_++ == 0 ? stamp : LaterStamp(stamp_, stamp);
    }
    const std::string& Text() const { return text_; }
    // The files' decoded bytes, without the list's own.
    int64_t DataBytes() const { return dataBytes_; }
    // TotalBytes of an archive that holds the list.
    int64_t TotalBytes() const { return dataBytes_ + static_cast<int64_t>(text_.size()); }
    int32_t Stamp() const { return stamp_; }

private:
    std::string text_;
    int64_t dataBytes_ = 0;
    int64_t files_ = 0;
    int32_t stamp_ = kDefaultStamp;
};

}  // namespace archive
