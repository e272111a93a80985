// The restore's sources of an archive volume: its records read as a stream,
// and its compressed blocks decoded, on the caller's thread or ahead of the
// restore on a second one.
//
// TDecodeAheadSource reads the volume through one platform::TReadAheadStream
// window of several chunks, which the caller's thread alone reads and moves.
// Over the bytes in that window a look-ahead follows the record grammar of
// format.h, judged as records.h judges it, from a point the restore names
// (the first EntryHeader, or a continuation volume's Signature), and lists
// every compressed block it finds as a job in a ring, keyed by the block's
// position and length. A worker decodes jobs into slots of its own; the
// restore asks for each compressed block by ReadCompressedBlock and gets the
// worker's result when the job is there for exactly those bytes, or decodes
// the block itself. Anything the grammar does not expect (a length out of
// range, a bad Signature, a continuation marker, the archive's end) just
// ends the look-ahead: the restore, which reads the same bytes, decides what
// the bytes mean, and whatever it does then is what it does without the
// look-ahead. A block is decoded by archive::InflateBlock on either thread,
// so its bytes and its result are the same.
//
// Memory is bounded: the window and the slots, whatever the archive's size,
// each chunk and slot allocated when first used.
#pragma once

#include <cstdint>
#include <memory>

#include "blocks.h"
#include "platform/streams.h"

namespace archive {

// How the restore reads its source (tests pin it; bench may try sizes).
struct DecodeAheadPolicy {
    enum Use { kAuto, kNever, kAlways };
    // kAuto: with two processors or more, for a volume of at least
    // kDecodeAheadFrom bytes; kAlways: on one processor and for any size
    // as well.
    Use use = kAuto;
    // A larger window or more slots measured no faster on two processors.
    int32_t chunkSize = 256 * 1024;  // bytes per read of the wrapped stream (at least kMaxBlock)
    int32_t chunks = 4;              // chunks in the window (at least 2)
    int32_t slots = 64;              // decoded blocks held ahead (at least 1)
};
// Below this many bytes from the restore's start to the volume's end, a
// second thread costs more than it saves: its start, its window and its
// hand-overs outweigh decoding a few blocks. Measured on two processors
// (bench/small_archives.sh): slower up to 512 KB (a 1 KB archive takes 4x
// as long), even at 1 MB, 1.8x faster from 2 MB.
constexpr int64_t kDecodeAheadFrom = 1024 * 1024;

// What one TDecodeAheadSource did (tests and benchmarks look).
struct DecodeAheadStats {
    bool worker = false;      // a second thread decoded ahead
    int32_t jobs = 0;         // compressed blocks found ahead
    int32_t byWorker = 0;     // decoded on the worker and handed over
    int32_t byCaller = 0;     // decoded by the restore's thread, ahead or not
    int32_t waits = 0;        // times the restore waited for the worker
    bool reachedEnd = false;  // the look-ahead followed the records to the volume's end
};

// Where the restore takes an archive volume from: the records, read as a
// stream, and its compressed blocks, decoded. The restore is given one and
// never asks what kind it is.
class TBlockSource {
public:
    virtual ~TBlockSource() = default;
    // The volume's bytes from where the restore started.
    virtual platform::TStream& Records() = 0;
    // Where the restore's records start at Records()' position: the first
    // NameLength of a volume's entries, or a continuation volume's
    // Signature and BlockList (passOver: the restore passes that list over,
    // so its blocks need not be decoded ahead). Hints only.
    virtual void LookAheadFromEntries() {}
    virtual void LookAheadFromBlockList(bool /*passOver*/) {}
    // Reads the next `size` bytes (1..kMaxBlock) of Records() as one
    // compressed block and returns its decoded bytes, with InflateBlock's
    // result in r: decoded into `output` (kMaxBlock bytes) from a copy in
    // `input` (kMaxBlock bytes), or bytes of the source's own that stay
    // valid until the next call on it. When fewer than `size` bytes remain
    // this fails as ReadBuffer does.
    virtual const uint8_t* ReadCompressedBlock(int32_t size, uint8_t* input, uint8_t* output, InflateResult& r);
    // What decoding ahead did so far (nothing for a source that does not).
    virtual DecodeAheadStats Stats() const { return {}; }
};

// A stream read as it stands, every block decoded on the caller's thread.
class TDirectBlockSource : public TBlockSource {
public:
    explicit TDirectBlockSource(platform::TStream& s) : s_(s) {}
    platform::TStream& Records() override { return s_; }

private:
    platform::TStream& s_;
};

// The restore's source over `source` (from its position): a
// TDecodeAheadSource when the policy, the processors and the volume's size
// allow and its worker starts, otherwise a platform::TReadAheadStream read
// on the caller's thread alone.
std::unique_ptr<TBlockSource> OpenRestoreSource(platform::TStream& source, const DecodeAheadPolicy& policy);

// Decodes the compressed blocks that lie ahead of the restore on a second
// thread (see the top of this file).
class TDecodeAheadSource : public TBlockSource {
public:
    TDecodeAheadSource(platform::TStream& source, const DecodeAheadPolicy& policy);
    // Stops and joins the worker, then puts the wrapped stream back at the
    // records' position.
    ~TDecodeAheadSource() override;

    // False when no worker thread could be started.
    bool Running() const;

    // The window: reads served from memory, a forward move within its reach
    // read through so the look-ahead can follow, any other move dropping it.
    platform::TStream& Records() override;
    // The look-ahead starts at the records' position.
    void LookAheadFromEntries() override;
    void LookAheadFromBlockList(bool passOver) override;
    // The worker's output when it decoded these very bytes, else decoded
    // here (`input` may then hold a copy of the block).
    const uint8_t* ReadCompressedBlock(int32_t size, uint8_t* input, uint8_t* output, InflateResult& r) override;
    DecodeAheadStats Stats() const override;

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

}  // namespace archive
