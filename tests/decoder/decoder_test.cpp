// The block decoder's fast path against zlib: whatever a block holds,
// intact, damaged or hand-made to exploit where libdeflate is more lenient
// than zlib, InflateBlock must give exactly what zlib alone
// gives: the same result code, the same decoded bytes (partial output
// included) and the same unused input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/blocks.h"
#include "archive/format.h"
#include "deflate_writer.h"
#include "tests/support/archive_builder.h"

#ifdef SEALBOX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using namespace deflate_writer;
using archive::InflateResult;
using fixture::Noise;

std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "Block " + std::to_string(s.size() % 977) + " of the product's files; ";
    s.resize(n);
    return s;
}

// Compresses with zlib's encoder; flushAt > 0 ends a deflate block there
// (Z_FULL_FLUSH), so the stream holds more than one block.
std::string Compress(const std::string& data, int level, size_t flushAt = 0, const std::string& dictionary = "") {
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) throw std::runtime_error("deflateInit");
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    if (flushAt > 0 && flushAt < data.size()) {
        z.avail_in = static_cast<uInt>(flushAt);
        deflate(&z, Z_FULL_FLUSH);
        z.avail_in = static_cast<uInt>(data.size() - flushAt);
    } else {
        z.avail_in = static_cast<uInt>(data.size());
    }
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Decoded {
    InflateResult r;
    std::string bytes;
};

Decoded Run(InflateResult (*decode)(const uint8_t*, int32_t, uint8_t*), const std::string& block) {
    std::vector<uint8_t> out(archive::kMaxBlock, 0xA5);
    Decoded d;
    d.r = decode(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()), out.data());
    d.bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(d.r.decoded));
    return d;
}

// The fast path gives what zlib alone gives; returns zlib's result for
// further checks.
Decoded ExpectSameAsZlib(const std::string& block) {
    const Decoded zlib = Run(archive::InflateBlockZlib, block);
    const Decoded fast = Run(archive::InflateBlock, block);
    EXPECT_EQ(fast.r.status, zlib.r.status);
    EXPECT_EQ(fast.r.decoded, zlib.r.decoded);
    EXPECT_EQ(fast.r.unusedInput, zlib.r.unusedInput);
    EXPECT_TRUE(fast.bytes == zlib.bytes) << "decoded bytes differ";
    return zlib;
}

// libdeflate on its own: true when it decodes the stream without error.
// Shows that a hand-made block really is one it would accept.
[[maybe_unused]] bool LibdeflateAloneAccepts(const std::string& block) {
#ifdef SEALBOX_HAVE_LIBDEFLATE
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(archive::kMaxBlock);
    size_t n = 0;
    bool ok = libdeflate_zlib_decompress(d, block.data(), block.size(), out.data(), out.size(), &n) ==
              LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    return ok;
#else
    (void)block;
    return false;
#endif
}

// --- Hand-made blocks ------------------------------------------------------

// 'a' and a match of 258 at distance 1: 259 times 'a'. Literal/length
// code: 'a' 1 bit, end of block and symbol 285 2 bits each; distance code:
// symbols 0 and 1 of 1 bit. Every code is complete and zlib accepts it.
DynamicBlock RunOfA() {
    DynamicBlock b;
    b.litlen.assign(286, 0);
    b.litlen['a'] = 1;
    b.litlen[256] = 2;
    b.litlen[285] = 2;
    b.dist = {1, 1};
    b.data = {{'a'}, {285, 0, 0, 0}, {256}};
    return b;
}

std::string Stream(const DynamicBlock& b, const std::string& decoded) {
    BitWriter w;
    b.Write(w);
    return ZlibStream(w.Bytes(), decoded);
}

std::string FixedStream(const std::vector<Symbol>& data, const std::string& decoded) {
    BitWriter w;
    WriteFixedBlock(w, data);
    return ZlibStream(w.Bytes(), decoded);
}

TEST(FastPath, HandMadeBlocksWhereLibdeflateIsMoreLenientDecodeAsZlibDoes) {
    const std::string a259(259, 'a');
    struct Case {
        const char* what;
        std::string block;
        bool zlibAccepts;
        bool libdeflateAccepts;
    };
    std::vector<Case> cases;
    cases.push_back({"complete codes, zlib's rules", Stream(RunOfA(), a259), true, true});
    {
        DynamicBlock b = RunOfA();
        b.litlen.resize(288, 0);  // HLIT 31: 288 literal/length lengths
        cases.push_back({"288 literal/length lengths", Stream(b, a259), false, true});
    }
    {
        DynamicBlock b = RunOfA();
        b.dist.resize(32, 0);  // HDIST 31
        cases.push_back({"32 distance lengths", Stream(b, a259), false, true});
    }
    {
        DynamicBlock b = RunOfA();
        for (uint8_t l : b.litlen) b.lengthSymbols.push_back({l, 0});
        // Three distance lengths sent as 1, 1 and a run of three zeros,
        // which ends two lengths past the last one.
        b.dist = {1, 1, 0};
        b.lengthSymbols.push_back({1, 0});
        b.lengthSymbols.push_back({1, 0});
        b.lengthSymbols.push_back({17, 0});
        cases.push_back({"a zero run past the last length", Stream(b, a259), false, true});
    }
    {
        DynamicBlock b = RunOfA();
        b.dist = {1};  // one codeword, "0"
        b.data[1].distanceCodeword = 1;
        cases.push_back({"one-codeword distance code, unused codeword sent", Stream(b, a259), false, true});
        b.data[1].distanceCodeword = 0;
        cases.push_back({"one-codeword distance code, its codeword sent", Stream(b, a259), true, true});
    }
    {
        DynamicBlock b = RunOfA();
        b.dist = {0};  // no distance code at all, yet a match
        b.data[1].distanceCodeword = 0;
        cases.push_back({"empty distance code with a match", Stream(b, a259), false, true});
    }
    {
        DynamicBlock b;
        b.litlen.assign(257, 0);
        b.litlen[256] = 1;  // the end of block is the only codeword, "0"
        b.dist = {0};
        b.data = {{256}};
        b.data[0].litlenCodeword = 1;
        cases.push_back({"one-codeword literal code, unused codeword sent", Stream(b, ""), false, true});
    }
    {
        DynamicBlock b = RunOfA();
        b.precode.assign(19, 0);
        b.precode[1] = 1;  // every length 1: over-subscribed
        b.lengthSymbols.assign(b.litlen.size() + b.dist.size(), {1, 0});
        cases.push_back({"one-codeword precode", Stream(b, a259), false, false});
    }
    for (unsigned sym : {286u, 287u})
        cases.push_back({sym == 286 ? "fixed code, symbol 286" : "fixed code, symbol 287",
                         FixedStream({{'a'}, {sym, 0, 0, 0}, {256}}, a259), false, true});
    cases.push_back({"fixed code, symbol 285", FixedStream({{'a'}, {285, 0, 0, 0}, {256}}, a259), true, true});
    {
        BitWriter w;  // a stored block, then the hand-made dynamic one
        w.Put(0, 1);
        w.Put(0, 2);
        w.Put(0, 5);  // up to the byte boundary
        for (uint32_t v : {3u, 0xFFFCu}) w.Put(v, 16);
        for (char c : std::string("xyz")) w.Put(static_cast<uint8_t>(c), 8);
        RunOfA().Write(w);
        cases.push_back({"stored block before the dynamic one", ZlibStream(w.Bytes(), "xyz" + a259), true, true});
    }
    {
        BitWriter w;  // two dynamic blocks
        RunOfA().Write(w, false);
        RunOfA().Write(w, true);
        cases.push_back({"two dynamic blocks", ZlibStream(w.Bytes(), a259 + a259), true, true});
    }
    for (unsigned sym : {285u, 287u}) {
        BitWriter w;  // a fixed-code block, then the hand-made dynamic one
        WriteFixedBlock(w, {{'b'}, {sym, 0, 0, 0}, {256}}, false);
        RunOfA().Write(w);
        cases.push_back({sym == 285 ? "fixed-code block before the dynamic one"
                                    : "fixed-code block with symbol 287 before the dynamic one",
                         ZlibStream(w.Bytes(), std::string(259, 'b') + a259), sym == 285, true});
    }
    {
        // Distance code 30 of the fixed code: refused by both.
        cases.push_back({"fixed code, distance code 30", FixedStream({{'a'}, {285, 0, 0, 30, 0, 13}, {256}}, a259),
                         false, false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded zlib = ExpectSameAsZlib(c.block);
        EXPECT_EQ(!zlib.r.Failed() && zlib.r.status == Z_STREAM_END, c.zlibAccepts) << zlib.r.status;
        if (archive::FastDecoderBuiltIn()) {
            EXPECT_EQ(LibdeflateAloneAccepts(c.block), c.libdeflateAccepts);
        }
    }
}

TEST(FastPath, AdmitsWhatZlibsEncoderWrites) {
    // Not a matter of behaviour but of speed: the fast path must not quietly
    // turn itself off for the blocks a packer writes.
    const std::string text = Text(archive::kMaxBlock);
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const std::string block = Compress(text, level);
        EXPECT_TRUE(archive::FastPathAgreesWithZlib(reinterpret_cast<const uint8_t*>(block.data()),
                                                    static_cast<int32_t>(block.size())));
    }
}

// --- Damaged blocks from zlib's encoder ------------------------------------

struct Base {
    const char* what;
    std::string block;
};

std::vector<Base> Bases() {
    const std::string text = Text(archive::kMaxBlock);
    return {
        {"text, level 6", Compress(text, 6)},
        {"text, level 1", Compress(text, 1)},
        {"text, level 9, 3000 bytes", Compress(text.substr(0, 3000), 9)},
        {"stored, level 0", Compress(text.substr(0, 2000), 0)},
        {"fixed code, short", Compress("short text", 6)},
        {"empty", Compress("", 6)},
        {"noise", Compress(Noise(6000, 7), 6)},
        {"two blocks", Compress(text.substr(0, 9000), 6, 4000)},
        {"20,000 decoded bytes", Compress(Text(20000), 6)},
        {"preset dictionary", Compress(text.substr(0, 500), 6, 0, "Block 1 of the")},
    };
}

TEST(FastPath, IntactAndDamagedBlocksDecodeAsZlibDoes) {
    for (const Base& base : Bases()) {
        SCOPED_TRACE(base.what);
        const std::string& b = base.block;
        std::vector<std::pair<std::string, std::string>> damaged = {{"intact", b}};
        // Cut short: every length for the first bytes, then every 61st.
        for (size_t n = 0; n < b.size(); n += n < 64 ? 1 : 61) damaged.push_back({"cut to " + std::to_string(n), b.substr(0, n)});
        damaged.push_back({"last byte cut", b.substr(0, b.size() - 1)});
        // Trailing bytes after the stream.
        damaged.push_back({"trailing bytes", b + "tail"});
        // Every bit of the first 48 bytes (headers, code lengths), every
        // 97th bit after, and each byte of the Adler-32.
        for (size_t bit = 0; bit < b.size() * 8; bit += bit < 48 * 8 ? 1 : 97) {
            std::string d = b;
            d[bit / 8] = static_cast<char>(d[bit / 8] ^ (1 << (bit % 8)));
            damaged.push_back({"bit " + std::to_string(bit) + " flipped", d});
        }
        for (size_t i = 1; i <= 4 && i <= b.size(); ++i) {
            std::string d = b;
            d[b.size() - i] = static_cast<char>(d[b.size() - i] + 1);
            damaged.push_back({"check byte " + std::to_string(i) + " changed", d});
        }
        for (const auto& [what, block] : damaged) {
            SCOPED_TRACE(what);
            ExpectSameAsZlib(block);
        }
    }
}

TEST(FastPath, KnownResultsOfTheZlibRule) {
    // The rules the restore relies on, through the fast path.
    const std::string text = Text(archive::kMaxBlock);
    struct Case {
        const char* what;
        std::string block;
        int status;
        int32_t decoded;
    };
    std::string badCheck = Compress(text, 6);
    badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
    const std::string full = Compress(Text(20000), 6);
    const Case cases[] = {
        {"intact", Compress(text, 6), Z_STREAM_END, archive::kMaxBlock},
        {"wrong Adler-32: every byte decoded, then the failure", badCheck, Z_DATA_ERROR, archive::kMaxBlock},
        {"more than 16,384 bytes: the first 16,384, no failure", full, Z_OK, archive::kMaxBlock},
        {"preset dictionary: nothing, no failure", Compress("abc", 6, 0, "abc"), Z_NEED_DICT, 0},
        {"cut inside the data: what was decoded, no failure", Compress(text, 6).substr(0, 200), Z_OK, -1},
        {"bad header check", "\x78\x02" + Compress(text, 6).substr(2), Z_DATA_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = ExpectSameAsZlib(c.block);
        EXPECT_EQ(d.r.status, c.status);
        if (c.decoded >= 0) {
            EXPECT_EQ(d.r.decoded, c.decoded);
        }
        EXPECT_TRUE(d.bytes == text.substr(0, static_cast<size_t>(d.r.decoded)) ||
                    d.bytes == Text(20000).substr(0, static_cast<size_t>(d.r.decoded)) ||
                    std::string(c.what).find("dictionary") != std::string::npos);
    }
}

TEST(FastPath, RandomlyDamagedBlocksDecodeAsZlibDoes) {
    const std::vector<Base> bases = Bases();
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string& b = bases[next(static_cast<uint32_t>(bases.size()))].block;
        std::string d = b;
        const uint32_t changes = 1 + next(4);
        for (uint32_t k = 0; k < changes && !d.empty(); ++k)
            d[next(static_cast<uint32_t>(d.size()))] = static_cast<char>(next(256));
        if (next(4) == 0 && !d.empty()) d.resize(next(static_cast<uint32_t>(d.size())));
        SCOPED_TRACE("case " + std::to_string(i));
        ExpectSameAsZlib(d);
        if (testing::Test::HasFailure()) break;  // one case tells the story
    }
}

}  // namespace
