// Decoding speed of an archive's compressed blocks from memory, without
// files: zlib alone (one stream per block, as the restore does), libdeflate
// alone (the ceiling), and the restore's own decoder (libdeflate first where
// the stream's headers let it, zlib behind it). Also counts which blocks
// the fast path takes.
//
//   block_decode ARCHIVE [RUNS]   (a standalone archive's first volume, or
//                                  a self-extracting file; best of RUNS)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "archive/blocks.h"
#include "archive/format.h"
#include "archive/records.h"

#ifdef SEALBOX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

// A compressed block as found in the file buffer: data points into that buffer, so it is valid
// only while the buffer lives, and size is the stored positive BlockLength.
struct Block {
    const uint8_t* data;
    int32_t size;
};

// Reads a little-endian 32-bit value at offset at; throws "archive cut short" when fewer than four
// bytes remain.
int32_t Int32At(const std::vector<uint8_t>& file, size_t at) {
    if (at + 4 > file.size()) throw std::runtime_error("archive cut short");
    uint32_t v = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
                 uint32_t(file[at + 3]) << 24;
    return static_cast<int32_t>(v);
}

// Every compressed block of the archive's first volume, in order.
std::vector<Block> CompressedBlocks(const std::vector<uint8_t>& file, size_t& storedBytes) {
    size_t at = 0;
    // A self-extracting file starts with "MZ" and holds the archive's start offset in its last
    // four bytes; a standalone archive starts at offset 0.
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') at = static_cast<uint32_t>(Int32At(file, file.size() - 4));
    // Passes over the TitleLength field, the title, then TotalBytes and FileCount (four bytes
    // each).
    at += 4 + static_cast<uint32_t>(Int32At(file, at)) + 8;  // title, TotalBytes, FileCount
    std::vector<Block> blocks;
    storedBytes = 0;
    for (;;) {
        int32_t nameLength = Int32At(file, at);
        at += 4;
        if (nameLength == 0) break;
        // A negative NameLength has no name bytes here, so the walk reads the next NameLength
        // right behind it.
        if (nameLength < 0) continue;
        const bool marker = archive::KindOfName(nameLength, &file[at], static_cast<int32_t>(file.size() - at)) ==
                            archive::NameKind::kContinuation;
        at += static_cast<size_t>(nameLength);
        // Blocks of a continuing list lie in later volumes, which this tool does not open, so only
        // the first volume's blocks are measured.
        if (marker) break;  // the rest lies in the next volume
        // Passes over the entry's Stamp and Signature to reach its block list.
        at += 4 + archive::kSignatureSize;
        for (;;) {
            int32_t length = Int32At(file, at);
            at += 4;
            if (length == 0) break;
            const int32_t size = archive::BlockSize(length);
            const size_t n = static_cast<size_t>(size);
            // A negative size from BlockSize, or a block running past the end of the file, stops
            // the scan with an error rather than reading outside the buffer.
            if (size < 0 || at + n > file.size())
                throw std::runtime_error("block outside the format");
            // Only positive lengths (zlib blocks) are kept for timing; stored blocks are only
            // counted in bytes for the summary.
            if (length > 0)
                blocks.push_back({&file[at], length});
            else
                storedBytes += n;
            at += n;
        }
    }
    return blocks;
}

// Returns the shortest wall-clock time of runs calls; with runs of 0 or less, for example from a
// non-numeric RUNS argument, it returns 1e30.
double BestSeconds(int runs, const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: block_decode ARCHIVE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // A file that cannot be opened yields an empty buffer, so the first Int32At throws "archive
    // cut short" and the tool exits with 1.
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t storedBytes = 0;
    std::vector<Block> blocks;
    try {
        blocks = CompressedBlocks(file, storedBytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "block_decode: %s: %s\n", argv[1], e.what());
        return 1;
    }

    // One output buffer of the largest decoded block size, reused by every decoder below; static
    // so it is not placed on the stack.
    static uint8_t out[archive::kMaxBlock];
    size_t decoded = 0, fast = 0, failed = 0;
    // An untimed pass that totals the decoded bytes and the failures, and counts the blocks the
    // fast path would accept.
    for (const Block& b : blocks) {
        archive::InflateResult r = archive::InflateBlockZlib(b.data, b.size, out);
        decoded += static_cast<size_t>(r.decoded);
        if (r.Failed()) ++failed;
        if (archive::FastPathAgreesWithZlib(b.data, b.size)) ++fast;
    }
    // Every speed below divides this same decoded total, so the MB/s figures can be compared even
    // where a decoder fails some blocks.
    const double mb = static_cast<double>(decoded) / 1048576.0;
    std::printf("blocks: %zu compressed (%.1f MB decoded, %zu failing), %.1f MB stored; fast path admits %zu (%.1f%%)\n",
                blocks.size(), mb, failed, static_cast<double>(storedBytes) / 1048576.0, fast,
                blocks.empty() ? 0.0 : 100.0 * static_cast<double>(fast) / static_cast<double>(blocks.size()));

    auto report = [&](const char* name, double seconds) {
        std::printf("%-34s %8.3f s %9.1f MB/s\n", name, seconds, mb / seconds);
    };
    report("zlib, one stream per block", BestSeconds(runs, [&] {
               for (const Block& b : blocks) archive::InflateBlockZlib(b.data, b.size, out);
           }));
#ifdef SEALBOX_HAVE_LIBDEFLATE
    report("libdeflate, one decompressor", BestSeconds(runs, [&] {
               libdeflate_decompressor* d = libdeflate_alloc_decompressor();
               size_t n;
               for (const Block& b : blocks)
                   libdeflate_zlib_decompress(d, b.data, static_cast<size_t>(b.size), out, sizeof out, &n);
               libdeflate_free_decompressor(d);
           }));
#endif
    report(archive::FastDecoderBuiltIn() ? "restore decoder (libdeflate, zlib)" : "restore decoder (zlib)",
           BestSeconds(runs, [&] {
               for (const Block& b : blocks) archive::InflateBlock(b.data, b.size, out);
           }));
    report("  of which the header check", BestSeconds(runs, [&] {
               // volatile keeps the compiler from dropping the header checks, whose results are
               // otherwise unused.
               volatile size_t admitted = 0;
               for (const Block& b : blocks) admitted = admitted + archive::FastPathAgreesWithZlib(b.data, b.size);
           }));
    return 0;
}
