// TReadAheadStream: reads another stream in large chunks and serves small
// reads from memory, so a reader that takes a 4-byte length and then the
// bytes it announces costs one system call per chunk instead of two per
// record. Reading only: writes are refused.
//
// The wrapped stream stays the caller's. Its position runs ahead while the
// wrapper is in use; Detach (or the destructor) puts it back at the
// wrapper's own position, so a caller that goes on reading the wrapped
// stream afterwards finds it exactly where the reading stopped.
#pragma once

#include <memory>

#include "streams.h"

namespace platform {

class TReadAheadStream : public TStream {
public:
    // Wraps source from its current position; chunk is the read size.
    explicit TReadAheadStream(TStream& source, int32_t chunk = 64 * 1024);
    ~TReadAheadStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    // Refused: returns 0.
    int32_t Write(const void* buffer, int32_t count) override;
    // Moves the logical position. A forward move within the chunk in memory
    // costs nothing; any other move drops the chunk. Returns the new
    // position, or -1 when it is refused (the position then stays).
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    // The wrapped stream's size when wrapping began: the bounds checks of a
    // reader ask for it at every record.
    int64_t Size() override { return size_; }

    // Puts the wrapped stream at this stream's position. Safe to call more
    // than once; the destructor calls it.
    void Detach();

private:
    TStream& source_;
    std::unique_ptr<uint8_t[]> buffer_;
    int32_t chunk_;
    int32_t capacity_ = 0;  // of buffer_, allocated at the first read
    int64_t size_;
    int64_t bufferStart_;  // position of buffer_[0] in the source
    int32_t filled_ = 0;   // bytes in buffer_
    int32_t offset_ = 0;   // next byte to serve
    bool detached_ = false;
};

}  // namespace platform
