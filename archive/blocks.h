// The two computations of one block that the restore engine and the
// packer's checker share: decoding a compressed block exactly as the
// restore does, and the progress percentage.
#pragma once

#include <cstdint>

namespace archive {

// What one compressed block gave.
struct InflateResult {
    // The result of inflate (or of inflateInit_ when that failed):
    // Z_STREAM_END when the zlib stream ended inside the block; Z_OK when it
    // did not (cut short, or more than kMaxBlock decoded bytes, of which the
    // rest is dropped); Z_NEED_DICT or a negative zlib error otherwise.
    int status = 0;
    // Decoded bytes in the output buffer (zlib's total_out); also valid
    // after a failure, for the bytes decoded before it.
    int32_t decoded = 0;
    // Input bytes that inflate did not consume.
    int32_t unusedInput = 0;
    // A block is good only when its zlib stream ended inside it, so its
    // Adler-32 was checked, within kMaxBlock decoded bytes. A stream cut
    // short, one that runs past kMaxBlock bytes, one that asks for a
    // dictionary and every zlib error fail alike; spare bytes after the
    // stream's end are no failure.
    bool Failed() const { return status != kStreamEnd; }

    static constexpr int kStreamEnd = 1;  // zlib's Z_STREAM_END
};

// Decodes one block that holds a complete zlib stream, with the result
// zlib gives for it: inflateInit_ on a zero-filled z_stream (default memory
// functions), one inflate call with Z_NO_FLUSH over the whole input and
// kMaxBlock bytes of output space, then inflateEnd. out must hold kMaxBlock
// bytes. Never raises; nothing is kept from one call to the next; safe to
// call from several threads at once.
//
// Where the build has libdeflate (FastDecoderBuiltIn), a stream that
// FastPathAgreesWithZlib admits is decoded with it first; any outcome other
// than complete success decodes the block again with InflateBlockZlib, so
// cut streams, over-long output, failed checks and dictionaries give
// exactly what zlib gives, partial output included.
InflateResult InflateBlock(const uint8_t* in, int32_t inSize, uint8_t* out);

// InflateBlock with zlib alone, never libdeflate.
InflateResult InflateBlockZlib(const uint8_t* in, int32_t inSize, uint8_t* out);

// True when InflateBlock tries libdeflate first (the build found it).
bool FastDecoderBuiltIn();

// Whether libdeflate's success on this zlib stream implies zlib's success
// with the same bytes. libdeflate is more lenient than zlib in a few
// places, and zlib's verdict is the one that counts: it accepts more than
// 286 literal/length or 30 distance codes, a code-length repeat that runs
// past the last length, an incomplete code of one codeword (zlib refuses
// the unused codeword's bits, libdeflate decodes both), an empty distance
// code with a match, and the literal/length symbols 286 and 287 of the
// fixed code (as length 258). So this admits a stream only when its blocks
// can be followed to a point past which both decoders read the same
// symbols: stored blocks, fixed-code blocks read to their end without
// those symbols, and finally either the last of these or a last, dynamic
// block whose header zlib accepts and whose three codes are complete (the
// end of a dynamic block is only found by decoding it, so a stream with a
// dynamic block before its last is not admitted). Every other rule
// (distances, output space, the Adler-32 check) is the same in both.
// zlib's encoder writes such streams for nearly every block it is given.
// Reads only in[0, inSize); false for anything it cannot follow.
bool FastPathAgreesWithZlib(const uint8_t* in, int32_t inSize);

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
