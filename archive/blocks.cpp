#include "blocks.h"

#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#ifdef SEALBOX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "format.h"

namespace archive {

static_assert(InflateResult::kStreamEnd == Z_STREAM_END, "InflateResult names zlib's stream end");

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
    // Passes over count (0..56) bits; false when the data ends first.
    bool Skip(unsigned count) {
        if (!Have(count)) return false;
        Drop(count);
        return true;
    }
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

// One entry of a decoding table indexed by the next bits of the stream:
// the symbol whose codeword they begin with, and the codeword's length.
struct Entry {
    uint16_t symbol;
    uint8_t length;
};

// Fills table (2^bits entries) for a complete code whose codewords are at
// most bits long: canonical codewords, sent most significant bit first.
void BuildTable(const uint8_t* lengths, unsigned count, unsigned bits, Entry* table) {
    unsigned lengthCount[kMaxCodeLength + 1] = {}, next[kMaxCodeLength + 1] = {};
    for (unsigned i = 0; i < count; ++i) ++lengthCount[lengths[i]];
    lengthCount[0] = 0;
    for (unsigned l = 1, code = 0; l <= bits; ++l) next[l] = code = (code + lengthCount[l - 1]) << 1;
    for (unsigned sym = 0; sym < count; ++sym) {
        const unsigned l = lengths[sym];
        if (l == 0) continue;
        unsigned code = next[l]++, reversed = 0;
        for (unsigned b = 0; b < l; ++b) reversed |= ((code >> b) & 1u) << (l - 1 - b);
        for (unsigned fill = reversed; fill < (1u << bits); fill += 1u << l)
            table[fill] = {static_cast<uint16_t>(sym), static_cast<uint8_t>(l)};
    }
}

constexpr unsigned kPrecodeBits = 7;
constexpr unsigned kFixedBits = 9;
constexpr uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A fixed-code block, after BFINAL and BTYPE, read to its end of block:
// true when it gets there without a symbol that zlib refuses and libdeflate
// takes (literal/length 286 and 287, decoded by libdeflate as length 258;
// distance codes 30 and 31, which no output of 16,384 bytes could reach
// anyway). Leaves the reader after the end of block.
bool FixedBlockAgrees(BitReader& bits) {
    static const struct FixedTable {
        FixedTable() {
            uint8_t lengths[288];
            for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            BuildTable(lengths, 288, kFixedBits, entries);
        }
        Entry entries[1u << kFixedBits];
    } fixed;
    for (;;) {
        // The longest codeword and the longest extra field.
        bits.Have(kFixedBits + 5);
        const Entry e = fixed.entries[bits.Peek() & ((1u << kFixedBits) - 1)];
        if (!bits.Skip(e.length)) return false;
        if (e.symbol < 256) continue;
        if (e.symbol == 256) return true;
        if (e.symbol > 285) return false;
        uint32_t extra, code;
        if (!bits.Take(kLengthExtraBits[e.symbol - 257], extra) || !bits.Take(5, code)) return false;
        // Distance codewords are 5 bits, most significant first.
        unsigned distance = 0;
        for (unsigned b = 0; b < 5; ++b) distance |= ((code >> b) & 1u) << (4 - b);
        if (distance >= 30 || !bits.Take(kDistanceExtraBits[distance], extra)) return false;
    }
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

    Entry table[1u << kPrecodeBits];
    BuildTable(codeLengths, 19, kPrecodeBits, table);

    // The code lengths are only counted: how much of each code's space its
    // codewords take (as in IsCompleteCode), and whether the end of block
    // has a codeword. Runs of zeros take nothing.
    const unsigned total = nlen + ndist;
    uint32_t used[2] = {0, 0};  // literal/length, distance
    bool endOfBlock = false;
    unsigned have = 0, previous = 0;
    while (have < total) {
        // The longest codeword and the longest repeat field.
        bits.Have(kPrecodeBits + 7);
        const Entry e = table[bits.Peek() & ((1u << kPrecodeBits) - 1)];
        if (!bits.Skip(e.length)) return false;
        if (e.symbol < 16) {
            previous = e.symbol;
            if (previous != 0) {
                used[have >= nlen] += uint32_t{1} << (kMaxCodeLength - previous);
                endOfBlock |= have == 256;
            }
            ++have;
            continue;
        }
        uint32_t v;
        unsigned repeat;
        if (e.symbol == 16) {
            if (have == 0 || !bits.Take(2, v)) return false;  // zlib: invalid bit length repeat
            repeat = 3 + v;
        } else {
            if (!bits.Take(e.symbol == 17 ? 3 : 7, v)) return false;
            repeat = (e.symbol == 17 ? 3 : 11) + v;
            previous = 0;
        }
        if (have + repeat > total) return false;  // zlib: invalid bit length repeat
        if (previous == 0) {
            have += repeat;
            continue;
        }
        for (; repeat > 0; --repeat, ++have) {
            used[have >= nlen] += uint32_t{1} << (kMaxCodeLength - previous);
            endOfBlock |= have == 256;
        }
    }
    constexpr uint32_t kFull = uint32_t{1} << kMaxCodeLength;
    return endOfBlock && used[0] == kFull && used[1] == kFull;  // zlib: missing end-of-block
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
        if (type == 1) {
            if (!FixedBlockAgrees(bits)) return false;
            if (final) return true;
            continue;
        }
        // The end of a dynamic block is only found by decoding it: the
        // last block of the stream must be the first dynamic one.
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

#ifdef SEALBOX_HAVE_LIBDEFLATE
namespace {
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Decompressor = std::unique_ptr<libdeflate_decompressor, FreeDecompressor>;

// A few decompressors (their tables, about 11 KB each) kept between blocks.
// Natively an allocation per block costs nothing measurable, but the
// Windows heap under wine took a third of the decoding time. Lock-free
// slots, so any thread may take one: a thread that finds them all taken
// allocates its own and offers it back afterwards; what the slots hold at
// exit is left to the system.
constexpr int kSpareDecompressors = 4;
std::atomic<libdeflate_decompressor*> gSpare[kSpareDecompressors];

Decompressor TakeDecompressor() {
    for (auto& slot : gSpare)
        if (libdeflate_decompressor* d = slot.exchange(nullptr, std::memory_order_acquire)) return Decompressor(d);
    return Decompressor(libdeflate_alloc_decompressor());
}

void GiveBackDecompressor(Decompressor d) {
    for (auto& slot : gSpare) {
        libdeflate_decompressor* empty = nullptr;
        if (slot.compare_exchange_strong(empty, d.get(), std::memory_order_release)) {
            d.release();
            return;
        }
    }
}
}  // namespace
#endif

InflateResult InflateBlock(const uint8_t* in, int32_t inSize, uint8_t* out) {
#ifdef SEALBOX_HAVE_LIBDEFLATE
    if (inSize > 0 && FastPathAgreesWithZlib(in, inSize)) {
        Decompressor d = TakeDecompressor();
        size_t inUsed = 0, outUsed = 0;
        const bool decoded = d && libdeflate_zlib_decompress_ex(d.get(), in, static_cast<size_t>(inSize), out,
                                                                kMaxBlock, &inUsed, &outUsed) == LIBDEFLATE_SUCCESS;
        if (d) GiveBackDecompressor(std::move(d));
        if (decoded) {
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
