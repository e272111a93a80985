#include "decode_ahead.h"

#include <algorithm>
#include <cstring>

#include "format.h"
#include "platform/readahead.h"
#include "records.h"
#include "platform/worker.h"

namespace archive {

const uint8_t* TBlockSource::ReadCompressedBlock(int32_t size, uint8_t* input, uint8_t* output, InflateResult& r) {
    Records().ReadBuffer(input, size);
    r = InflateBlock(input, size, output);
    return output;
}

namespace {

// One thread: the volume read in large chunks, blocks decoded as they come.
class TReadAheadSource : public TBlockSource {
public:
    explicit TReadAheadSource(platform::TStream& source) : window_(source) {}
    platform::TStream& Records() override { return window_; }

private:
    platform::TReadAheadStream window_;
};

}  // namespace

std::unique_ptr<TBlockSource> OpenRestoreSource(platform::TStream& source, const DecodeAheadPolicy& p) {
    const bool wanted = p.use == DecodeAheadPolicy::kAlways ||
                        (p.use == DecodeAheadPolicy::kAuto && platform::ProcessorCount() > 1 &&
                         (source.Size() < 0 || Remaining(source) >= kDecodeAheadFrom));
    if (wanted && source.Position() >= 0) {
        auto ahead = std::make_unique<TDecodeAheadStream>(source, p);
        if (ahead->Running()) return ahead;
    }
    return std::make_unique<TReadAheadSource>(source);
}

// Who touches what. The caller's thread alone reads the wrapped stream,
// moves the window and the look-ahead, and adds and retires jobs. The
// worker reads the window bytes of the jobs it decodes and writes their
// slots. A job lives in the ring [head, tail); the fields marked
// "guarded" are read and written only with the lock held, and head and
// tail are written by the caller with the lock held and read by it at any
// time. The caller
// retires a job as soon as it has passed it, without waiting for a worker
// that is still decoding it: until that worker is done (busy), the job's
// ring entry and slot are not given to another job, and the chunks that
// hold its bytes are not recycled. Any other job's bytes lie ahead of the
// caller's position, in chunks that stay.
struct TDecodeAheadStream::State {
    State(platform::TStream& src, const DecodeAheadPolicy& p)
        : source(src),
          size(src.Size()),
          origin(src.Position()),
          chunkSize(std::max(p.chunkSize, kMaxBlock)),
          chunkCount(std::max(p.chunks, 2)),
          slotCount(std::max(p.slots, 1)),
          chunks(std::make_unique<Chunk[]>(static_cast<size_t>(chunkCount))),
          jobs(std::make_unique<Job[]>(static_cast<size_t>(slotCount))),
          slots(std::make_unique<std::unique_ptr<uint8_t[]>[]>(static_cast<size_t>(slotCount))),
          scratch(std::make_unique_for_overwrite<uint8_t[]>(kMaxBlock)) {
        winStart = winEnd = pos = origin;
    }

    platform::TStream& source;
    const int64_t size;
    const int64_t origin;
    const int32_t chunkSize;
    const int32_t chunkCount;
    const int32_t slotCount;

    // --- The window: chunks [first, first + count) of the ring, each full
    // but the last, holding the source's bytes [winStart, winEnd); the
    // wrapped stream stands at winEnd.
    struct Chunk {
        std::unique_ptr<uint8_t[]> data;
        int64_t start = 0;
        int32_t filled = 0;
    };
    std::unique_ptr<Chunk[]> chunks;
    int32_t first = 0;
    int32_t count = 0;
    int64_t winStart = 0;
    int64_t winEnd = 0;
    int64_t pos = 0;
    bool eof = false;         // reading ahead has found the end
    bool sourceLost = false;  // a read ahead raised: where the wrapped stream stands is unknown

    // --- The look-ahead's place in the record grammar (caller's thread).
    // Each step reads the int32 at scanPos once its bytes are in the window
    // and judges it as records.h does:
    //
    //   kOff --LookAheadFromEntries--> kName
    //   kOff --LookAheadFromBlockList--> kSignature
    //
    //   kName --negative NameLength--> kName            (no entry)
    //   kName --file, FILE:LIST, long name--> kSignature (past name and Stamp;
    //                                                     the last two passed over)
    //   kName --0, continuation marker--> kStopped       (reachedEnd)
    //   kSignature --"EC2\0"--> kBlock
    //   kBlock --0--> kName                              (end of the list)
    //   kBlock --stored, passed over, behind pos--> kBlock
    //   kBlock --compressed--> kBlock                    (a job is added)
    //   kBlock --beyond kMaxBlock--> kStopped
    //   any --bytes that will never come, a bad Signature--> kStopped
    //   any --the window dropped--> kStopped
    //
    // Waiting for bytes or for a free slot (scanRingFull) leaves the state
    // as it is; the next LookAhead goes on from there.
    enum class Scan { kOff, kName, kSignature, kBlock, kStopped };
    Scan scan = Scan::kOff;
    int64_t scanPos = 0;
    bool scanPassOver = false;  // the current entry's blocks are passed over by the restore
    bool scanRingFull = false;  // the look-ahead waits for a free slot, not for bytes

    // --- Jobs. Only the fields marked "guarded" need the lock.
    //
    //   kPending --worker or waiting caller: TakePending--> kWorking
    //   kWorking --DecodeJob done--> kDone
    //   kDone --the restore takes the result--> kTaken
    //   kPending --the restore reaches it first--> kTaken (decoded there)
    //   any --retired (head passes it)--> out of the ring
    enum JobState : uint8_t { kPending, kWorking, kDone, kTaken };
    struct Job {
        int64_t start = 0;
        int32_t len = 0;
        const uint8_t* a = nullptr;  // the block's bytes, or its first part
        int32_t aLen = 0;
        const uint8_t* b = nullptr;  // the rest, at the next chunk's start
        JobState state = kPending;   // guarded
        bool byCaller = false;       // guarded
        InflateResult result;        // guarded
    };
    std::unique_ptr<Job[]> jobs;
    // Each allocated when a job first needs it, so a short volume costs
    // only the slots its blocks use.
    std::unique_ptr<std::unique_ptr<uint8_t[]>[]> slots;
    std::unique_ptr<uint8_t[]> scratch;  // the worker's copy of a block split over two chunks
    // Written by the caller under the lock, read by it at any time.
    uint64_t head = 0;
    uint64_t tail = 0;
    uint64_t cursor = 0;       // guarded: no pending job before it
    uint64_t busy = kNone;     // guarded: the job the worker is decoding
    int32_t pending = 0;       // guarded
    bool stop = false;         // guarded
    bool workerIdle = false;   // guarded
    bool callerWaiting = false;  // guarded
    DecodeAheadStats stats;    // the caller's alone
    static constexpr uint64_t kNone = ~uint64_t{0};

    platform::TSignalLock lock;
    platform::TWorkerThread worker;
    bool running = false;

    Job& JobAt(uint64_t i) { return jobs[static_cast<size_t>(i % static_cast<uint64_t>(slotCount))]; }
    uint8_t* SlotOf(uint64_t i) { return slots[static_cast<size_t>(i % static_cast<uint64_t>(slotCount))].get(); }
    Chunk& ChunkAt(int32_t i) { return chunks[static_cast<size_t>((first + i) % chunkCount)]; }

    // --- Window bytes (caller's thread).

    // The window byte at `at` and how many follow it in the same chunk.
    const uint8_t* Where(int64_t at, int32_t& run) {
        const int64_t rel = at - winStart;
        Chunk& c = ChunkAt(static_cast<int32_t>(rel / chunkSize));
        const int32_t off = static_cast<int32_t>(at - c.start);
        run = c.filled - off;
        return c.data.get() + off;
    }
    void Copy(int64_t at, int32_t n, uint8_t* out) {
        while (n > 0) {
            int32_t run;
            const uint8_t* p = Where(at, run);
            const int32_t k = std::min(run, n);
            std::memcpy(out, p, static_cast<size_t>(k));
            out += k;
            at += k;
            n -= k;
        }
    }
    // n window bytes at `at`, in place when they lie in one chunk, else
    // copied into spare.
    const uint8_t* Contiguous(int64_t at, int32_t n, uint8_t* spare) {
        int32_t run;
        const uint8_t* p = Where(at, run);
        if (run >= n) return p;
        Copy(at, n, spare);
        return spare;
    }

    // Reads one more piece of the wrapped stream into the window; false
    // when there is no room or nothing came.
    bool ReadMore() {
        Chunk* c = nullptr;
        if (count > 0 && ChunkAt(count - 1).filled < chunkSize) {
            c = &ChunkAt(count - 1);
        } else {
            if (count == chunkCount) {
                Chunk& oldest = ChunkAt(0);
                if (oldest.start + oldest.filled > pos) return false;
                Retire(pos);
                // The look-ahead leaves the chunk first, or it would lose
                // its place.
                if (scanPos < oldest.start + oldest.filled) LookAhead();
                WaitForBytesBefore(oldest.start + oldest.filled);
                first = (first + 1) % chunkCount;
                --count;
                winStart = count > 0 ? ChunkAt(0).start : winEnd;
            }
            c = &ChunkAt(count);
            if (!c->data) c->data = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(chunkSize));
            c->start = winEnd;
            c->filled = 0;
            if (count++ == 0) winStart = winEnd;
        }
        const int32_t n = source.Read(c->data.get() + c->filled, chunkSize - c->filled);
        if (n <= 0) {
            eof = true;
            return false;
        }
        c->filled += n;
        winEnd += n;
        return true;
    }
    // A read the restore asks for.
    bool ReadMoreForCaller() {
        if (sourceLost) {
            source.Seek(winEnd, platform::SeekOrigin::Beginning);
            sourceLost = false;
        }
        return ReadMore();
    }
    // Keeps the window full ahead of the caller's position. A failure here
    // only ends the reading ahead; the restore's own read meets it again.
    bool Refill() {
        bool any = false;
        while (!eof && (count < chunkCount || ChunkAt(0).start + ChunkAt(0).filled <= pos)) {
            try {
                if (!ReadMore()) break;
            } catch (...) {
                eof = true;
                sourceLost = true;
                break;
            }
            any = true;
        }
        return any;
    }
    // Fills the window up to `end` for the caller; false when the stream
    // ends first.
    bool EnsureFor(int64_t end) {
        while (winEnd < end) {
            if (!ReadMoreForCaller()) return false;
        }
        return true;
    }
    void DropWindow() {
        Retire(INT64_MAX);
        WaitForBytesBefore(INT64_MAX);
        count = 0;
        first = 0;
        if (scan != Scan::kOff) scan = Scan::kStopped;
    }

    // --- Jobs (caller's thread).

    // Lets go of every job that begins before `at`: the restore has passed
    // it.
    void Retire(int64_t at) {
        platform::TLockScope hold(lock);
        while (head < tail && JobAt(head).start < at) {
            if (JobAt(head).state == kPending) --pending;
            ++head;
        }
    }
    // Waits until the worker reads no window byte before `end`.
    void WaitForBytesBefore(int64_t end) {
        platform::TLockScope hold(lock);
        while (busy != kNone && JobAt(busy).start < end) {
            callerWaiting = true;
            lock.Wait();
            callerWaiting = false;
        }
    }
    // After a move of the caller's position: jobs it has passed (entries
    // passed over, stored blocks read) free their slots at once, so the
    // look-ahead goes on.
    void Passed() {
        const bool retired = head < tail && JobAt(head).start < pos;
        if (retired) Retire(pos);
        if (retired || scanPos < pos) LookAhead();
    }

    // With the lock held: the next pending job, marked as being decoded.
    bool TakePending(uint64_t& index) {
        for (uint64_t i = std::max(cursor, head); i < tail; ++i) {
            if (JobAt(i).state == kPending) {
                cursor = i + 1;
                JobAt(i).state = kWorking;
                --pending;
                index = i;
                return true;
            }
        }
        cursor = tail;
        return false;
    }
    // With the lock held: decodes job i (taken by TakePending) into its
    // slot with the lock let go meanwhile.
    void DecodeJob(uint64_t i, uint8_t* spare, bool byCaller) {
        Job& j = JobAt(i);
        const uint8_t* a = j.a;
        const uint8_t* b = j.b;
        const int32_t len = j.len;
        const int32_t aLen = j.aLen;
        uint8_t* out = SlotOf(i);
        InflateResult r;
        {
            platform::TUnlockScope free(lock);
            const uint8_t* in = a;
            if (b) {
                std::memcpy(spare, a, static_cast<size_t>(aLen));
                std::memcpy(spare + aLen, b, static_cast<size_t>(len - aLen));
                in = spare;
            }
            r = InflateBlock(in, len, out);
        }
        j.result = r;
        j.byCaller = byCaller;
        j.state = kDone;
        if (callerWaiting) lock.WakeAll();
    }

    void Work() {
        platform::TLockScope hold(lock);
        while (!stop) {
            uint64_t i;
            if (!TakePending(i)) {
                workerIdle = true;
                lock.Wait();
                workerIdle = false;
                continue;
            }
            busy = i;
            DecodeJob(i, scratch.get(), false);
            busy = kNone;
        }
    }
    static void WorkerMain(void* self) { static_cast<State*>(self)->Work(); }

    // --- The look-ahead (caller's thread).

    enum class Have { kYes, kLater, kNever };
    Have Bytes(int64_t at, int64_t n) const {
        if (at < winStart) return Have::kNever;
        if (at + n <= winEnd) return Have::kYes;
        return eof ? Have::kNever : Have::kLater;
    }

    // Follows the records from scanPos over the window and adds a job for
    // every compressed block the restore will decode, until it meets
    // something it does not expect, runs out of bytes or of slots.
    void LookAhead() {
        if (!running) return;
        const uint64_t oldTail = tail;
        uint64_t newTail = tail;
        uint64_t busyJob = kNone;
        bool busyKnown = false;
        scanRingFull = false;
        while (scan != Scan::kOff && scan != Scan::kStopped) {
            const Have have = Bytes(scanPos, kIntSize);
            if (have != Have::kYes) {
                if (have == Have::kNever) scan = Scan::kStopped;
                break;
            }
            uint8_t word[kIntSize];
            Copy(scanPos, kIntSize, word);
            const int32_t value = GetLE32(word);
            if (scan == Scan::kName) {
                // Enough of the name to tell its kind (records.h).
                uint8_t head[kNextDiskNameLength];
                const int32_t headSize = std::clamp(value, 0, kNextDiskNameLength);
                const Have h = Bytes(scanPos + kIntSize, headSize);
                if (h != Have::kYes) {
                    if (h == Have::kNever) scan = Scan::kStopped;
                    break;
                }
                Copy(scanPos + kIntSize, headSize, head);
                const NameKind kind = KindOfName(value, head, headSize);
                if (kind == NameKind::kNone) {
                    scanPos += kIntSize;
                    continue;
                }
                if (kind == NameKind::kEnd || kind == NameKind::kContinuation) {
                    // The archive's end, or the rest is in another volume.
                    scan = Scan::kStopped;
                    stats.reachedEnd = true;
                    break;
                }
                // The restore passes these over.
                scanPassOver = kind == NameKind::kLongName || kind == NameKind::kFileList;
                scanPos += kIntSize + int64_t{value} + kIntSize;  // NameLength, EntryName, Stamp
                scan = Scan::kSignature;
            } else if (scan == Scan::kSignature) {
                if (std::memcmp(word, kSignature, kSignatureSize) != 0) {
                    scan = Scan::kStopped;
                    break;
                }
                scanPos += kSignatureSize;
                scan = Scan::kBlock;
            } else {
                const int64_t length = value;
                if (length == 0) {
                    scanPos += kIntSize;
                    scan = Scan::kName;
                    continue;
                }
                const int32_t size = BlockSize(value);
                if (size < 0) {
                    scan = Scan::kStopped;
                    break;
                }
                // A block the restore has already passed needs no job.
                if (length < 0 || scanPassOver || scanPos + kIntSize < pos) {
                    scanPos += kIntSize + size;
                    continue;
                }
                const int64_t at = scanPos + kIntSize;
                const Have h = Bytes(at, length);
                if (h != Have::kYes) {
                    if (h == Have::kNever) scan = Scan::kStopped;
                    break;
                }
                // The entry is free when its last job is retired and not
                // still being decoded.
                const uint64_t last = newTail - static_cast<uint64_t>(slotCount);
                if (newTail >= static_cast<uint64_t>(slotCount) && !busyKnown) {
                    platform::TLockScope hold(lock);
                    busyJob = busy;
                    busyKnown = true;
                }
                if (newTail - head == static_cast<uint64_t>(slotCount) ||
                    (newTail >= static_cast<uint64_t>(slotCount) && last == busyJob)) {
                    scanRingFull = true;
                    break;
                }
                auto& slot = slots[static_cast<size_t>(newTail % static_cast<uint64_t>(slotCount))];
                if (!slot) slot = std::make_unique_for_overwrite<uint8_t[]>(kMaxBlock);
                Job& j = JobAt(newTail++);
                j.start = at;
                j.len = static_cast<int32_t>(length);
                int32_t run;
                j.a = Where(at, run);
                j.aLen = std::min(run, j.len);
                j.b = run >= j.len ? nullptr : Where(at + run, run);
                j.state = kPending;
                j.byCaller = false;
                scanPos = at + length;
            }
        }
        if (newTail == oldTail) return;
        platform::TLockScope hold(lock);
        tail = newTail;
        pending += static_cast<int32_t>(newTail - oldTail);
        stats.jobs += static_cast<int32_t>(newTail - oldTail);
        // Woken in batches, so that a worker that keeps ahead does not
        // sleep and wake once per block.
        const bool more = scanRingFull || (scan != Scan::kStopped && !eof);
        if (workerIdle && (pending >= std::max(1, slotCount / 4) || !more)) lock.WakeAll();
    }
};

TDecodeAheadStream::TDecodeAheadStream(platform::TStream& source, const DecodeAheadPolicy& policy)
    : s_(std::make_unique<State>(source, policy)) {
    s_->running = s_->worker.Start(&State::WorkerMain, s_.get());
}

TDecodeAheadStream::~TDecodeAheadStream() {
    {
        platform::TLockScope hold(s_->lock);
        s_->stop = true;
        s_->lock.WakeAll();
    }
    s_->worker.Join();
    if (s_->origin >= 0) s_->source.Seek(s_->pos, platform::SeekOrigin::Beginning);
}

bool TDecodeAheadStream::Running() const { return s_->running; }

DecodeAheadStats TDecodeAheadStream::Stats() const {
    DecodeAheadStats st = s_->stats;
    st.worker = s_->running;
    return st;
}

void TDecodeAheadStream::LookAheadFromEntries() {
    s_->scan = State::Scan::kName;
    s_->scanPos = s_->pos;
    s_->scanPassOver = false;
    s_->Refill();
    s_->LookAhead();
}

void TDecodeAheadStream::LookAheadFromBlockList(bool passOver) {
    s_->scan = State::Scan::kSignature;
    s_->scanPos = s_->pos;
    s_->scanPassOver = passOver;
    s_->Refill();
    s_->LookAhead();
}

const uint8_t* TDecodeAheadStream::ReadCompressedBlock(int32_t size, uint8_t* input, uint8_t* output,
                                                       InflateResult& r) {
    State& s = *s_;
    if (size <= 0 || size > kMaxBlock || !s.EnsureFor(s.pos + size)) {
        // Cut short: read as far as there is and fail as a plain read does.
        ReadBuffer(input, size);
        r = InflateBlock(input, size, output);
        return output;
    }
    s.Refill();
    if (s.head < s.tail) s.Retire(s.pos);
    s.LookAhead();
    const int64_t at = s.pos;
    s.pos += size;
    {
        platform::TLockScope hold(s.lock);
        if (s.head < s.tail && s.JobAt(s.head).start == at && s.JobAt(s.head).len == size) {
            State::Job& j = s.JobAt(s.head);
            for (;;) {
                if (j.state == State::kDone) {
                    r = j.result;
                    ++(j.byCaller ? s.stats.byCaller : s.stats.byWorker);
                    j.state = State::kTaken;
                    return s.SlotOf(s.head);
                }
                if (j.state == State::kPending) {
                    j.state = State::kTaken;
                    --s.pending;
                    // The worker is behind: it sleeps while there is work.
                    if (s.workerIdle && s.pending > 0) s.lock.WakeAll();
                    break;
                }
                // The worker is on it: decode another block ahead meanwhile,
                // or wait when there is none.
                uint64_t other;
                if (s.TakePending(other)) {
                    s.DecodeJob(other, input, true);
                    continue;
                }
                ++s.stats.waits;
                s.callerWaiting = true;
                s.lock.Wait();
                s.callerWaiting = false;
            }
        }
    }
    ++s.stats.byCaller;
    r = InflateBlock(s.Contiguous(at, size, input), size, output);
    return output;
}

int32_t TDecodeAheadStream::Read(void* buffer, int32_t count) {
    State& s = *s_;
    auto* out = static_cast<uint8_t*>(buffer);
    bool grew = s.Refill();
    int32_t done = 0;
    while (done < count) {
        if (s.pos < s.winEnd) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(s.winEnd - s.pos, count - done));
            s.Copy(s.pos, n, out + done);
            s.pos += n;
            done += n;
            continue;
        }
        if (count - done >= s.chunkSize) {
            // A large read goes straight through, past the window.
            s.DropWindow();
            if (s.sourceLost) s.source.Seek(s.winEnd, platform::SeekOrigin::Beginning);
            s.sourceLost = false;
            const int32_t n = s.source.Read(out + done, count - done);
            if (n <= 0) break;
            done += n;
            s.pos = s.winStart = s.winEnd = s.pos + n;
            continue;
        }
        if (!s.ReadMoreForCaller()) break;
        grew = true;
    }
    if (grew) s.LookAhead();
    s.Passed();
    return done;
}

int32_t TDecodeAheadStream::Write(const void*, int32_t) { return 0; }

int64_t TDecodeAheadStream::Seek(int64_t offset, platform::SeekOrigin origin) {
    State& s = *s_;
    int64_t target;
    switch (origin) {
        case platform::SeekOrigin::Beginning: target = offset; break;
        case platform::SeekOrigin::Current: target = s.pos + offset; break;
        default: target = s.size + offset; break;
    }
    if (target < 0) return -1;
    if (target >= s.winStart && target <= s.winEnd) {
        if (target != s.pos) {
            s.pos = target;
            s.Passed();
        }
        return target;
    }
    if (target > s.winEnd && target - s.winEnd <= int64_t{s.chunkSize} * s.chunkCount) {
        // Near ahead: read through, so the look-ahead goes on past it.
        bool grew = false;
        for (;;) {
            s.pos = std::min(target, s.winEnd);
            if (s.winEnd >= target || !s.ReadMoreForCaller()) break;
            grew = true;
        }
        if (grew) s.LookAhead();
        if (s.pos == target) {
            s.Passed();
            return target;
        }
    }
    const int64_t r = s.source.Seek(target, platform::SeekOrigin::Beginning);
    if (r < 0) {
        s.source.Seek(s.winEnd, platform::SeekOrigin::Beginning);
        return -1;
    }
    s.DropWindow();
    s.pos = s.winStart = s.winEnd = r;
    s.eof = false;
    s.sourceLost = false;
    return r;
}

int64_t TDecodeAheadStream::Size() { return s_->size; }

}  // namespace archive
