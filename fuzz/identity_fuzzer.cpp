// libFuzzer target over the lookups of a self-extracting file's own
// pieces: the product identity block (its five fields read by their own
// rules, the packer's marker scan) and the installer trailer (the PE
// headers and the signature's certificate table, the trailer behind it,
// the archive it leads to). Every input is the whole file.
//
// Findings besides crashes and sanitizer reports (a read past the input is
// one): a position outside the file, a bounded field longer than its width
// or different from the stub's own read, a marker scan that disagrees with
// a plain search, a lookup that raises what it promises not to.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/identity.h"
#include "archive/sfx.h"
#include "archive/walker.h"
#include "pe/image.h"
#include "platform/streams.h"
#include "tools/sealbox/stubfile.h"

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "identity_fuzzer: %s\n", what);
    std::abort();
}

void Fields(const uint8_t* data, size_t size) {
    // The block as the packer meets it: wherever the input ends.
    for (const identity::Field* f : identity::kFields) {
        if (f->offset > size) continue;
        const std::string v = identity::ReadFieldSafe(data, data + size, *f);
        if (f->bounded && v.size() > f->width) Finding("a bounded field longer than its width");
        if (v.find('\0') != std::string::npos) Finding("a field with a NUL inside");
        if (size >= identity::kBlockSize && f->bounded && v != identity::ReadBounded(data, *f))
            Finding("the packer's read and the stub's differ");
    }
}

void Marker(const uint8_t* data, size_t size) {
    platform::TMemoryStream s(std::vector<uint8_t>(data, data + size));
    const int64_t limit = size == 0 ? 0 : data[0] * 16 + 1;  // cut anywhere, inside a marker too
    const sealbox::MarkerScan scan = sealbox::ScanForMarker(s, limit);
    const uint8_t* const end = data + std::min<size_t>(size, static_cast<size_t>(limit));
    const uint8_t* const m = reinterpret_cast<const uint8_t*>(identity::kMarker);
    int count = 0;
    int64_t first = -1;
    for (const uint8_t* p = data; (p = std::search(p, end, m, m + identity::kMarkerSize)) != end;
         p += identity::kMarkerSize) {
        if (count++ == 0) first = p - data;
    }
    if (scan.count != count || scan.first != first) Finding("the marker scan disagrees with a plain search");
}

void Trailer(const uint8_t* data, size_t size) {
    platform::TMemoryStream s(std::vector<uint8_t>(data, data + size));
    const int64_t n = static_cast<int64_t>(size);
    const int64_t at = archive::SfxTrailerPosition(s);
    if (size < 4 ? at != -1 : (at < 0 || at > n - 4)) Finding("a trailer position outside the file");
    pe::Image image;
    if (pe::ReadHeaders(s, image) == pe::HeaderFault::kNone) {
        const int64_t window = std::min<int64_t>(n, pe::kHeaderWindow);
        for (const pe::Section& h : image.sections)
            if (h.header < 0 || h.header + pe::kSectionHeaderSize > window)
                Finding("a section header outside the window");
        for (const pe::DataDirectory& d : image.directories)
            if (d.entry < 0 || d.entry + pe::kDataDirectorySize > image.sectionTable)
                Finding("a directory entry outside the optional header");
        pe::CertificateTable sig;
        if (image.Certificates(n, sig) &&
            (sig.entry < 0 || sig.offset < sig.entry + 8 || sig.offset >= n || sig.offset + sig.size != n))
            Finding("a signature table that is not after its directory entry, ending the file");
    }
    try {
        const archive::SfxTrailer t = archive::ReadSfxTrailer(s);
        if (t.at != at) Finding("the trailer is read elsewhere than it is found");
        if (t.Inside() && (t.offset < 0 || t.offset > at))
            Finding("an archive that starts outside the file before its trailer");
    } catch (const platform::EStreamError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fields(data, size);
    Marker(data, size);
    Trailer(data, size);
    return 0;
}
