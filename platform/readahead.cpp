#include "readahead.h"

#include <algorithm>
#include <cstring>

namespace platform {

TReadAheadStream::TReadAheadStream(TStream& source, int32_t chunk)
    : source_(source), chunk_(chunk), size_(source.Size()), bufferStart_(source.Position()) {}

TReadAheadStream::~TReadAheadStream() { Detach(); }

void TReadAheadStream::Detach() {
    if (detached_) return;
    detached_ = true;
    if (bufferStart_ >= 0) source_.Seek(bufferStart_ + offset_, SeekOrigin::Beginning);
}

int32_t TReadAheadStream::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        if (offset_ == filled_) {
            // Large reads go straight through; small ones refill the chunk.
            bufferStart_ += filled_;
            filled_ = offset_ = 0;
            if (count - done >= chunk_) {
                int32_t n = source_.Read(out + done, count - done);
                if (n <= 0) break;
                done += n;
                bufferStart_ += n;
                continue;
            }
            // The buffer is sized to what the source still holds, up to a
            // chunk: a small archive costs no full chunk.
            const int64_t left = size_ - (bufferStart_ + filled_);
            const int32_t want =
                size_ < 0 || left >= chunk_ ? chunk_ : std::max<int32_t>(static_cast<int32_t>(left), 1);
            if (want > capacity_) {
                buffer_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(want));
                capacity_ = want;
            }
            int32_t n = source_.Read(buffer_.get(), capacity_);
            if (n <= 0) break;
            filled_ = n;
        }
        int32_t n = filled_ - offset_;
        if (n > count - done) n = count - done;
        std::memcpy(out + done, buffer_.get() + offset_, static_cast<size_t>(n));
        offset_ += n;
        done += n;
    }
    return done;
}

int32_t TReadAheadStream::Write(const void*, int32_t) { return 0; }

int64_t TReadAheadStream::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t here = bufferStart_ + offset_;
    int64_t target;
    switch (origin) {
        case SeekOrigin::Beginning: target = offset; break;
        case SeekOrigin::Current: target = here + offset; break;
        default: target = size_ + offset; break;
    }
    if (target < 0) return -1;
    if (target >= bufferStart_ && target <= bufferStart_ + filled_) {
        offset_ = static_cast<int32_t>(target - bufferStart_);
        return target;
    }
    int64_t r = source_.Seek(target, SeekOrigin::Beginning);
    if (r < 0) {
        // Where the source refuses, the position stays where it was.
        source_.Seek(bufferStart_ + filled_, SeekOrigin::Beginning);
        return -1;
    }
    bufferStart_ = r;
    filled_ = offset_ = 0;
    return r;
}

}  // namespace platform
