#include "check.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "format.h"
#include "integrity.h"
#include "platform/fileutils.h"
#include "platform/readahead.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "checker.h"
#include "walker.h"

namespace archive {

const char kChecksumMismatch[] = "the archive's checksum does not match: some of its bytes have changed";

using checker::Checker;
using checker::Where;

namespace checker {

// Walks a single stream from its position with large reads.
bool WalkStream(Checker& c, platform::TStream& s, bool decode) {
    platform::TReadAheadStream ahead(s, kWalkChunk);
    ArchiveWalker w(ahead, std::string());
    return c.Walk(w, decode);
}

}  // namespace checker

namespace {

using checker::kWalkChunk;

// Sums [from, to) of the stream under a walk's window from the window's
// own bytes, as the window lets them go. The walk's chunks are far larger
// than a block, so even the blocks it passes over come through the window,
// and the sum costs no read of its own. Bytes that go by outside the window
// (a read larger than a chunk, a move beyond its reach) break the run: the
// sum is then read again whole, which costs time, never a verdict.
class WindowSum : public platform::TWindowObserver {
public:
    WindowSum(platform::TReadAheadStream& window, int64_t from, int64_t to)
        : window_(window), from_(from), summed_(from), to_(to) {}

    void Recycling(int64_t end) override { Take(end); }
    void Dropping() override { Take(window_.WindowEnd()); }
    void Moved(bool) override {}

    // The sum once the walk is over, however far it got: the window's
    // bytes, then the source's beyond them (a walk that stopped early).
    // Detaches the window. False when the source ends first.
    bool Finish(platform::TStream& source, uint32_t& crc, const std::function<void()>& between) {
        Take(window_.WindowEnd());
        window_.SetObserver(nullptr);
        window_.Detach();
        if (broken_) {
            crc_ = 0;
            summed_ = from_;
        }
        crc = crc_;
        return StreamCrc32(source, summed_, to_ - summed_, crc, between);
    }

private:
    void Take(int64_t end) {
        end = std::min(end, to_);
        if (broken_ || end <= summed_) return;
        if (window_.WindowStart() > summed_) {
            broken_ = true;
            return;
        }
        while (summed_ < end) {
            int32_t run;
            const uint8_t* p = window_.Where(summed_, run);
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(run, end - summed_));
            crc_ = Crc32(crc_, p, static_cast<size_t>(n));
            summed_ += n;
        }
    }

    platform::TReadAheadStream& window_;
    const int64_t from_;
    int64_t summed_;  // every byte before it is in crc_
    const int64_t to_;
    uint32_t crc_ = 0;
    bool broken_ = false;
};

// Walks s from span.start and sums the span's archive on the way. The
// sum's verdict comes first: false when it fails, the report then saying
// only that. walked: the walk reached the end marker.
bool WalkSummed(Checker& c, platform::TStream& s, const ArchiveSpan& span, bool decode, bool& walked) {
    platform::TReadAheadStream ahead(s, kWalkChunk);
    WindowSum sum(ahead, span.start, span.recordAt);
    ahead.SetObserver(&sum);
    c.HoldFiles();
    {
        ArchiveWalker w(ahead, std::string());
        walked = c.Walk(w, decode);
    }
    uint32_t crc = 0;
    const bool read = sum.Finish(s, crc, [&c] { c.Between(); });
    if (!read || crc != span.record.crc) return c.SumFails(read, Where(span.where, span.recordAt));
    c.report.hasRecord = true;
    c.TellFiles();
    return true;
}

}  // namespace

CheckReport CheckArchiveAt(platform::TStream& s, const ArchiveSpan& span, const CheckOptions& options) {
    Checker c(options);
    s.SetPosition(span.start);
    bool walked;
    if (span.recordAt < 0)
        walked = WalkStream(c, s, true);
    else if (!WalkSummed(c, s, span, options.decodeAll, walked))
        return c.report;
    if (!walked) return c.report;
    const int64_t end = c.OwnEnd(s, c.End(), span.recordAt);
    if (span.endRule)
        if (std::optional<CheckProblem> p = span.endRule(end)) c.Add(*p);
    c.CheckAgreement();
    return c.report;
}

std::string CheckWhere(const std::string& volume, int64_t at) {
    return platform::Format("%s, offset %lld", volume.c_str(), static_cast<long long>(at));
}

}  // namespace archive
