#include "writer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>

#include "integrity.h"
#include "records.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "platform/worker.h"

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

// One chunk of entry data on its way to the output: filled by the caller,
// compressed (on a worker, or at once without workers), then written in
// its turn and free again.
struct Slot {
    std::vector<uint8_t> in, out;
    size_t fill = 0;
    bool inUse = false;  // the caller's: from filling until written
    bool done = false;   // under the pool's lock: compressed
    bool compressed = false;
    int32_t length = 0;  // of out, when compressed

    Slot() : in(kMaxBlock), out(kMaxBlock) {}
    void Compress(Deflater& d) { compressed = d.Compress(in.data(), fill, out.data(), length); }
};

// Worker threads that compress queued slots, each with its own deflate
// state. Blocks are independent zlib streams, so which thread compresses
// one changes none of its bytes.
class CompressPool {
public:
    CompressPool(std::vector<Slot>& slots, int level, unsigned threads) : slots_(slots) {
        // Every deflate state first: one that cannot be made raises before
        // a thread runs that would have to be stopped.
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back(new Worker{this, Deflater(level), {}});
        size_t started = 0;
        while (started < workers_.size() && workers_[started]->thread.Start(&CompressPool::Run, workers_[started].get()))
            ++started;
        workers_.resize(started);  // fewer threads still finish the work
    }
    ~CompressPool() {
        {
            platform::TLockScope hold(lock_);
            stop_ = true;
            lock_.WakeAll();
        }
        for (auto& w : workers_) w->thread.Join();
    }
    CompressPool(const CompressPool&) = delete;
    CompressPool& operator=(const CompressPool&) = delete;

    // True when at least one worker runs; otherwise the caller compresses.
    bool Running() const { return !workers_.empty(); }

    void Queue(size_t slot) {
        platform::TLockScope hold(lock_);
        slots_[slot].done = false;
        jobs_.push_back(slot);
        lock_.WakeAll();
    }

    bool Done(size_t slot) {
        platform::TLockScope hold(lock_);
        return slots_[slot].done;
    }

    void WaitFor(size_t slot) {
        platform::TLockScope hold(lock_);
        while (!slots_[slot].done) lock_.Wait();
    }

private:
    struct Worker {
        CompressPool* pool;
        Deflater deflater;
        platform::TWorkerThread thread;
    };

    static void Run(void* arg) {
        Worker& w = *static_cast<Worker*>(arg);
        w.pool->Work(w.deflater);
    }

    void Work(Deflater& deflater) {
        platform::TLockScope hold(lock_);
        for (;;) {
            while (!stop_ && jobs_.empty()) lock_.Wait();
            if (stop_) return;
            Slot& slot = slots_[jobs_.front()];
            jobs_.pop_front();
            {
                platform::TUnlockScope work(lock_);
                slot.Compress(deflater);
            }
            slot.done = true;
            lock_.WakeAll();
        }
    }

    std::vector<Slot>& slots_;
    platform::TSignalLock lock_;
    std::deque<size_t> jobs_;
    bool stop_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

// How many chunks each compressing thread may have in flight: enough that
// the threads never wait for the caller between small entries.
constexpr size_t kSlotsPerThread = 4;

}  // namespace

// The caller's calls are turned into records queued in order; a record
// is written once everything before it is, and a block once its chunk is
// compressed. Every decision about volumes is taken when a record is
// written, by the sizes in that order, so the bytes are the same whatever
// the number of threads.
struct ArchiveWriter::Impl {
    enum class State { NoHeader, BetweenEntries, InEntry, Ended };
    enum class Kind { Entry, Block, EndOfList };
    struct Record {
        Kind kind;
        size_t slot = 0;   // Block
        std::string name;  // Entry
        int32_t stamp = 0;
    };

    platform::TStream* out;
    WriterOptions options;
    State state = State::NoHeader;
    bool entryWritten = false;  // a volume may only close after an entry
    int volume = 1;
    int64_t used = 0;  // bytes in the current volume
    int64_t total = 0;
    uint32_t crc = 0;  // of all bytes written, for the integrity record
    int64_t stored = 0, compressed = 0;

    std::vector<Slot> slots;
    size_t nextSlot = 0;
    int filling = -1;                     // the slot taking WriteData, or -1
    std::unique_ptr<Deflater> deflater;   // the caller's, when no pool runs
    std::unique_ptr<CompressPool> pool;   // only when blocks may be compressed
    std::deque<Record> queue;             // not yet written, in order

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
        const std::string marker = ContinuationName(volume + 1);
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

    void WriteEntryHeader(const std::string& name, int32_t stamp) {
        const int64_t size = 2 * kIntSize + kSignatureSize + static_cast<int64_t>(name.size());
        if (size + kCloseReserve > Room()) {
            // Close the volume behind the previous entry; its continuation
            // list in the next volume is empty.
            if (entryWritten) {
                NextVolume();
                EmitInt(0);
            }
            if (size + kCloseReserve > Room())
                throw WriterError("the entry header of \"" + name + "\" does not fit in one volume");
        }
        EmitInt(static_cast<int32_t>(name.size()));
        Emit(name.data(), name.size());
        EmitInt(stamp);
        Emit(kSignature, kSignatureSize);
    }

    void WriteBlock(Slot& slot) {
        int32_t length = 0;
        const uint8_t* data = slot.in.data();
        if (slot.compressed) {
            length = slot.length;
            data = slot.out.data();
            ++compressed;
        } else {
            length = -static_cast<int32_t>(slot.fill);
            ++stored;
        }
        const size_t size = static_cast<size_t>(length < 0 ? -length : length);
        if (kIntSize + static_cast<int64_t>(size) + kCloseReserve > Room()) {
            EmitInt(0);
            NextVolume();
        }
        EmitInt(length);
        Emit(data, size);
    }

    // Writes the oldest queued record, waiting for its block when it is
    // still being compressed.
    void WriteFront() {
        Record& r = queue.front();
        switch (r.kind) {
            case Kind::Entry: WriteEntryHeader(r.name, r.stamp); break;
            case Kind::Block: {
                Slot& slot = slots[r.slot];
                if (pool) pool->WaitFor(r.slot);
                WriteBlock(slot);
                slot.inUse = false;
                break;
            }
            case Kind::EndOfList:
                EmitInt(0);
                entryWritten = true;
                break;
        }
        queue.pop_front();
    }

    void WriteAll() {
        while (!queue.empty()) WriteFront();
    }

    // Writes the records that need not wait, so that the queue holds little
    // more than the blocks in flight.
    void WriteReady() {
        while (!queue.empty() && (queue.front().kind != Kind::Block || !pool || pool->Done(queue.front().slot)))
            WriteFront();
    }

    // The slot for the next chunk; when it is still in flight, the records
    // up to it are written first, so no more chunks are held than slots.
    Slot& TakeSlot() {
        const size_t s = nextSlot;
        nextSlot = (nextSlot + 1) % slots.size();
        while (slots[s].inUse) WriteFront();
        slots[s].inUse = true;
        slots[s].fill = 0;
        filling = static_cast<int>(s);
        return slots[s];
    }

    // Queues the chunk being filled as a block and starts compressing it.
    void FlushChunk() {
        if (filling < 0) return;
        const size_t s = static_cast<size_t>(filling);
        filling = -1;
        Slot& slot = slots[s];
        if (slot.fill == 0) {
            slot.inUse = false;
            return;
        }
        queue.push_back({Kind::Block, s, std::string(), 0});
        if (options.store)
            slot.compressed = false;
        else if (pool)
            pool->Queue(s);
        else
            slot.Compress(*deflater);
    }
};

ArchiveWriter::ArchiveWriter(platform::TStream& out, WriterOptions options) : impl_(new Impl) {
    if (options.volumeSize < 0 || (options.volumeSize > 0 && options.volumeSize < kMinVolumeSize))
        throw WriterError(platform::Format("a volume must hold at least %lld bytes",
                                           static_cast<long long>(kMinVolumeSize)));
    if (options.volumeSize > 0 && !options.nextVolume)
        throw WriterError("a split archive needs a way to open its next volume");
    // Readers look for the code-page record only before an integrity record.
    if (options.codePage != 0 && !options.integrityRecord)
        throw WriterError("a code page is recorded only with the integrity record");
    if (!options.store && (options.level < 0 || options.level > 9))
        throw WriterError(platform::Format("compression level %d is not between 0 and 9", options.level));
    impl_->out = &out;
    impl_->options = std::move(options);
    const unsigned threads = impl_->options.threads > 0 ? static_cast<unsigned>(impl_->options.threads)
                                                        : platform::ProcessorCount();
    if (!impl_->options.store && threads > 1) {
        impl_->slots.resize(kSlotsPerThread * threads);
        impl_->pool.reset(new CompressPool(impl_->slots, impl_->options.level, threads));
        if (!impl_->pool->Running()) impl_->pool.reset();
    }
    if (!impl_->pool) {
        impl_->slots.resize(1);
        if (!impl_->options.store) impl_->deflater.reset(new Deflater(impl_->options.level));
    }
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
    impl_->queue.push_back({Impl::Kind::Entry, 0, name, stamp});
    impl_->WriteReady();
    impl_->state = Impl::State::InEntry;
}

void ArchiveWriter::WriteData(const void* data, size_t size) {
    impl_->Require(Impl::State::InEntry, "data");
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        Slot& slot = impl_->filling < 0 ? impl_->TakeSlot() : impl_->slots[static_cast<size_t>(impl_->filling)];
        size_t n = std::min(size, static_cast<size_t>(kMaxBlock) - slot.fill);
        std::memcpy(slot.in.data() + slot.fill, p, n);
        slot.fill += n;
        p += n;
        size -= n;
        if (slot.fill == static_cast<size_t>(kMaxBlock)) impl_->FlushChunk();
    }
}

void ArchiveWriter::EndEntry() {
    impl_->Require(Impl::State::InEntry, "end of entry");
    impl_->FlushChunk();
    impl_->queue.push_back({Impl::Kind::EndOfList, 0, std::string(), 0});
    impl_->WriteReady();
    impl_->state = Impl::State::BetweenEntries;
}

void ArchiveWriter::EndArchive() {
    impl_->Require(Impl::State::BetweenEntries, "end of archive");
    impl_->WriteAll();
    impl_->EmitInt(0);
    if (impl_->options.codePage != 0) {
        uint8_t record[kCodePageRecordSize];
        PutCodePageRecord(impl_->options.codePage, record);
        impl_->Emit(record, sizeof record);
    }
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
