// The one reader of the record grammar drawn in format.h: what a NameLength
// and the first bytes of a name make of a record, what a BlockLength
// allows, and RecordReader, which reads the records one by one from a
// stream. The restore engine (backup_restore.cpp) and ArchiveWalker
// (walker.h: list, test and the installer's check) read through
// RecordReader; the decode-ahead's look-ahead, which follows the same
// records over bytes still in its window, judges them with KindOfName and
// BlockSize.
//
// Rules every reader shares:
//   - a negative NameLength is no entry: the next NameLength follows;
//   - a NameLength of 0 ends the archive;
//   - a name that begins with the continuation marker's prefix is the
//     marker, whatever its length (its first 12 characters count);
//   - a BlockLength whose magnitude exceeds kMaxBlock is outside the
//     format, refused before any of its bytes are read.
// Where the readers differ on purpose, RecordOptions names the difference.
#pragma once

#include <cstdint>
#include <string>

#include "format.h"
#include "platform/sysutils.h"

namespace platform {
class TStream;
}

namespace archive {

// What the record at a NameLength is.
enum class NameKind {
    kEnd,           // NameLength 0: the archive's end marker
    kNone,          // a negative NameLength: no entry, the next one follows
    kContinuation,  // the continuation marker: the rest is in volume nnn
    kFileList,      // "FILE:LIST"
    kFile,          // a file entry
    kLongName,      // a file entry whose name is longer than kMaxNameLength
};

// The kind of the record with this NameLength whose name begins with
// head[0, headSize) (at least min(nameLength, kNextDiskNameLength) bytes
// of it, or all of it, for a kind to be told apart).
NameKind KindOfName(int32_t nameLength, const uint8_t* head, int32_t headSize);

// The number of bytes of a block with this BlockLength (its magnitude), or
// -1 when it exceeds kMaxBlock. 0 ends the list.
int32_t BlockSize(int32_t blockLength);

// The continuation marker's three volume digits ("002"), as they stand:
// "" when the name is shorter, unchecked otherwise.
std::string ContinuationDigits(const std::string& markerName);

// The continuation marker for volume n (1..999): the writer's.
std::string ContinuationName(int n);

// Where readers of the same records differ on purpose.
struct RecordOptions {
    // Bytes kept of a name longer than kMaxNameLength; the rest is passed
    // over unread. No file can be restored under such a name, so the
    // restore keeps only what tells a continuation marker apart
    // (kNextDiskNameLength); a walker keeps enough to show that the name is
    // too long (kMaxNameLength + 1).
    int32_t longNameKept = kNextDiskNameLength;
    // A continuation marker is taken only right after an entry's block
    // list, where the writer puts one; anywhere else (as the first record)
    // it is a RecordError. The walker checks what the writer makes; the
    // restore follows a marker wherever a name may stand, as the format's
    // readers always have.
    bool continuationOnlyAfterList = false;
    // The title is kept (at most kMaxNameLength bytes of it) instead of
    // passed over unallocated: a walker shows it, the restore has no use
    // for it.
    bool keepTitle = false;
};

// A record that breaks a rule of RecordOptions.
class RecordError : public platform::Exception {
public:
    RecordError(std::string message, int64_t offset) : platform::Exception(std::move(message)), offset_(offset) {}
    int64_t Offset() const { return offset_; }

private:
    int64_t offset_;
};

struct NameRecord {
    NameKind kind = NameKind::kEnd;
    int32_t length = 0;  // NameLength as stored (the last, after negative ones)
    std::string name;    // whole, or what RecordOptions::longNameKept keeps
    int64_t offset = 0;  // of its NameLength
};

struct HeaderFields {
    std::string title;  // with RecordOptions::keepTitle
    int32_t totalBytes = 0;
    int32_t fileCount = 0;
};

// Reads records from a stream, one call per field, in the order of
// format.h. Every length is checked against what the stream still holds
// before anything is allocated or read; data cut short raises the stream's
// read error (platform::EStreamError). The stream stays the caller's.
class RecordReader {
public:
    RecordReader(platform::TStream& s, const RecordOptions& options) : s_(&s), options_(options) {}

    // The stream to go on with (a continuation volume, positioned at its
    // Signature); what was read before stays read.
    void SetStream(platform::TStream& s) { s_ = &s; }
    platform::TStream& Stream() { return *s_; }

    // The ArchiveHeader. Raises the read error for an impossible
    // TitleLength.
    HeaderFields ReadHeader();
    // The next NameLength (negative ones passed over) and its name. Raises
    // the read error for a name beyond the end, and RecordError for a
    // continuation marker where RecordOptions does not take one.
    NameRecord ReadName();
    // An entry's Stamp.
    int32_t ReadStamp();
    // A block list's Signature: false when it is not kSignature.
    bool ReadSignature();
    // The next BlockLength, 0 at the end of a list; a block's bytes are
    // then read or passed over by the caller. size gets BlockSize(length),
    // -1 for a length outside the format, of which nothing more is read.
    int32_t ReadBlockLength(int32_t& size);

    // Where the field that ReadName was reading began: after a read error,
    // the NameLength or the name that was cut short.
    int64_t FieldOffset() const { return field_; }

private:
    platform::TStream* s_;
    int64_t field_ = 0;
    RecordOptions options_;
    bool afterList_ = false;  // the last record read ended a block list
};

}  // namespace archive
