/*
 * Shared TStream code: Size measures by seeking, and ReadBuffer and WriteBuffer turn the
 * subclasses' partial Read and Write calls into exact-length transfers that raise on a short one.
 */
#include "streams.h"


namespace platform {

const char* const kStreamReadError = "Stream read error";
const char* const kStreamWriteError = "Stream write error";

int64_t TStream::Size() {
    // Seeks to the end to learn the size, then back to where the position was.
    int64_t pos = Seek(0, SeekOrigin::Current);
    int64_t size = Seek(0, SeekOrigin::End);
    Seek(pos, SeekOrigin::Beginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        int32_t n = Read(p, count);
        if (n <= 0) throw EStreamError(kStreamReadError);
        p += n;
        count -= n;
    }
    // Reached only with a negative count, which reads nothing.
    if (count < 0) throw EStreamError(kStreamReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        int32_t n = Write(p, count);
        if (n <= 0) throw EStreamError(kStreamWriteError, LastWriteFault());
        p += n;
        count -= n;
    }
}

}  // namespace platform
