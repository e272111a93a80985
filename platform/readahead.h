// TReadAheadStream: reads another stream in large chunks and serves small
// reads from memory, so a reader that takes a 4-byte length and then the
// bytes it announces costs one system call per chunk instead of two per
// record. Reading only: writes are refused.
//
// The wrapped stream stays the caller's. Its position runs ahead while the
// wrapper is in use; Detach (or the destructor) puts it back at the
// wrapper's own position, so a caller that goes on reading the wrapped
// stream afterwards finds it exactly where the reading stopped.
//
// The window. The bytes in memory are a ring of up to `chunks` chunks,
// consecutive in the source, [WindowStart(), WindowEnd()); the wrapped
// stream stands at WindowEnd(). A plain reader uses one chunk. A reader that
// also looks at the bytes ahead of its position (the restore's decode-ahead)
// asks for several, reads ahead with FillAhead, looks at window bytes in
// place with Where/Copy, and is told through a TWindowObserver before any
// window byte is let go, so that another thread may read window bytes the
// observer hands it until then; a reader that sums what it passes (the
// whole-archive check) takes the bytes there, as they are let go. A chunk
// is sized to what the source still holds, up to the chunk size: a small
// archive costs no full chunk. Every window call is the caller's thread's
// alone.
#pragma once

#include <cstdint>
#include <memory>

#include "streams.h"

namespace platform {

// Told by a TReadAheadStream about its window, on the caller's thread.
class TWindowObserver {
public:
    // The oldest chunk, bytes up to `end` (all behind the position), is about
    // to be reused: once this returns, nothing may read those bytes.
    virtual void Recycling(int64_t end) = 0;
    // The whole window is about to be let go (a move out of its reach, or a
    // read larger than a chunk): once this returns, nothing may read it.
    virtual void Dropping() = 0;
    // A Read or Seek moved the position (or a Read found it at the end);
    // `grew`: bytes came into the window meanwhile.
    virtual void Moved(bool grew) = 0;

protected:
    ~TWindowObserver() = default;
};

class TReadAheadStream : public TStream {
public:
    // Wraps source from its current position; chunk is the read size,
    // chunks the number the window holds (at least 1).
    explicit TReadAheadStream(TStream& source, int32_t chunk = 64 * 1024, int32_t chunks = 1);
    ~TReadAheadStream() override;
    TReadAheadStream(const TReadAheadStream&) = delete;
    TReadAheadStream& operator=(const TReadAheadStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    // Refused: returns 0.
    int32_t Write(const void* buffer, int32_t count) override;
    // Moves the logical position. A move within the window costs nothing;
    // with an observer, a forward move within a window's length of its end
    // reads through (so the observer can follow the bytes); any other move
    // drops the window. Returns the new position, or -1 when it is refused
    // (the position then stays).
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    // The wrapped stream's size when wrapping began: the bounds checks of a
    // reader ask for it at every record.
    int64_t Size() override { return size_; }

    // Puts the wrapped stream at this stream's position. Safe to call more
    // than once; the destructor calls it.
    void Detach();

    // --- For a reader that looks ahead.
    void SetObserver(TWindowObserver* observer) { observer_ = observer; }
    int64_t WindowStart() const { return winStart_; }
    int64_t WindowEnd() const { return winEnd_; }
    // Reading ahead found the source's end (or a failure): no more bytes
    // come into the window until the position moves out of it.
    bool Exhausted() const { return eof_; }
    // Reads until every chunk holds bytes at or past the position, or the
    // source ends. A failure here only ends the reading ahead: the next
    // Read meets it again. True when bytes came.
    bool FillAhead();
    // Reads until the window reaches `end`; false when the source ends (or
    // the window has no room) first. Failures raise as Read's do.
    bool FillTo(int64_t end);
    // The window byte at `at` (WindowStart() <= at < WindowEnd()) and in
    // `run` how many follow it in the same chunk.
    const uint8_t* Where(int64_t at, int32_t& run) const;
    // n window bytes from `at` into out.
    void Copy(int64_t at, int32_t n, uint8_t* out) const;
    // n window bytes from `at`: in place when they lie in one chunk, else
    // copied into spare.
    const uint8_t* Contiguous(int64_t at, int32_t n, uint8_t* spare) const;
    // Moves the position over n window bytes (at most WindowEnd() -
    // Position()) without telling the observer: the observer takes them.
    void Skip(int32_t n) { pos_ += n; }

private:
    struct Chunk {
        std::unique_ptr<uint8_t[]> data;
        int32_t capacity = 0;
        int64_t start = 0;
        int32_t filled = 0;
        int64_t End() const { return start + filled; }
    };
    Chunk& ChunkAt(int32_t i) const { return chunks_[static_cast<size_t>((first_ + i) % chunkCount_)]; }
    bool ReadMore();
    bool ReadMoreForCaller();
    void Drop();

    TStream& source_;
    const int64_t size_;
    const int64_t origin_;  // the wrapped stream's position at wrapping; negative: it has none
    const int32_t chunkSize_;
    const int32_t chunkCount_;
    std::unique_ptr<Chunk[]> chunks_;
    int32_t first_ = 0;  // ring index of the oldest chunk
    int32_t count_ = 0;  // chunks in the window
    int64_t winStart_;
    int64_t winEnd_;
    int64_t pos_;
    bool eof_ = false;
    bool sourceLost_ = false;  // a read ahead raised: where the wrapped stream stands is unknown
    bool detached_ = false;
    TWindowObserver* observer_ = nullptr;
};

}  // namespace platform
