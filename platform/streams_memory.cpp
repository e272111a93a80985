// TStream::CopyFrom and TMemoryStream, apart from the rest of the streams:
// the linker drops code by whole object, and the installer uses neither.
#include "streams.h"

#include <algorithm>
#include <cstring>

namespace platform {

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 copies the whole source: it rewinds the source and takes its size.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // One buffer of at most 64 KB, smaller for a short copy; e.g. 100,000 bytes go as 65,536 and
    // then 34,464.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    int64_t done = 0;
    while (done < count) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, static_cast<int64_t>(buf.size())));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    // Reading at or past the end, which a Seek may set, gives 0 rather than failing.
    if (count <= 0 || pos_ >= Size()) return 0;
    int64_t n = std::min<int64_t>(count, Size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    size_t end = static_cast<size_t>(pos_) + static_cast<size_t>(count);
    // A write past the end grows the data; a gap left by a Seek beyond the end is filled with zero
    // bytes.
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ = static_cast<int64_t>(end);
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Beginning ? 0 : origin == SeekOrigin::Current ? pos_ : Size();
    int64_t target = base + offset;
    // A negative target is refused and the position stays; a target past the end is allowed.
    if (target < 0) return -1;
    pos_ = target;
    return pos_;
}

}  // namespace platform
