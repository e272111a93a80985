/*
 * Works on the stub by streaming. ScanForMarker finds the marker, CheckIdentityValues tests the
 * five values against the widths in identity::kFields, MakeIdentityBlock lays them into a zeroed
 * block, and CopyStubWithIdentity writes the stub with that block put in at the offset given.
 * Values are matched to fields by position, so IdentityValues' indexing must keep the order of
 * kFields.
 */
#include "stubfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/streams.h"
#include "platform/sysutils.h"

namespace sealbox {

namespace {
constexpr int32_t kCopyBuffer = 1 << 16;
}

const std::string& IdentityValues::operator[](size_t i) const {
    const std::string* all[] = {&productName, &productVersion, &mainExeName, &tourProjectName, &tourTargetExe};
    // i must be below 5; the order of this array is what ties each value to its entry in
    // identity::kFields.
    return *all[i];
}

size_t MaxValueLength(const identity::Field& f) { return f.bounded ? f.width : f.width - 1; }

std::vector<std::string> CheckIdentityValues(const IdentityValues& v, int codePage) {
    std::vector<std::string> problems;
    for (size_t i = 0; i < std::size(identity::kFields); ++i) {
        const identity::Field& f = *identity::kFields[i];
        if (v[i].size() > MaxValueLength(f))
            problems.push_back(platform::Format("%s is %d bytes long in code page %d; it takes at most %d bytes",
                                                f.name, static_cast<int>(v[i].size()), codePage,
                                                static_cast<int>(MaxValueLength(f))));
        if (v[i].find('\0') != std::string::npos) problems.push_back(std::string(f.name) + " contains a NUL character");
    }
    return problems;
}

IdentityBlock MakeIdentityBlock(const IdentityValues& v) {
    IdentityBlock block{};
    for (size_t i = 0; i < std::size(identity::kFields); ++i)
        std::memcpy(block.data() + identity::kFields[i]->offset, v[i].data(), v[i].size());
    return block;
}

MarkerScan ScanForMarker(platform::TStream& s, int64_t limit) {
    MarkerScan scan;
    const size_t m = identity::kMarkerSize;
    std::vector<char> buf(kCopyBuffer + m);
    size_t kept = 0;   // bytes carried over from the previous read
    int64_t base = 0;  // file offset of buf[0]
    s.SetPosition(0);
    while (base + static_cast<int64_t>(kept) < limit) {
        const int64_t want = std::min<int64_t>(kCopyBuffer, limit - base - static_cast<int64_t>(kept));
        const int32_t got = s.Read(buf.data() + kept, static_cast<int32_t>(want));
        if (got <= 0) break;
        const size_t fill = kept + static_cast<size_t>(got);
        for (const char* p = buf.data(); fill >= m;) {
            const char* end = buf.data() + fill;
            p = std::search(p, end, identity::kMarker, identity::kMarker + m);
            if (p == end) break;
            // first is a file offset: base (the offset of buf[0]) plus the match's index in buf.
            if (scan.count++ == 0) scan.first = base + (p - buf.data());
            p += m;
        }
        // The marker cannot overlap itself, so carrying its length less one
        // finds a marker split between reads exactly once.
        kept = std::min(fill, m - 1);
        std::memmove(buf.data(), buf.data() + fill - kept, kept);
        base += static_cast<int64_t>(fill - kept);
    }
    return scan;
}

void CopyStubWithIdentity(platform::TStream& stub, int64_t size, int64_t blockOffset, const IdentityBlock& block,
                          platform::TStream& out) {
    stub.SetPosition(0);
    out.CopyFrom(stub, blockOffset);
    out.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
    // Skips the old block in stub so the rest of the file follows the new one; rest is 0 when the
    // block ends the first size bytes.
    stub.SetPosition(blockOffset + static_cast<int64_t>(block.size()));
    const int64_t rest = size - blockOffset - static_cast<int64_t>(block.size());
    if (rest > 0) out.CopyFrom(stub, rest);
}

}  // namespace sealbox
