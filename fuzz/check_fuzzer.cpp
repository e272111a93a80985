// libFuzzer target over the record walker and the whole-archive checks:
// every input is read as a standalone archive (CheckArchiveStream), as a
// self-extracting installer with the installer's folder check
// (CheckInstaller), and record by record with ArchiveWalker. Each check
// runs twice: on the input as it is, and with every integrity record in it
// made to match, so mutations reach the walk behind a checksum instead of
// stopping at it.
//
// Findings besides crashes and sanitizer reports: a check that raises, a
// report that calls a faulty archive good or a good one faulty in a way
// the walker disagrees with, a code page read from anywhere but its record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/check.h"
#include "archive/codepage_record.h"
#include "install/check.h"
#include "archive/format.h"
#include "archive/integrity.h"
#include "archive/walker.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "check_fuzzer: %s\n", what);
    std::abort();
}

// Every integrity record in b whose archive starts at base gets the length
// and sum of the bytes from base to it.
Bytes WithMatchingRecords(const uint8_t* data, size_t size, size_t base) {
    Bytes b(data, data + size);
    for (size_t at = base; at + archive::kIntegrityRecordSize <= b.size(); ++at) {
        if (std::memcmp(&b[at], archive::kIntegrityMarker, archive::kIntegrityMarkerSize) != 0) continue;
        archive::IntegrityRecord r;
        r.length = static_cast<uint32_t>(at - base);
        r.crc = archive::Crc32(0, b.data() + base, at - base);
        archive::PutIntegrityRecord(r, &b[at]);
    }
    return b;
}

// Walks the archive record by record; the number of file entries, or -1
// when the walker refuses it.
int64_t WalkFiles(const Bytes& b) {
    platform::TMemoryStream s(b);
    try {
        archive::ArchiveWalker w(s, "");
        w.ReadHeader();
        archive::EntryRecord e;
        int64_t files = 0;
        while (w.NextEntry(e)) {
            w.ReadBlocks();
            if (!archive::IsFileListName(e.name)) ++files;
        }
        if (w.EndPosition() < 0 || w.EndPosition() > static_cast<int64_t>(b.size())) Finding("end position outside the stream");
        return files;
    } catch (const archive::WalkError&) {
        return -1;
    } catch (const platform::EStreamError&) {
        return -1;
    }
}

void CheckStream(const Bytes& b) {
    const int64_t walked = WalkFiles(b);
    for (bool decodeAll : {true, false}) {
        platform::TMemoryStream s(b);
        archive::CheckOptions o;
        o.decodeAll = decodeAll;
        archive::CheckReport r;
        try {
            r = archive::CheckArchiveStream(s, o);
        } catch (...) {
            Finding("CheckArchiveStream raised");
        }
        // A good archive is one the walker reads to its end marker, with the
        // same file entries.
        if (r.Ok() && decodeAll && (walked < 0 || walked != r.files)) Finding("the check passes what the walker refuses");
        if (r.Ok() && r.problems.size() != 0) Finding("Ok() with problems");
        // The code page comes only from the record right before the
        // integrity record, never from bytes a walk took for one elsewhere.
        constexpr size_t kTail = archive::kCodePageRecordSize + archive::kIntegrityRecordSize;
        if (r.codePage && (!r.hasRecord || b.size() < kTail ||
                           std::memcmp(&b[b.size() - kTail], archive::kCodePageMarker, archive::kCodePageMarkerSize) != 0))
            Finding("a code page reported from elsewhere");
    }
}

void CheckExe(const Bytes& b) {
    for (bool decodeAll : {true, false}) {
        platform::TMemoryStream s(b);
        install::CheckOptions o;
        o.decodeAll = decodeAll;
        o.installDir = "C:\\Program Files\\Keltaro Notes";
        try {
            archive::CheckReport r = install::CheckInstaller(s, o);
            if (r.Ok() && b.size() < archive::kTrailerSize) Finding("an installer without a trailer passes");
        } catch (...) {
            Finding("CheckInstaller raised");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckStream(Bytes(data, data + size));
    CheckStream(WithMatchingRecords(data, size, 0));
    CheckExe(Bytes(data, data + size));
    // The installer's archive starts where an unsigned trailer says.
    if (size >= archive::kTrailerSize) {
        const int64_t start = archive::GetLE32(data + size - archive::kTrailerSize);
        if (start >= 0 && static_cast<uint64_t>(start) < size) CheckExe(WithMatchingRecords(data, size, start));
    }
    return 0;
}
