#include "writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "integrity.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace archive {

namespace {

constexpr int64_t kCloseReserve = kVolumeCloseReserve;
constexpr int kMaxVolume = 999;

// One deflate state reused for every block (reset between blocks, so each
// block is a complete zlib stream of its own).
class Deflater {
public:
    explicit Deflater(int level) {
        if (deflateInit(&z_, level) != Z_OK) throw WriterError("zlib could not be initialised");
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses in into out (capacity kMaxBlock); false when the whole
    // zlib stream does not fit there.
    bool Compress(const uint8_t* in, size_t inSize, uint8_t* out, int32_t& outSize) {
        deflateReset(&z_);
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(inSize);
        z_.next_out = out;
        z_.avail_out = kMaxBlock;
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
        outSize = static_cast<int32_t>(z_.total_out);
        return true;
    }

private:
    z_stream z_{};
};

}  // namespace

struct ArchiveWriter::Impl {
    enum class State { NoHeader, BetweenEntries, InEntry, Ended };

    platform::TStream* out;
    WriterOptions options;
    std::unique_ptr<Deflater> deflater;  // only when blocks may be compressed
    State state = State::NoHeader;
    bool entryWritten = false;  // a volume may only close after an entry
    int volume = 1;
    int64_t used = 0;  // bytes in the current volume
    int64_t total = 0;
    uint32_t crc = 0;  // of all bytes written, for the integrity record
    int64_t stored = 0, compressed = 0;
    std::vector<uint8_t> chunk;
    size_t chunkFill = 0;
    std::vector<uint8_t> zbuf;

    int64_t Room() const { return options.volumeSize > 0 ? options.volumeSize - used : INT64_MAX; }

    void Emit(const void* data, size_t size) {
        out->WriteBuffer(data, static_cast<int32_t>(size));
        crc = Crc32(crc, data, size);
        used += static_cast<int64_t>(size);
        total += static_cast<int64_t>(size);
    }

    void EmitInt(int32_t v) {
        uint8_t b[kIntSize];
        PutLE32(b, v);
        Emit(b, kIntSize);
    }

    // Ends this volume with a continuation marker and starts the next one
    // with the Signature of the continued list.
    void NextVolume() {
        if (volume >= kMaxVolume) throw WriterError("an archive has at most 999 volumes");
        const std::string marker = NextDiskName(volume + 1);
        EmitInt(static_cast<int32_t>(marker.size()));
        Emit(marker.data(), marker.size());
        out = &options.nextVolume(volume + 1);
        ++volume;
        used = 0;
        Emit(kSignature, kSignatureSize);
    }

    void Require(State s, const char* what) const {
        if (state != s) throw WriterError(std::string("archive writer: ") + what + " out of order");
    }

    void FlushChunk() {
        if (chunkFill == 0) return;
        int32_t length = 0;
        const uint8_t* data = chunk.data();
        if (!options.store && deflater->Compress(chunk.data(), chunkFill, zbuf.data(), length)) {
            data = zbuf.data();
            ++compressed;
        } else {
            length = -static_cast<int32_t>(chunkFill);
            ++stored;
        }
        const size_t size = static_cast<size_t>(length < 0 ? -length : length);
        if (kIntSize + static_cast<int64_t>(size) + kCloseReserve > Room()) {
            EmitInt(0);
            NextVolume();
        }
        EmitInt(length);
        Emit(data, size);
        chunkFill = 0;
    }
};

ArchiveWriter::ArchiveWriter(platform::TStream& out, WriterOptions options) : impl_(new Impl) {
    if (options.volumeSize < 0 || (options.volumeSize > 0 && options.volumeSize < kMinVolumeSize))
        throw WriterError(platform::Format("a volume must hold at least %lld bytes",
                                           static_cast<long long>(kMinVolumeSize)));
    if (options.volumeSize > 0 && !options.nextVolume)
        throw WriterError("a split archive needs a way to open its next volume");
    if (!options.store && (options.level < 0 || options.level > 9))
        throw WriterError(platform::Format("compression level %d is not between 0 and 9", options.level));
    impl_->out = &out;
    impl_->options = std::move(options);
    if (!impl_->options.store) {
        impl_->deflater.reset(new Deflater(impl_->options.level));
        impl_->zbuf.resize(kMaxBlock);
    }
    impl_->chunk.resize(kMaxBlock);
}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::WriteHeader(const std::string& title, int32_t totalBytes, int32_t fileCount) {
    impl_->Require(Impl::State::NoHeader, "header");
    if (title.size() > static_cast<size_t>(INT32_MAX)) throw WriterError("the title is too long");
    const int64_t size = 3 * kIntSize + static_cast<int64_t>(title.size());
    if (size + kIntSize > impl_->Room()) throw WriterError("the archive header does not fit in one volume");
    impl_->EmitInt(static_cast<int32_t>(title.size()));
    impl_->Emit(title.data(), title.size());
    impl_->EmitInt(totalBytes);
    impl_->EmitInt(fileCount);
    impl_->state = Impl::State::BetweenEntries;
}

void ArchiveWriter::BeginEntry(const std::string& name, int32_t stamp) {
    impl_->Require(Impl::State::BetweenEntries, "entry");
    if (name.empty()) throw WriterError("an entry needs a name");
    if (name.size() > static_cast<size_t>(INT32_MAX)) throw WriterError("an entry name is too long");
    const int64_t size = 2 * kIntSize + kSignatureSize + static_cast<int64_t>(name.size());
    if (size + kCloseReserve > impl_->Room()) {
        // Close the volume behind the previous entry; its continuation
        // list in the next volume is empty.
        if (impl_->entryWritten) {
            impl_->NextVolume();
            impl_->EmitInt(0);
        }
        if (size + kCloseReserve > impl_->Room())
            throw WriterError("the entry header of \"" + name + "\" does not fit in one volume");
    }
    impl_->EmitInt(static_cast<int32_t>(name.size()));
    impl_->Emit(name.data(), name.size());
    impl_->EmitInt(stamp);
    impl_->Emit(kSignature, kSignatureSize);
    impl_->state = Impl::State::InEntry;
}

void ArchiveWriter::WriteData(const void* data, size_t size) {
    impl_->Require(Impl::State::InEntry, "data");
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        size_t n = std::min(size, static_cast<size_t>(kMaxBlock) - impl_->chunkFill);
        std::memcpy(impl_->chunk.data() + impl_->chunkFill, p, n);
        impl_->chunkFill += n;
        p += n;
        size -= n;
        if (impl_->chunkFill == static_cast<size_t>(kMaxBlock)) impl_->FlushChunk();
    }
}

void ArchiveWriter::EndEntry() {
    impl_->Require(Impl::State::InEntry, "end of entry");
    impl_->FlushChunk();
    impl_->EmitInt(0);
    impl_->state = Impl::State::BetweenEntries;
    impl_->entryWritten = true;
}

void ArchiveWriter::EndArchive() {
    impl_->Require(Impl::State::BetweenEntries, "end of archive");
    impl_->EmitInt(0);
    if (impl_->options.integrityRecord) {
        if (impl_->total > kMaxCheckedArchive) throw WriterError("an archive with its integrity record holds less than 4 GB");
        uint8_t record[kIntegrityRecordSize];
        PutIntegrityRecord({static_cast<uint32_t>(impl_->total), impl_->crc}, record);
        impl_->Emit(record, sizeof record);
    }
    impl_->state = Impl::State::Ended;
}

int64_t ArchiveWriter::BytesWritten() const { return impl_->total; }
int ArchiveWriter::Volume() const { return impl_->volume; }
int64_t ArchiveWriter::StoredBlocks() const { return impl_->stored; }
int64_t ArchiveWriter::CompressedBlocks() const { return impl_->compressed; }

}  // namespace archive
