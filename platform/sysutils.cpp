/*
 * Formatting and text helpers behind sysutils.h: printf-style formatting into a string, integers
 * to decimal text, joining pieces, words for file faults and a text hash.
 */
#include "sysutils.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace platform {

namespace {
// The Windows C runtime's own printf is enough for our formats; mingw's
// replacement, which the C++ headers select, adds about 18 KB to every
// program.
int FormatInto(char* buf, size_t size, const char* fmt, va_list ap) {
#ifdef _WIN32
    // With no buffer only the length is measured: _vscprintf counts the characters, and vsnprintf
    // does so when given no room.
    return buf ? _vsnprintf(buf, size, fmt, ap) : _vscprintf(fmt, ap);
#else
    return std::vsnprintf(buf, size, fmt, ap);
#endif
}
}  // namespace

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // A va_list is used up by the first pass, so the second pass works on a copy made before it.
    va_copy(ap2, ap);
    int n = FormatInto(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // Room for the terminator the formatter writes, then trimmed: Format("%d", 42) measures 2,
        // writes "42" and a null into 3 bytes, and keeps 2.
        out.resize(static_cast<size_t>(n) + 1);
        FormatInto(&out[0], out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

std::string IntToStr(long long value) {
    // By hand: "%lld" is not understood by every C runtime.
    char buf[24];
    char* p = buf + sizeof buf;
    // The magnitude is taken in unsigned arithmetic so the most negative value, which has no
    // positive counterpart, still converts; e.g. -305 is written backwards as 5, 0, 3, then '-'.
    unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) *--p = '-';
    return std::string(p, buf + sizeof buf);
}

std::string Concat(std::initializer_list<std::string_view> pieces) {
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string out;
    out.reserve(size);
    for (std::string_view piece : pieces) out += piece;
    return out;
}

const char* FileFaultWords(FileFault fault) {
    switch (fault) {
        case FileFault::kDiskFull: return "the disk is full";
        case FileFault::kAccessDenied: return "access was denied";
        case FileFault::kInUse: return "it is in use by another program";
        case FileFault::kPathTooLong: return "its path is too long";
        case FileFault::kNotFound: return "its folder could not be created";
        case FileFault::kNone:
        case FileFault::kOther: break;
    }
    return nullptr;
}

uint64_t HashText(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace platform
