/*
 * Walks an archive record by record to list or test it, using a RecordReader with the walker's
 * stricter options. Every stream or record error becomes a WalkError naming the volume and offset.
 * Callers call ReadHeader, then NextEntry repeatedly. After each entry they may call ReadBlocks or
 * PassBlocks; otherwise the next NextEntry decodes the blocks itself. A continuation marker after
 * a block list switches to the next volume file.
 */
#include "walker.h"

#include <vector>

#include "blocks.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "records.h"

namespace archive {

namespace {

// Decodes one block with the installer's own decoder and its rule: returns
// the decoded size, or -1 when the block is not good.
int32_t DecodeBlock(const uint8_t* in, int32_t inSize, uint8_t* out) {
    // Impl passes buffers of kMaxBlock bytes each.
    const InflateResult r = InflateBlock(in, inSize, out);
    return r.Failed() ? -1 : r.decoded;
}

// The walker checks what the writer makes (records.h): a continuation
// marker only after an entry's list, a name too long to restore kept far
// enough to show, the title kept.
constexpr RecordOptions kWalkerRecords = {
    .longNameKept = kMaxNameLength + 1, .continuationOnlyAfterList = true, .keepTitle = true};

}  // namespace

struct ArchiveWalker::Impl {
    platform::TStream* source = nullptr;
    std::unique_ptr<platform::TFileStream> owned;  // volumes opened here
    RecordReader records;
    std::string volumeName;
    int volume = 1;
    // Volume numbers entered through markers; a repeated number is refused, so a marker loop
    // cannot run forever.
    std::set<int> visited;
    std::vector<std::string> volumeNames;  // in the order read
    // Stays -1 until the end marker has been read.
    int64_t endPosition = -1;
    bool pending = false;  // header holds a record read ahead
    NameRecord header;
    // NextEntry returned an entry whose block list has not been consumed yet.
    bool blocksUnread = false;
    bool ended = false;
    // Both buffers hold kMaxBlock bytes. Any size that BlockSize accepts fits, so a block needs no
    // other bounds check.
    std::vector<uint8_t> in, out;

    explicit Impl(platform::TStream& s) : source(&s), records(s, kWalkerRecords), in(kMaxBlock), out(kMaxBlock) {}

    // Example: with no volume name this gives "archive, offset 120".
    std::string Where(int64_t offset) const {
        return platform::Format("%s, offset %lld", volumeName.empty() ? "archive" : volumeName.c_str(),
                                static_cast<long long>(offset));
    }

    [[noreturn]] void Fail(const std::string& message, int64_t offset,
                           WalkFault fault = WalkFault::kDamaged) const {
        throw WalkError(message, Where(offset), fault);
    }

    // Runs a read; a stream error becomes a WalkError that says where.
    template <typename F>
    auto Guard(F f) -> decltype(f()) {
        // The position is taken before the read, so the error names the start of the field that
        // was cut short.
        const int64_t at = source->Position();
        try {
            return f();
        } catch (const platform::EStreamError& e) {
            Fail(e.Message(), at, WalkFault::kCutShort);
        }
    }

    int32_t Int() {
        return Guard([&] { return ReadInt32(*source); });
    }

    // A RecordError carries its own offset. A stream error uses FieldOffset, which points at the
    // name or length that was cut, not at the record's start.
    NameRecord ReadRecord() {
        try {
            return records.ReadName();
        } catch (const RecordError& e) {
            Fail(e.what(), e.Offset());
        } catch (const platform::EStreamError& e) {
            Fail(e.Message(), records.FieldOffset(), WalkFault::kCutShort);
        }
    }

    void Signature() {
        const int64_t at = source->Position();
        if (!Guard([&] { return records.ReadSignature(); })) Fail("Invalid archive type", at);
    }

    // An empty volumeName marks a single stream, such as a self-extracting file, that has no
    // sibling volumes.
    void OpenVolume(const NameRecord& marker) {
        // A self-extracting file has a single volume: no marker may lead out
        // of it, where the restore would ask for a disk.
        if (volumeName.empty()) Fail("A continuation marker in a single-volume archive", marker.offset);
        // Example: "NEXT:DISK002" yields "002", so the walker moves on to volume 2. Anything other
        // than three decimal digits is refused before stoi can see it.
        const std::string digits = ContinuationDigits(marker.name);
        if (digits.size() != 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            Fail("Malformed continuation marker \"" + marker.name + "\"", marker.offset);
        const int number = std::stoi(digits);
        if (!visited.insert(number).second)
            Fail("The continuation marker leads back to volume " + digits, marker.offset);
        // The next file's name is derived from the current volume's name and the digits.
        const std::string next = VolumeName(volumeName, digits);
        if (!platform::FileExists(next)) Fail("Missing volume \"" + next + "\"", marker.offset, WalkFault::kCutShort);
        owned.reset();  // close the volume before the next one opens
        owned.reset(new platform::TFileStream(next, platform::fmOpenRead | platform::fmShareDenyNone));
        source = owned.get();
        // The reader keeps what it has read, including afterList_, and goes on in the new file.
        records.SetStream(*source);
        volumeName = next;
        volumeNames.push_back(next);
        volume = number;
    }

    // With decode false, blocks are passed over unread once their length is
    // known to lie inside the volume; a compressed block then has no known
    // decoded size, and the list's total is -1.
    int64_t Blocks(const DataSink& onData, const BlockSink& onBlock, bool decode) {
        int64_t total = 0;
        Signature();
        for (;;) {
            // Taken before the length, so errors about this block name the offset of its
            // BlockLength.
            const int64_t at = source->Position();
            int32_t blockSize;
            const int32_t length = Guard([&] { return records.ReadBlockLength(blockSize); });
            // The name after a list is read at once, because only here may it be a marker. A
            // marker makes the same list continue in the next volume, starting with that volume's
            // Signature. Any other record is stored as pending for NextEntry.
            if (length == 0) {
                // A continuation marker right after the list continues it.
                header = ReadRecord();
                pending = true;
                if (header.kind == NameKind::kContinuation) {
                    pending = false;
                    OpenVolume(header);
                    Signature();
                    continue;
                }
                return total;
            }
            const int64_t size = blockSize;
            if (blockSize < 0) Fail(platform::Format("Block length %d is outside the format", length), at);
            BlockRecord b;
            b.length = length;
            b.volume = volume;
            // Not decoding: the size is checked against the remaining bytes before seeking. A
            // compressed block's decoded size is unknown, so total becomes -1 and stays there.
            // Example: stored 100 bytes, then a compressed block, gives 100, then -1.
            if (!decode) {
                if (size > Remaining(*source)) Fail(platform::kStreamReadError, at, WalkFault::kCutShort);
                source->Seek(size, platform::SeekOrigin::Current);
                b.decodedSize = length > 0 ? -1 : static_cast<int32_t>(size);
                if (onBlock) onBlock(b);
                total = total < 0 || b.decodedSize < 0 ? -1 : total + b.decodedSize;
                continue;
            }
            Guard([&] { source->ReadBuffer(in.data(), static_cast<int32_t>(size)); });
            const uint8_t* data = in.data();
            // A positive length is a compressed block of that many bytes. Zero never reaches here,
            // and a negative length is stored data of its magnitude.
            if (length > 0) {
                b.decodedSize = DecodeBlock(in.data(), length, out.data());
                if (b.decodedSize < 0) Fail("Compression error", at);
                data = out.data();
            } else {
                b.decodedSize = static_cast<int32_t>(size);
            }
            // data points into reused buffers, so it is valid only until the next block is read.
            if (onData) onData(data, static_cast<size_t>(b.decodedSize));
            if (onBlock) onBlock(b);
            total += b.decodedSize;
        }
    }
};

// The first name is recorded even when empty, so VolumeFileNames always starts with the starting
// volume.
ArchiveWalker::ArchiveWalker(platform::TStream& source, std::string volumeName) : impl_(new Impl(source)) {
    impl_->volumeName = std::move(volumeName);
    impl_->volumeNames.push_back(impl_->volumeName);
}

ArchiveWalker::~ArchiveWalker() = default;

std::unique_ptr<ArchiveWalker> ArchiveWalker::OpenFile(const std::string& fileName) {
    auto file = std::make_unique<platform::TFileStream>(fileName, platform::fmOpenRead | platform::fmShareDenyNone);
    // The stream is created first and its ownership is then moved into Impl, so it lives as long
    // as the walker.
    std::unique_ptr<ArchiveWalker> w(new ArchiveWalker(*file, fileName));
    w->impl_->owned = std::move(file);
    return w;
}

HeaderRecord ArchiveWalker::ReadHeader() {
    const int64_t at = impl_->source->Position();
    HeaderRecord h;
    try {
        const HeaderFields f = impl_->records.ReadHeader();
        h.title = f.title;
        h.totalBytes = f.totalBytes;
        h.fileCount = f.fileCount;
    } catch (const platform::EStreamError&) {
        // Any cut-short header is reported at the header's start as kNoHeader.
        impl_->Fail("Cannot read archive", at, WalkFault::kNoHeader);
    }
    return h;
}

bool ArchiveWalker::NextEntry(EntryRecord& entry) {
    if (impl_->ended) return false;
    // Unconsumed blocks of the previous entry are decoded without sinks, so skipping an entry
    // still checks its compression.
    if (impl_->blocksUnread) ReadBlocks();
    // Blocks may already have read the next name while looking for a marker; that record is used
    // instead of reading again.
    if (!impl_->pending) impl_->header = impl_->ReadRecord();
    impl_->pending = false;
    const NameRecord& r = impl_->header;
    if (r.kind == NameKind::kEnd) {
        impl_->ended = true;
        // The position just after the zero NameLength. Later calls return false without reading.
        impl_->endPosition = impl_->source->Position();
        return false;
    }
    entry.name = r.name;
    entry.offset = r.offset;
    entry.volume = impl_->volume;
    // The Stamp follows the name. Its block list is left for ReadBlocks, PassBlocks or the next
    // NextEntry.
    entry.stamp = impl_->Int();
    impl_->blocksUnread = true;
    return true;
}

int64_t ArchiveWalker::ReadBlocks(const DataSink& onData, const BlockSink& onBlock) {
    // Valid once per entry. A second call, or a call before NextEntry, throws.
    if (!impl_->blocksUnread) throw platform::Exception("ArchiveWalker::ReadBlocks: no entry to read");
    impl_->blocksUnread = false;
    return impl_->Blocks(onData, onBlock, true);
}

int64_t ArchiveWalker::PassBlocks(const BlockSink& onBlock) {
    // Same rule as ReadBlocks, but blocks are skipped, not decoded.
    if (!impl_->blocksUnread) throw platform::Exception("ArchiveWalker::PassBlocks: no entry to read");
    impl_->blocksUnread = false;
    return impl_->Blocks(nullptr, onBlock, false);
}

int ArchiveWalker::Volume() const { return impl_->volume; }
const std::string& ArchiveWalker::VolumeFileName() const { return impl_->volumeName; }
const std::vector<std::string>& ArchiveWalker::VolumeFileNames() const { return impl_->volumeNames; }
int64_t ArchiveWalker::EndPosition() const { return impl_->endPosition; }

}  // namespace archive
