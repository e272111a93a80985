#include "decode_ahead.h"

#include <algorithm>
#include <cstring>

#include "format.h"
#include "platform/readahead.h"
#include "platform/worker.h"
#include "records.h"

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

// The jobs, shared by the caller's thread and the worker.
//
// Who touches what. The caller's thread alone reads the wrapped stream,
// moves the window and the look-ahead, and adds and retires jobs. The
// worker reads the window bytes of the jobs it decodes and writes their
// slots. A job lives in the ring [head, tail); the fields marked "guarded"
// are read and written only with the lock held; head and tail are written
// by the caller with the lock held and read by it at any time. The caller
// retires a job as soon as it has passed it, without waiting for a worker
// that is still decoding it: until that worker is done (busy), the job's
// ring entry and slot are not given to another job, and the window does not
// let go of its bytes (WaitForBytesBefore). Any other job's bytes lie ahead
// of the caller's position, in chunks that stay.
class TJobRing {
public:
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

    explicit TJobRing(int32_t slotCount)
        : slotCount_(std::max(slotCount, 1)),
          jobs_(std::make_unique<Job[]>(static_cast<size_t>(slotCount_))),
          slots_(std::make_unique<std::unique_ptr<uint8_t[]>[]>(static_cast<size_t>(slotCount_))),
          scratch_(std::make_unique_for_overwrite<uint8_t[]>(kMaxBlock)) {}

    // --- The caller's side.

    bool HasJobBefore(int64_t at) const { return head_ < tail_ && JobAt(head_).start < at; }
    // Lets go of every job that begins before `at`: the restore has passed it.
    void Retire(int64_t at) {
        platform::TLockScope hold(lock_);
        while (HasJobBefore(at)) {
            if (JobAt(head_).state == kPending) --pending_;
            ++head_;
        }
    }
    // Waits until the worker reads no window byte before `end`.
    void WaitForBytesBefore(int64_t end) {
        platform::TLockScope hold(lock_);
        while (busy_ != kNone && JobAt(busy_).start < end) {
            callerWaiting_ = true;
            lock_.Wait();
            callerWaiting_ = false;
        }
    }

    // Adding jobs: the caller fills entries from tail() on with NewJob
    // (outside the ring, so the worker does not look at them) and hands them
    // over with Publish.
    uint64_t Tail() const { return tail_; }
    // Whether entry `index` (at or past the tail) can take a job: the ring
    // has room, and the job it held last is not still being decoded.
    // `busyJob` caches the worker's job for one batch.
    bool HasRoomFor(uint64_t index, uint64_t& busyJob, bool& busyKnown) {
        const uint64_t n = static_cast<uint64_t>(slotCount_);
        if (index - head_ == n) return false;
        if (index < n) return true;
        if (!busyKnown) {
            platform::TLockScope hold(lock_);
            busyJob = busy_;
            busyKnown = true;
        }
        return index - n != busyJob;
    }
    Job& NewJob(uint64_t index) {
        auto& slot = slots_[Entry(index)];
        if (!slot) slot = std::make_unique_for_overwrite<uint8_t[]>(kMaxBlock);
        Job& j = JobAt(index);
        j.state = kPending;
        j.byCaller = false;
        return j;
    }
    // Puts the entries up to newTail in the ring. The worker is woken in
    // batches, so that one that keeps ahead does not sleep and wake once per
    // block; `more`: the look-ahead expects to add jobs soon.
    void Publish(uint64_t newTail, bool more) {
        platform::TLockScope hold(lock_);
        pending_ += static_cast<int32_t>(newTail - tail_);
        tail_ = newTail;
        if (workerIdle_ && (pending_ >= std::max(1, slotCount_ / 4) || !more)) lock_.WakeAll();
    }

    // The restore reads the block [at, at + len). When the ring's oldest
    // job is those very bytes: its decoded bytes and result, waiting for the
    // worker if it is on them (and decoding another job meanwhile, in
    // spare); nullptr when the restore must decode the block itself.
    const uint8_t* Take(int64_t at, int32_t len, uint8_t* spare, InflateResult& r, DecodeAheadStats& stats) {
        platform::TLockScope hold(lock_);
        if (head_ == tail_ || JobAt(head_).start != at || JobAt(head_).len != len) return nullptr;
        Job& j = JobAt(head_);
        for (;;) {
            if (j.state == kDone) {
                r = j.result;
                ++(j.byCaller ? stats.byCaller : stats.byWorker);
                j.state = kTaken;
                return SlotOf(head_);
            }
            if (j.state == kPending) {
                j.state = kTaken;
                --pending_;
                // The worker is behind: it sleeps while there is work.
                if (workerIdle_ && pending_ > 0) lock_.WakeAll();
                return nullptr;
            }
            uint64_t other;
            if (TakePending(other)) {
                DecodeJob(other, spare, true);
                continue;
            }
            ++stats.waits;
            callerWaiting_ = true;
            lock_.Wait();
            callerWaiting_ = false;
        }
    }

    // --- The worker's side.

    void Work() {
        platform::TLockScope hold(lock_);
        while (!stop_) {
            uint64_t i;
            if (!TakePending(i)) {
                workerIdle_ = true;
                lock_.Wait();
                workerIdle_ = false;
                continue;
            }
            busy_ = i;
            DecodeJob(i, scratch_.get(), false);
            busy_ = kNone;
        }
    }
    static void WorkerMain(void* self) { static_cast<TJobRing*>(self)->Work(); }
    void Stop() {
        platform::TLockScope hold(lock_);
        stop_ = true;
        lock_.WakeAll();
    }

private:
    static constexpr uint64_t kNone = ~uint64_t{0};

    size_t Entry(uint64_t i) const { return static_cast<size_t>(i % static_cast<uint64_t>(slotCount_)); }
    Job& JobAt(uint64_t i) const { return jobs_[Entry(i)]; }
    uint8_t* SlotOf(uint64_t i) const { return slots_[Entry(i)].get(); }

    // With the lock held: the next pending job, marked as being decoded.
    bool TakePending(uint64_t& index) {
        for (uint64_t i = std::max(cursor_, head_); i < tail_; ++i) {
            if (JobAt(i).state == kPending) {
                cursor_ = i + 1;
                JobAt(i).state = kWorking;
                --pending_;
                index = i;
                return true;
            }
        }
        cursor_ = tail_;
        return false;
    }
    // With the lock held: decodes job i (taken by TakePending) into its
    // slot, with the lock let go meanwhile.
    void DecodeJob(uint64_t i, uint8_t* spare, bool byCaller) {
        Job& j = JobAt(i);
        const uint8_t* a = j.a;
        const uint8_t* b = j.b;
        const int32_t len = j.len;
        const int32_t aLen = j.aLen;
        uint8_t* out = SlotOf(i);
        InflateResult r;
        {
            platform::TUnlockScope free(lock_);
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
        if (callerWaiting_) lock_.WakeAll();
    }

    const int32_t slotCount_;
    std::unique_ptr<Job[]> jobs_;
    // Each allocated when a job first needs it, so a short volume costs
    // only the slots its blocks use.
    std::unique_ptr<std::unique_ptr<uint8_t[]>[]> slots_;
    std::unique_ptr<uint8_t[]> scratch_;  // the worker's copy of a block split over two chunks
    platform::TSignalLock lock_;
    uint64_t head_ = 0;
    uint64_t tail_ = 0;
    uint64_t cursor_ = 0;          // guarded: no pending job before it
    uint64_t busy_ = kNone;        // guarded: the job the worker is decoding
    int32_t pending_ = 0;          // guarded
    bool stop_ = false;            // guarded
    bool workerIdle_ = false;      // guarded
    bool callerWaiting_ = false;   // guarded
};

// The look-ahead: follows the records over the window from the place the
// restore names and adds a job for every compressed block the restore will
// decode, until it meets something it does not expect, runs out of bytes
// or of ring entries. Told by the window of every move, so it keeps up with
// the restore and lets go of what the restore has passed. Caller's thread.
class TLookAhead : public platform::TWindowObserver {
public:
    // Each step reads the int32 at scanPos_ once its bytes are in the window
    // and judges it as records.h does:
    //
    //   kOff --StartFromEntries--> kName
    //   kOff --StartFromBlockList--> kSignature
    //
    //   kName --negative NameLength--> kName            (no entry)
    //   kName --file, FILE:LIST, long name--> kSignature (past name and Stamp;
    //                                                     the last two passed over)
    //   kName --0, continuation marker--> kStopped       (reachedEnd)
    //   kSignature --"EC2\0"--> kBlock
    //   kBlock --0--> kName                              (end of the list)
    //   kBlock --stored, passed over, behind the position--> kBlock
    //   kBlock --compressed--> kBlock                    (a job is added)
    //   kBlock --beyond kMaxBlock--> kStopped
    //   any --bytes that will never come, a bad Signature--> kStopped
    //   any --a block over more than two chunks--> kStopped
    //   any --the window dropped--> kStopped
    //
    // Waiting for bytes or for a free ring entry (ringFull_) leaves the
    // state as it is; the next Step goes on from there.
    enum class Scan { kOff, kName, kSignature, kBlock, kStopped };

    TLookAhead(platform::TReadAheadStream& window, TJobRing& ring, DecodeAheadStats& stats)
        : window_(window), ring_(ring), stats_(stats) {}

    void Start(Scan from, bool passOver) {
        scan_ = from;
        scanPos_ = window_.Position();
        passOver_ = passOver;
        window_.FillAhead();
        Step();
    }
    // Before the restore reads a block: the window read ahead, the jobs it
    // has passed retired, and new ones found.
    void Prepare(int64_t pos) {
        window_.FillAhead();
        if (ring_.HasJobBefore(pos)) ring_.Retire(pos);
        Step();
    }

    void Recycling(int64_t end) override {
        ring_.Retire(window_.Position());
        // The look-ahead leaves the chunk first, or it would lose its place.
        if (scanPos_ < end) Step();
        ring_.WaitForBytesBefore(end);
    }
    void Dropping() override {
        ring_.Retire(INT64_MAX);
        ring_.WaitForBytesBefore(INT64_MAX);
        if (scan_ != Scan::kOff) scan_ = Scan::kStopped;
    }
    // Jobs the restore has passed (entries passed over, stored blocks read)
    // free their entries at once, so the look-ahead goes on.
    void Moved(bool grew) override {
        grew = window_.FillAhead() || grew;
        const int64_t pos = window_.Position();
        const bool retired = ring_.HasJobBefore(pos);
        if (retired) ring_.Retire(pos);
        if (grew || retired || scanPos_ < pos) Step();
    }

private:
    enum class Have { kYes, kLater, kNever };
    Have Bytes(int64_t at, int64_t n) const {
        if (at < window_.WindowStart()) return Have::kNever;
        if (at + n <= window_.WindowEnd()) return Have::kYes;
        return window_.Exhausted() ? Have::kNever : Have::kLater;
    }
    // Whether the bytes [at, at + n) are in the window; stops the look-ahead
    // when they never will be.
    bool InWindow(int64_t at, int64_t n) {
        const Have h = Bytes(at, n);
        if (h == Have::kNever) scan_ = Scan::kStopped;
        return h == Have::kYes;
    }

    // Jobs found in one Step, handed to the ring together at its end.
    struct Batch {
        uint64_t tail;  // the entry the next job takes
        uint64_t busyJob = 0;
        bool busyKnown = false;
    };

    // Follows the records from scanPos_ until it must wait for bytes or a
    // free entry, or stops; then hands the jobs it found to the ring.
    void Step() {
        Batch batch{ring_.Tail()};
        const uint64_t oldTail = batch.tail;
        ringFull_ = false;
        while (scan_ != Scan::kOff && scan_ != Scan::kStopped) {
            if (!InWindow(scanPos_, kIntSize)) break;
            uint8_t word[kIntSize];
            window_.Copy(scanPos_, kIntSize, word);
            const int32_t value = GetLE32(word);
            const bool goOn = scan_ == Scan::kName        ? StepName(value)
                              : scan_ == Scan::kSignature ? StepSignature(word)
                                                          : StepBlock(value, batch);
            if (!goOn) break;
        }
        if (batch.tail == oldTail) return;
        stats_.jobs += static_cast<int32_t>(batch.tail - oldTail);
        ring_.Publish(batch.tail, ringFull_ || (scan_ != Scan::kStopped && !window_.Exhausted()));
    }

    // Each step below judges the int32 `value` at scanPos_ in its state,
    // and returns false when the look-ahead must wait or has stopped.

    // kName: an entry's NameLength.
    bool StepName(int32_t value) {
        // Enough of the name to tell its kind (records.h).
        uint8_t head[kNextDiskNameLength];
        const int32_t headSize = std::clamp(value, 0, kNextDiskNameLength);
        if (!InWindow(scanPos_ + kIntSize, headSize)) return false;
        window_.Copy(scanPos_ + kIntSize, headSize, head);
        const NameKind kind = KindOfName(value, head, headSize);
        if (kind == NameKind::kNone) {
            scanPos_ += kIntSize;
            return true;
        }
        if (kind == NameKind::kEnd || kind == NameKind::kContinuation) {
            // The archive's end, or the rest is in another volume.
            scan_ = Scan::kStopped;
            stats_.reachedEnd = true;
            return false;
        }
        // The restore passes these over.
        passOver_ = kind == NameKind::kLongName || kind == NameKind::kFileList;
        scanPos_ += kIntSize + int64_t{value} + kIntSize;  // NameLength, EntryName, Stamp
        scan_ = Scan::kSignature;
        return true;
    }

    // kSignature: the four bytes that open a block list.
    bool StepSignature(const uint8_t* word) {
        if (std::memcmp(word, kSignature, kSignatureSize) != 0) {
            scan_ = Scan::kStopped;
            return false;
        }
        scanPos_ += kSignatureSize;
        scan_ = Scan::kBlock;
        return true;
    }

    // kBlock: a BlockLength; a compressed block the restore will decode
    // becomes a job.
    bool StepBlock(int32_t value, Batch& batch) {
        if (value == 0) {
            scanPos_ += kIntSize;
            scan_ = Scan::kName;
            return true;
        }
        const int32_t size = BlockSize(value);
        if (size < 0) {
            scan_ = Scan::kStopped;
            return false;
        }
        // A block the restore has already passed needs no job.
        if (value < 0 || passOver_ || scanPos_ + kIntSize < window_.Position()) {
            scanPos_ += kIntSize + size;
            return true;
        }
        const int64_t at = scanPos_ + kIntSize;
        if (!InWindow(at, size)) return false;
        if (!ring_.HasRoomFor(batch.tail, batch.busyJob, batch.busyKnown)) {
            ringFull_ = true;
            return false;
        }
        int32_t run;
        const uint8_t* a = window_.Where(at, run);
        const uint8_t* b = nullptr;
        const int32_t aLen = std::min(run, size);
        if (aLen < size) {
            b = window_.Where(at + aLen, run);
            if (aLen + run < size) {
                // Only where the source ran short of its size.
                scan_ = Scan::kStopped;
                return false;
            }
        }
        TJobRing::Job& j = ring_.NewJob(batch.tail++);
        j.start = at;
        j.len = size;
        j.a = a;
        j.aLen = aLen;
        j.b = b;
        scanPos_ = at + size;
        return true;
    }

    platform::TReadAheadStream& window_;
    TJobRing& ring_;
    DecodeAheadStats& stats_;
    Scan scan_ = Scan::kOff;
    int64_t scanPos_ = 0;
    bool passOver_ = false;  // the current entry's blocks are passed over by the restore
    bool ringFull_ = false;  // the look-ahead waits for a free entry, not for bytes
};

}  // namespace

std::unique_ptr<TBlockSource> OpenRestoreSource(platform::TStream& source, const DecodeAheadPolicy& p) {
    const bool wanted = p.use == DecodeAheadPolicy::kAlways ||
                        (p.use == DecodeAheadPolicy::kAuto && platform::ProcessorCount() > 1 &&
                         (source.Size() < 0 || Remaining(source) >= kDecodeAheadFrom));
    if (wanted && source.Position() >= 0) {
        auto ahead = std::make_unique<TDecodeAheadSource>(source, p);
        if (ahead->Running()) return ahead;
    }
    return std::make_unique<TReadAheadSource>(source);
}

// The caller's window, the ring it shares with the worker, the look-ahead
// between them, and the worker. Declared so that the look-ahead and the
// worker go before what they use.
struct TDecodeAheadSource::Parts {
    Parts(platform::TStream& source, const DecodeAheadPolicy& p)
        : window(source, std::max(p.chunkSize, kMaxBlock), std::max(p.chunks, 2)),
          ring(p.slots),
          lookAhead(window, ring, stats) {}

    DecodeAheadStats stats;  // the caller's alone
    platform::TReadAheadStream window;
    TJobRing ring;
    TLookAhead lookAhead;
    platform::TWorkerThread worker;
};

TDecodeAheadSource::TDecodeAheadSource(platform::TStream& source, const DecodeAheadPolicy& policy)
    : p_(std::make_unique<Parts>(source, policy)) {
    p_->stats.worker = p_->worker.Start(&TJobRing::WorkerMain, &p_->ring);
    if (p_->stats.worker) p_->window.SetObserver(&p_->lookAhead);
}

TDecodeAheadSource::~TDecodeAheadSource() {
    p_->ring.Stop();
    p_->worker.Join();
    p_->window.SetObserver(nullptr);
}

bool TDecodeAheadSource::Running() const { return p_->stats.worker; }

platform::TStream& TDecodeAheadSource::Records() { return p_->window; }

DecodeAheadStats TDecodeAheadSource::Stats() const { return p_->stats; }

void TDecodeAheadSource::LookAheadFromEntries() {
    if (Running()) p_->lookAhead.Start(TLookAhead::Scan::kName, false);
}

void TDecodeAheadSource::LookAheadFromBlockList(bool passOver) {
    if (Running()) p_->lookAhead.Start(TLookAhead::Scan::kSignature, passOver);
}

const uint8_t* TDecodeAheadSource::ReadCompressedBlock(int32_t size, uint8_t* input, uint8_t* output,
                                                       InflateResult& r) {
    platform::TReadAheadStream& window = p_->window;
    const int64_t at = window.Position();
    if (!Running() || size <= 0 || size > kMaxBlock || !window.FillTo(at + size))
        // Cut short: read as far as there is and fail as a plain read does.
        return TBlockSource::ReadCompressedBlock(size, input, output, r);
    p_->lookAhead.Prepare(at);
    window.Skip(size);
    if (const uint8_t* done = p_->ring.Take(at, size, input, r, p_->stats)) return done;
    ++p_->stats.byCaller;
    r = InflateBlock(window.Contiguous(at, size, input), size, output);
    return output;
}

}  // namespace archive
