/*
 * Reads the identity block's text fields by each field's rule. ReadBounded stops at the field's
 * width or its first NUL, ReadUnbounded at the first NUL wherever it lies, and ReadFieldSafe
 * applies either rule without reading past a given end.
 */
#include "identity.h"

#include <cstring>

namespace identity {

std::string ReadBounded(const uint8_t* block, const Field& f) {
    const char* p = reinterpret_cast<const char*>(block + f.offset);
    const void* nul = std::memchr(p, 0, f.width);
    return std::string(p, nul ? static_cast<const char*>(nul) - p : f.width);
}

std::string ReadUnbounded(const uint8_t* block, const Field& f) {
    return std::string(reinterpret_cast<const char*>(block + f.offset));
}

std::string ReadFieldSafe(const uint8_t* block, const uint8_t* end, const Field& f) {
    const uint8_t* p = block + f.offset;
    if (p >= end) return std::string();
    size_t limit = static_cast<size_t>(end - p);
    // An unbounded field is limited by the buffer's end alone: TourProjectName at offset 86 in a
    // 100-byte buffer reads at most 14 bytes.
    if (f.bounded && f.width < limit) limit = f.width;
    const void* nul = std::memchr(p, 0, limit);
    return std::string(reinterpret_cast<const char*>(p), nul ? static_cast<const uint8_t*>(nul) - p : limit);
}

}  // namespace identity
