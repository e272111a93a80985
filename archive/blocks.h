// The two computations of one block that the restore engine and the
// packer's checker share: decoding a compressed block exactly as the
// restore does, and the progress percentage.
#pragma once

#include <cstdint>

namespace archive {

// What one compressed block gave.
struct InflateResult {
    // The result of inflate (or of inflateInit_ when that failed): negative
    // is a failure; Z_STREAM_END means the zlib stream ended inside the
    // block; Z_OK means it did not (cut short, or more than kMaxBlock
    // decoded bytes, of which the rest is dropped).
    int status = 0;
    // Decoded bytes in the output buffer (zlib's total_out); also valid
    // after a failure, for the bytes decoded before it.
    int32_t decoded = 0;
    // Input bytes that inflate did not consume.
    int32_t unusedInput = 0;
    bool Failed() const { return status < 0; }
};

// Decodes one block that holds a complete zlib stream: inflateInit_ on a
// zero-filled z_stream (default memory functions), one inflate call with
// Z_NO_FLUSH over the whole input and kMaxBlock bytes of output space, then
// inflateEnd. out must hold kMaxBlock bytes. Never raises; nothing is kept
// from one call to the next.
InflateResult InflateBlock(const uint8_t* in, int32_t inSize, uint8_t* out);

// done / total x 100 rounded to a whole number, an exact half to the even
// neighbour, computed with a 64-bit significand: the quotient rounded to
// 64 bits, then its product with 100 rounded to 64 bits, then to a whole
// number. The x87 precision and rounding control are set for the
// computation and restored after it, so the result does not depend on the
// control word the process was started with (Windows starts threads at
// 53-bit precision). A total of 0 or less gives 100; a result outside
// 0..100 (a header whose TotalBytes is too small) is clamped to it.
int ProgressPercent(int32_t done, int32_t total);

}  // namespace archive
