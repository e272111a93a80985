#include "blocks.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "format.h"

namespace archive {

InflateResult InflateBlock(const uint8_t* in, int32_t inSize, uint8_t* out) {
    InflateResult r;
    z_stream z;
    std::memset(&z, 0, sizeof z);
    r.status = inflateInit_(&z, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    bool initFailed = r.status < 0;
    // After a failed inflateInit_ zlib refuses the record (Z_STREAM_ERROR)
    // without touching memory, so the call sequence stays the same.
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(inSize);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(kMaxBlock);
    int status = inflate(&z, Z_NO_FLUSH);
    if (!initFailed) r.status = status;
    r.decoded = static_cast<int32_t>(z.total_out);
    r.unusedInput = static_cast<int32_t>(z.avail_in);
    inflateEnd(&z);
    return r;
}

static_assert(std::numeric_limits<long double>::digits == 64,
              "the progress percentage needs the x87 80-bit long double (64-bit significand)");

namespace {

#if defined(__i386__) || defined(__x86_64__)
// Sets the x87 unit to a 64-bit significand and round-to-nearest for the
// lifetime of the object, then puts the caller's control word back.
class X87ExtendedPrecision {
public:
    X87ExtendedPrecision() {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        uint16_t cw = static_cast<uint16_t>((saved_ & ~0x0F00u) | 0x0300u);  // PC = 11, RC = 00
        __asm__ volatile("fldcw %0" : : "m"(cw));
    }
    ~X87ExtendedPrecision() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }
    X87ExtendedPrecision(const X87ExtendedPrecision&) = delete;
    X87ExtendedPrecision& operator=(const X87ExtendedPrecision&) = delete;

private:
    uint16_t saved_ = 0;
};
#else
#error "the progress percentage is computed on the x87 unit"
#endif

}  // namespace

int ProgressPercent(int32_t done, int32_t total) {
    if (total <= 0) return 100;
    long double percent;
    {
        X87ExtendedPrecision guard;
        // volatile keeps each step a separate, rounded x87 operation.
        volatile long double quotient = static_cast<long double>(done) / static_cast<long double>(total);
        volatile long double product = quotient * 100.0L;
        percent = std::rint(static_cast<long double>(product));
    }
    if (percent < 0) return 0;
    if (percent > 100) return 100;
    return static_cast<int>(percent);
}

}  // namespace archive
