/*
 * Wraps a readable stream in a ring of chunks that holds a window [winStart_, winEnd_) of bytes
 * already read, with pos_ as the reader's place inside that window or at its end. ReadMore alone
 * grows the window, and it recycles the oldest chunk only once pos_ has passed it. FillAhead
 * prefetches and swallows failures, while reads the caller asks for go through ReadMoreForCaller
 * and raise. Seeks within reach move pos_ or read forward; any other seek repositions the source
 * and drops the window.
 */
#include "readahead.h"

#include <algorithm>
#include <cstring>

namespace platform {

TReadAheadStream::TReadAheadStream(TStream& source, int32_t chunk, int32_t chunks)
    : source_(source),
      size_(source.Size()),
      origin_(source.Position()),
      chunkSize_(std::max(chunk, 1)),
      chunkCount_(std::max(chunks, 1)),
      chunks_(std::make_unique<Chunk[]>(static_cast<size_t>(chunkCount_))) {
    // A negative origin, from a source that cannot tell its position, starts the window at 0, and
    // Detach then leaves the source alone.
    winStart_ = winEnd_ = pos_ = std::max<int64_t>(origin_, 0);
}

TReadAheadStream::~TReadAheadStream() { Detach(); }

void TReadAheadStream::Detach() {
    if (detached_) return;
    detached_ = true;
    if (origin_ >= 0) source_.Seek(pos_, SeekOrigin::Beginning);
}

const uint8_t* TReadAheadStream::Where(int64_t at, int32_t& run) const {
    // Chunks are full but where the source ran short, so the first guess
    // by length is nearly always the one.
    int32_t i = static_cast<int32_t>(std::min<int64_t>((at - winStart_) / chunkSize_, count_ - 1));
    while (i > 0 && at < ChunkAt(i).start) --i;
    while (at >= ChunkAt(i).End()) ++i;
    const Chunk& c = ChunkAt(i);
    const int32_t off = static_cast<int32_t>(at - c.start);
    // run counts the bytes left in this chunk from at; callers need winStart_ <= at < winEnd_.
    run = c.filled - off;
    return c.data.get() + off;
}

void TReadAheadStream::Copy(int64_t at, int32_t n, uint8_t* out) const {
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

const uint8_t* TReadAheadStream::Contiguous(int64_t at, int32_t n, uint8_t* spare) const {
    int32_t run;
    const uint8_t* p = Where(at, run);
    // spare must hold n bytes; it is used only when the span crosses a chunk boundary.
    if (run >= n) return p;
    Copy(at, n, spare);
    return spare;
}

// Reads one more piece of the wrapped stream into the window; false when
// there is no room (the oldest chunk is not yet behind the position) or
// nothing came.
bool TReadAheadStream::ReadMore() {
    Chunk* c = nullptr;
    if (count_ > 0 && ChunkAt(count_ - 1).filled < ChunkAt(count_ - 1).capacity) {
        c = &ChunkAt(count_ - 1);
    } else {
        if (count_ == chunkCount_) {
            const int64_t end = ChunkAt(0).End();
            // The oldest chunk still holds bytes at or after pos_, so nothing is discarded and the
            // window stops growing.
            if (end > pos_) return false;
            if (observer_) observer_->Recycling(end);
            first_ = (first_ + 1) % chunkCount_;
            --count_;
            winStart_ = count_ > 0 ? ChunkAt(0).start : winEnd_;
        }
        c = &ChunkAt(count_);
        const int64_t left = size_ - winEnd_;
        // A known size shrinks the last chunk: with size 1000, chunk 256 and winEnd_ 768 it asks
        // for 232. At 1000 it asks for 1 byte, so reading past the known end still probes the
        // source.
        const int32_t want = size_ < 0 || left >= chunkSize_ ? chunkSize_ : static_cast<int32_t>(std::max<int64_t>(left, 1));
        if (c->capacity < want) {
            // No one reads a chunk outside the window, so it may be replaced.
            c->data = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(want));
            c->capacity = want;
        }
        c->start = winEnd_;
        c->filled = 0;
        if (count_++ == 0) winStart_ = winEnd_;
    }
    // A reused buffer may be larger than want, and the read fills whatever capacity remains.
    const int32_t n = source_.Read(c->data.get() + c->filled, c->capacity - c->filled);
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    c->filled += n;
    winEnd_ += n;
    return true;
}

// A read the reader itself asks for: a failure raises to it.
bool TReadAheadStream::ReadMoreForCaller() {
    // A prefetch that threw left the source at an unknown place; seeking back to winEnd_ puts it
    // in step with the window before the retry.
    if (sourceLost_) {
        source_.Seek(winEnd_, SeekOrigin::Beginning);
        sourceLost_ = false;
    }
    return ReadMore();
}

bool TReadAheadStream::FillAhead() {
    bool any = false;
    while (!eof_ && (count_ < chunkCount_ || ChunkAt(0).End() <= pos_)) {
        try {
            if (!ReadMore()) break;
        } catch (...) {
            // Prefetch never raises: eof_ stops further prefetching, and sourceLost_ makes the
            // next read the caller asks for re-seek and try again, raising then.
            eof_ = true;
            sourceLost_ = true;
            break;
        }
        any = true;
    }
    return any;
}

bool TReadAheadStream::FillTo(int64_t end) {
    while (winEnd_ < end) {
        if (!ReadMoreForCaller()) return false;
    }
    return true;
}

void TReadAheadStream::Drop() {
    if (observer_) observer_->Dropping();
    count_ = 0;
    first_ = 0;
    // Chunk buffers are kept for reuse; only the count and the ring start are reset.
    winStart_ = winEnd_;  // empty, where the wrapped stream stands
}

int32_t TReadAheadStream::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    bool grew = false;
    int32_t done = 0;
    while (done < count) {
        if (pos_ < winEnd_) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(winEnd_ - pos_, count - done));
            Copy(pos_, n, out + done);
            pos_ += n;
            done += n;
            continue;
        }
        if (count - done >= chunkSize_) {
            // A large read goes straight through, past the window.
            Drop();
            if (sourceLost_) source_.Seek(winEnd_, SeekOrigin::Beginning);
            sourceLost_ = false;
            const int32_t n = source_.Read(out + done, count - done);
            if (n <= 0) break;
            done += n;
            // The window was empty with pos_ equal to winEnd_, so all three advance together by n.
            pos_ = winStart_ = winEnd_ = pos_ + n;
            continue;
        }
        if (!ReadMoreForCaller()) break;
        grew = true;
    }
    if (observer_) observer_->Moved(grew);
    return done;
}

int32_t TReadAheadStream::Write(const void*, int32_t) { return 0; }

int64_t TReadAheadStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t target;
    switch (origin) {
        case SeekOrigin::Beginning: target = offset; break;
        case SeekOrigin::Current: target = pos_ + offset; break;
        default: target = size_ + offset; break;
    }
    if (target < 0) return -1;
    if (target >= winStart_ && target <= winEnd_) {
        if (target != pos_) {
            pos_ = target;
            if (observer_) observer_->Moved(false);
        }
        return target;
    }
    // With an observer, a target up to chunkSize_ * chunkCount_ bytes past the window is reached
    // by reading on rather than seeking; with 64 KiB chunks and 4 chunks, that is up to 256 KiB.
    if (observer_ && target > winEnd_ && target - winEnd_ <= int64_t{chunkSize_} * chunkCount_) {
        bool grew = false;
        for (;;) {
            // Moving pos_ forward each round lets ReadMore recycle chunks the reader has passed.
            pos_ = std::min(target, winEnd_);
            if (winEnd_ >= target || !ReadMoreForCaller()) break;
            grew = true;
        }
        if (pos_ == target || grew) observer_->Moved(grew);
        if (pos_ == target) return target;
    }
    const int64_t r = source_.Seek(target, SeekOrigin::Beginning);
    if (r < 0) {
        // Where the source refuses, the position stays where it was.
        source_.Seek(winEnd_, SeekOrigin::Beginning);
        sourceLost_ = false;
        return -1;
    }
    Drop();
    pos_ = winStart_ = winEnd_ = r;
    eof_ = false;
    sourceLost_ = false;
    return r;
}

}  // namespace platform
