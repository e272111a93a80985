#include "blocks.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#ifdef SEALBOX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "format.h"

namespace archive {

InflateResult InflateBlockZlib(const uint8_t* in, int32_t inSize, uint8_t* out) {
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

namespace {

// Reads a deflate stream's bits, least significant first, and refuses to
// go past its end.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}

    // Takes count (0..25) bits into value; false when the data ends first.
    bool Take(unsigned count, uint32_t& value) {
        if (!Have(count)) return false;
        value = static_cast<uint32_t>(hold_ & ((uint64_t{1} << count) - 1));
        Drop(count);
        return true;
    }
    // Makes at least count (0..56) bits available when the data holds them.
    bool Have(unsigned count) {
        if (bits_ >= count) return true;
        if (end_ - next_ >= 8) {
            // Eight bytes at once: as many whole bytes as fit the buffer.
            uint64_t word = 0;
            for (int i = 7; i >= 0; --i) word = word << 8 | next_[i];
            hold_ |= word << bits_;
            next_ += (63 - bits_) >> 3;
            bits_ |= 56;
            return true;
        }
        while (bits_ < count) {
            if (next_ == end_) return false;
            hold_ |= uint64_t{*next_++} << bits_;
            bits_ += 8;
        }
        return true;
    }
    uint32_t Peek() const { return static_cast<uint32_t>(hold_); }
    void Drop(unsigned count) {
        hold_ >>= count;
        bits_ -= count;
    }
    // Drops the bits up to the next byte boundary and hands back whole
    // bytes already taken in, so the reader stands at a byte.
    void AlignToByte() {
        Drop(bits_ & 7);
        next_ -= bits_ / 8;
        hold_ = 0;
        bits_ = 0;
    }
    // Passes over count whole bytes (after AlignToByte).
    bool SkipBytes(size_t count) {
        if (static_cast<size_t>(end_ - next_) < count) return false;
        next_ += count;
        return true;
    }

private:
    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t hold_ = 0;
    unsigned bits_ = 0;
};

constexpr unsigned kMaxCodeLength = 15;

// True when the lengths (0 = unused) form a complete prefix code: every
// bit string is the beginning of exactly one codeword. An over-subscribed
// code and an incomplete one (also one codeword, or none) are not.
bool IsCompleteCode(const uint8_t* lengths, unsigned count) {
    uint32_t used = 0;  // in units of 2^-kMaxCodeLength of the code space
    for (unsigned i = 0; i < count; ++i)
        if (lengths[i] != 0) used += uint32_t{1} << (kMaxCodeLength - lengths[i]);
    return used == uint32_t{1} << kMaxCodeLength;
}

// The header of a dynamic Huffman block, after BFINAL and BTYPE, checked
// as zlib checks it; true when zlib accepts it and all three codes are
// complete.
bool DynamicHeaderAgrees(BitReader& bits) {
    uint32_t hlit, hdist, hclen;
    if (!bits.Take(5, hlit) || !bits.Take(5, hdist) || !bits.Take(4, hclen)) return false;
    const unsigned nlen = hlit + 257, ndist = hdist + 1, ncode = hclen + 4;
    if (nlen > 286 || ndist > 30) return false;  // zlib: too many length or distance symbols

    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        uint32_t v;
        if (!bits.Take(3, v)) return false;
        codeLengths[kOrder[i]] = static_cast<uint8_t>(v);
    }
    if (!IsCompleteCode(codeLengths, 19)) return false;

    // A table over the next 7 bits: symbol and length of the codeword they
    // begin with (canonical codes, sent most significant bit first).
    constexpr unsigned kTableBits = 7;
    struct Entry {
        uint8_t symbol, length;
    } table[1u << kTableBits] = {};
    {
        unsigned count[8] = {}, next[8] = {};
        for (uint8_t l : codeLengths) ++count[l];
        count[0] = 0;
        for (unsigned l = 1, code = 0; l <= kTableBits; ++l) {
            code = (code + count[l - 1]) << 1;
            next[l] = code;
        }
        for (uint8_t sym = 0; sym < 19; ++sym) {
            const unsigned l = codeLengths[sym];
            if (l == 0) continue;
            unsigned code = next[l]++, reversed = 0;
            for (unsigned b = 0; b < l; ++b) reversed |= ((code >> b) & 1u) << (l - 1 - b);
            for (unsigned fill = reversed; fill < (1u << kTableBits); fill += 1u << l) table[fill] = {sym, uint8_t(l)};
        }
    }

    uint8_t lengths[286 + 30];
    unsigned have = 0;
    while (have < nlen + ndist) {
        // The table's longest codeword and the longest repeat field.
        bits.Have(kTableBits + 7);
        const Entry e = table[bits.Peek() & ((1u << kTableBits) - 1)];
        uint32_t dummy;
        if (!bits.Take(e.length, dummy)) return false;
        unsigned repeat = 1, extra = 0, base = 0;
        uint8_t value = e.symbol;
        if (e.symbol == 16) {
            if (have == 0) return false;  // zlib: invalid bit length repeat
            value = lengths[have - 1], extra = 2, base = 3;
        } else if (e.symbol == 17) {
            value = 0, extra = 3, base = 3;
        } else if (e.symbol == 18) {
            value = 0, extra = 7, base = 11;
        }
        if (e.symbol >= 16) {
            uint32_t v;
            if (!bits.Take(extra, v)) return false;
            repeat = base + v;
        }
        if (have + repeat > nlen + ndist) return false;  // zlib: invalid bit length repeat
        while (repeat--) lengths[have++] = value;
    }
    if (lengths[256] == 0) return false;  // zlib: missing end-of-block
    return IsCompleteCode(lengths, nlen) && IsCompleteCode(lengths + nlen, ndist);
}

}  // namespace

bool FastPathAgreesWithZlib(const uint8_t* in, int32_t inSize) {
    constexpr int32_t kZlibHeader = 2;
    if (inSize < kZlibHeader) return false;
    BitReader bits(in + kZlibHeader, static_cast<size_t>(inSize - kZlibHeader));
    for (;;) {
        uint32_t final, type;
        if (!bits.Take(1, final) || !bits.Take(2, type)) return false;
        if (type == 0) {
            bits.AlignToByte();
            uint32_t len, nlen;
            if (!bits.Take(16, len) || !bits.Take(16, nlen) || len != (~nlen & 0xFFFF)) return false;
            bits.AlignToByte();  // hands back the bytes read ahead
            if (!bits.SkipBytes(len)) return false;
            if (final) return true;
            continue;
        }
        // A fixed-code block may hold the symbols 286 and 287, and the end
        // of a block is only found by decoding it.
        return type == 2 && final && DynamicHeaderAgrees(bits);
    }
}

bool FastDecoderBuiltIn() {
#ifdef SEALBOX_HAVE_LIBDEFLATE
    return true;
#else
    return false;
#endif
}

// libdeflate's decompressor, named so the header needs no libdeflate.
struct BlockDecoder::Tables {
#ifdef SEALBOX_HAVE_LIBDEFLATE
    Tables() : d(libdeflate_alloc_decompressor()) {}
    ~Tables() { libdeflate_free_decompressor(d); }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    libdeflate_decompressor* const d;
#endif
};

BlockDecoder::BlockDecoder() = default;
BlockDecoder::~BlockDecoder() = default;

InflateResult BlockDecoder::Inflate(const uint8_t* in, int32_t inSize, uint8_t* out) {
#ifdef SEALBOX_HAVE_LIBDEFLATE
    if (inSize > 0 && FastPathAgreesWithZlib(in, inSize)) {
        if (!tables_) {
            try {
                tables_ = std::make_unique<Tables>();
            } catch (const std::bad_alloc&) {
            }
        }
        size_t inUsed = 0, outUsed = 0;
        if (tables_ && tables_->d && libdeflate_zlib_decompress_ex(tables_->d, in, static_cast<size_t>(inSize), out, kMaxBlock,
                                                     &inUsed, &outUsed) == LIBDEFLATE_SUCCESS) {
            InflateResult r;
            r.status = Z_STREAM_END;
            r.decoded = static_cast<int32_t>(outUsed);
            r.unusedInput = inSize - static_cast<int32_t>(inUsed);
            return r;
        }
        // Not decoded in full (or no memory for the tables): zlib says
        // what this block gives.
    }
#endif
    return InflateBlockZlib(in, inSize, out);
}

InflateResult InflateBlock(const uint8_t* in, int32_t inSize, uint8_t* out) {
    return BlockDecoder().Inflate(in, inSize, out);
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
