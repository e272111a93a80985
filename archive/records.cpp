/*
 * Implements the record rules and RecordReader's field reads. Between calls the reader keeps
 * afterList_: ReadBlockLength sets it only on a zero BlockLength, and ReadHeader, ReadName and
 * ReadSignature clear it. This lets ReadName tell whether a marker directly follows a block list.
 * field_ tracks where the name being read began, for error reports.
 */
#include "records.h"

#include <algorithm>
#include <cstring>

#include "platform/streams.h"

namespace archive {

namespace {

// The continuation marker's name: this prefix and three digits.
constexpr char kNextDiskPrefix[] = "NEXT:DISK";
constexpr int32_t kNextDiskPrefixLength = 9;
static_assert(sizeof kNextDiskPrefix - 1 == kNextDiskPrefixLength, "the prefix and its length agree");
static_assert(kNextDiskPrefixLength + 3 == kNextDiskNameLength, "three digits follow the prefix");

}  // namespace

// The marker prefix is tested before the long-name limit, so an over-long marker name is still a
// marker. The file list must also match in length, so a longer name that starts with it is a plain
// file.
NameKind KindOfName(int32_t nameLength, const uint8_t* head, int32_t headSize) {
    if (nameLength == 0) return NameKind::kEnd;
    if (nameLength < 0) return NameKind::kNone;
    if (nameLength >= kNextDiskPrefixLength && headSize >= kNextDiskPrefixLength &&
        std::memcmp(head, kNextDiskPrefix, kNextDiskPrefixLength) == 0)
        return NameKind::kContinuation;
    if (nameLength > kMaxNameLength) return NameKind::kLongName;
    const int32_t listLength = static_cast<int32_t>(std::strlen(kFileListName));
    if (nameLength == listLength && headSize >= listLength && std::memcmp(head, kFileListName, listLength) == 0)
        return NameKind::kFileList;
    return NameKind::kFile;
}

int32_t BlockSize(int32_t blockLength) {
    // 64 bits: the magnitude of -2^31 does not fit 32.
    const int64_t size = blockLength < 0 ? -int64_t{blockLength} : blockLength;
    return size > kMaxBlock ? -1 : static_cast<int32_t>(size);
}

// Example: "NEXT:DISK002" gives "002". A 10-byte name gives a single character, which callers must
// reject by its size.
std::string ContinuationDigits(const std::string& markerName) {
    if (markerName.size() < static_cast<size_t>(kNextDiskPrefixLength)) return std::string();
    return markerName.substr(kNextDiskPrefixLength, 3);
}

std::string ContinuationName(int n) { return platform::Format("%s%03d", kNextDiskPrefix, n); }

HeaderFields RecordReader::ReadHeader() {
    HeaderFields h;
    const int32_t titleLength = ReadInt32(*s_);
    // Without keepTitle, TitleLength is checked against the bytes still left before seeking. An
    // impossible value raises the read error rather than moving past the end.
    if (options_.keepTitle) {
        h.title = ReadTextCapped(*s_, titleLength, kMaxNameLength);
    } else {
        // Passed over, never allocated.
        if (titleLength < 0 || titleLength > Remaining(*s_)) throw platform::EStreamError(platform::kStreamReadError);
        s_->Seek(titleLength, platform::SeekOrigin::Current);
    }
    h.totalBytes = ReadInt32(*s_);
    h.fileCount = ReadInt32(*s_);
    afterList_ = false;
    return h;
}

NameRecord RecordReader::ReadName() {
    NameRecord r;
    // Negative NameLengths are skipped, so offset and field_ end at the last, non-negative one.
    do {
        r.offset = field_ = s_->Position();
        r.length = ReadInt32(*s_);
    } while (r.length < 0);
    field_ = s_->Position();
    if (r.length > kMaxNameLength) {
        // At least kNextDiskNameLength bytes are kept, so a long marker keeps its prefix and its
        // three digits.
        r.name = ReadTextCapped(*s_, r.length, std::max(options_.longNameKept, kNextDiskNameLength));
    } else if (r.length > 0) {
        r.name = ReadText(*s_, r.length);
    }
    r.kind = KindOfName(r.length, reinterpret_cast<const uint8_t*>(r.name.data()), static_cast<int32_t>(r.name.size()));
    // afterList_ is read before it is cleared below, so only a name right after a zero BlockLength
    // may be a marker.
    if (r.kind == NameKind::kContinuation && options_.continuationOnlyAfterList && !afterList_)
        throw RecordError("A continuation marker follows no entry", r.offset);
    afterList_ = false;
    return r;
}

int32_t RecordReader::ReadStamp() { return ReadInt32(*s_); }

bool RecordReader::ReadSignature() {
    uint8_t signature[kSignatureSize];
    s_->ReadBuffer(signature, kSignatureSize);
    afterList_ = false;
    return std::memcmp(signature, kSignature, kSignatureSize) == 0;
}

int32_t RecordReader::ReadBlockLength(int32_t& size) {
    const int32_t length = ReadInt32(*s_);
    size = BlockSize(length);
    // A length outside the format is still returned, so the caller must check size for -1 before
    // reading any bytes.
    afterList_ = length == 0;
    return length;
}

}  // namespace archive
