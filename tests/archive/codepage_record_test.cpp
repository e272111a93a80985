// The code-page record between an archive's end marker and its integrity
// record: what the writer puts there, and what every whole-archive check
// (a stream, a standalone file, its volumes, an installer) accepts there:
// the end marker, then at most one code-page record, then the integrity
// record that sums it. Anything else in its place is bytes that do not
// belong, and a changed one is a checksum that does not match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/check.h"
#include "archive/codepage_record.h"
#include "archive/integrity.h"
#include "archive/le.h"
#include "archive/writer.h"
#include "install/check.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "tests/support/archive_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using fixture::Bytes;
using support::TempDir;

std::vector<fixture::MemoryFile> Files() {
    return {{"c:\\p\\readme.txt", fixture::kStamp, "Read me first.\r\n"},
            {"c:\\p\\noise.bin", fixture::kStamp, fixture::Noise(40000, 3)}};
}

fixture::BuildOptions Options(uint32_t codePage, bool integrityRecord = true) {
    fixture::BuildOptions o;
    o.writer.codePage = codePage;
    o.writer.integrityRecord = integrityRecord;
    return o;
}

Bytes CodePageRecord(uint32_t codePage) {
    uint8_t r[archive::kCodePageRecordSize];
    archive::PutCodePageRecord(codePage, r);
    return Bytes(r, r + sizeof r);
}

Bytes Sealed(Bytes b) {
    uint8_t r[archive::kIntegrityRecordSize];
    archive::PutIntegrityRecord({static_cast<uint32_t>(b.size()), archive::Crc32(0, b.data(), b.size())}, r);
    b.insert(b.end(), r, r + sizeof r);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(CodePageRecord, TheWriterPutsItBetweenTheEndMarkerAndTheSum) {
    const Bytes bare = fixture::BuildArchive(Files(), Options(0, false));
    // 936 = 0x3A8, little-endian.
    const Bytes record = {'S', 'B', 'X', 'C', 'P', 'A', 'G', 'E', 0xA8, 0x03, 0x00, 0x00};
    EXPECT_EQ(fixture::BuildArchive(Files(), Options(936)), Sealed(Concat(bare, record)));
    // Without a code page the archive is what it was before the record.
    EXPECT_EQ(fixture::BuildArchive(Files(), Options(0)), Sealed(bare));
    // Only the integrity record tells a reader where the code-page record is.
    EXPECT_THROW(fixture::BuildArchive(Files(), Options(1252, false)), archive::WriterError);
}

TEST(CodePageRecord, ParsesOnlyItsOwnMarker) {
    EXPECT_EQ(archive::ParseCodePageRecord(CodePageRecord(1251).data()), std::optional<uint32_t>(1251));
    Bytes other = CodePageRecord(1251);
    other[7] = 'X';
    EXPECT_EQ(archive::ParseCodePageRecord(other.data()), std::nullopt);
    // A stream too short for a whole record before the integrity record.
    platform::TMemoryStream s;
    const Bytes r = CodePageRecord(1251);
    s.WriteBuffer(r.data(), static_cast<int32_t>(r.size()));
    EXPECT_EQ(archive::FindCodePageRecord(s, 0, 12), std::optional<uint32_t>(1251));
    EXPECT_EQ(archive::FindCodePageRecord(s, 1, 12), std::nullopt);   // before the archive's start
    EXPECT_EQ(archive::FindCodePageRecord(s, 0, 11), std::nullopt);   // reaches before offset 0
    EXPECT_EQ(archive::FindCodePageRecord(s, 0, 13), std::nullopt);   // beyond the stream's end
}

// What follows the end marker, and how every check takes it.
struct Ending {
    const char* what;
    Bytes tail;                      // right after the end marker
    bool sealed;                     // then an integrity record over all before it
    int damageAt;                    // a byte of the tail flipped after sealing; -1: none
    std::optional<archive::CheckFault> fault;  // standalone; an installer's end fault is kNoArchive
    std::optional<uint32_t> codePage;
};

std::vector<Ending> Endings() {
    using archive::CheckFault;
    Bytes marker(archive::kCodePageMarker, archive::kCodePageMarker + archive::kCodePageMarkerSize);
    Bytes otherMarker = CodePageRecord(1251);
    otherMarker[3] = 'D';
    return {
        {"nothing after the end marker", {}, false, -1, std::nullopt, std::nullopt},
        {"the integrity record alone", {}, true, -1, std::nullopt, std::nullopt},
        {"the code page, then the integrity record", CodePageRecord(1251), true, -1, std::nullopt, 1251},
        {"a double-byte code page", CodePageRecord(932), true, -1, std::nullopt, 932},
        // Whether a reader can convert from it is the reader's to say.
        {"a code page no reader knows", CodePageRecord(0xFFFFFFFF), true, -1, std::nullopt, 0xFFFFFFFF},
        {"code page 0", CodePageRecord(0), true, -1, std::nullopt, 0},
        {"the code page without the integrity record", CodePageRecord(1251), false, -1, CheckFault::kExtraBytes,
         std::nullopt},
        {"the code page twice", Concat(CodePageRecord(1251), CodePageRecord(1252)), true, -1,
         CheckFault::kExtraBytes, std::nullopt},
        {"a record of another marker", otherMarker, true, -1, CheckFault::kExtraBytes, std::nullopt},
        {"the marker without its code page", marker, true, -1, CheckFault::kExtraBytes, std::nullopt},
        {"the code page and a byte more", Concat(CodePageRecord(1251), Bytes{0}), true, -1, CheckFault::kExtraBytes,
         std::nullopt},
        {"the code page changed after sealing", CodePageRecord(1251), true, 8, CheckFault::kDamaged, std::nullopt},
        {"its marker changed after sealing", CodePageRecord(1251), true, 0, CheckFault::kDamaged, std::nullopt},
    };
}

Bytes Build(const Bytes& bare, const Ending& e) {
    Bytes b = Concat(bare, e.tail);
    if (e.sealed) b = Sealed(b);
    if (e.damageAt >= 0) b[bare.size() + static_cast<size_t>(e.damageAt)] ^= 0x01;
    return b;
}

void Expect(const archive::CheckReport& r, std::optional<archive::CheckFault> fault,
            std::optional<uint32_t> codePage, const std::string& in) {
    if (!fault) {
        EXPECT_TRUE(r.Ok()) << in << ": " << (r.problems.empty() ? "" : r.problems[0].what);
        EXPECT_EQ(r.codePage, codePage) << in;
        EXPECT_EQ(r.files, 2) << in;
    } else {
        ASSERT_FALSE(r.Ok()) << in;
        EXPECT_EQ(r.problems[0].fault, *fault) << in << ": " << r.problems[0].what;
    }
}

TEST(CodePageRecord, EveryCheckAcceptsExactlyTheEndMarkerTheCodePageAndTheSum) {
    TempDir dir;
    const Bytes bare = fixture::BuildArchive(Files(), Options(0, false));
    for (const Ending& e : Endings()) {
        SCOPED_TRACE(e.what);
        const Bytes b = Build(bare, e);
        archive::CheckOptions options;

        platform::TMemoryStream s;
        s.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
        Expect(archive::CheckArchiveStream(s, options), e.fault, e.codePage, "stream");

        WriteBytes(dir / "a.arc", b);
        Expect(archive::CheckArchiveFile(dir.Path("a.arc"), options), e.fault, e.codePage, "file");

        std::optional<archive::CheckFault> installerFault = e.fault;
        if (installerFault == archive::CheckFault::kExtraBytes) installerFault = archive::CheckFault::kNoArchive;
        for (size_t padding : {0, 5}) {
            platform::TMemoryStream exe;
            const Bytes installer = fixture::Installer(b, padding, 1024);
            exe.WriteBuffer(installer.data(), static_cast<int32_t>(installer.size()));
            install::CheckOptions io;
            Expect(install::CheckInstaller(exe, io), installerFault, e.codePage,
                   "installer, padding " + std::to_string(padding));
        }
    }
}

// A split archive records its code page in its last volume, and the
// smallest volume still has room for it.
TEST(CodePageRecord, TheLastVolumeCarriesIt) {
    TempDir dir;
    for (int64_t size : {archive::kMinVolumeSize, archive::kMinVolumeSize + 5000}) {
        SCOPED_TRACE(size);
        std::vector<Bytes> volumes = fixture::BuildVolumes(Files(), size, Options(1250));
        ASSERT_GT(volumes.size(), 1u);
        for (const Bytes& v : volumes) EXPECT_LE(static_cast<int64_t>(v.size()), size);
        const auto write = [&] {
            WriteBytes(dir / "set.arc", volumes[0]);
            for (size_t i = 1; i < volumes.size(); ++i)
                WriteBytes(archive::VolumeName(dir / "set.arc", platform::Format("%03d", static_cast<int>(i + 1))),
                           volumes[i]);
        };
        write();
        archive::CheckReport r = archive::CheckArchiveFile(dir.Path("set.arc"), {});
        EXPECT_TRUE(r.Ok()) << (r.problems.empty() ? "" : r.problems[0].what);
        EXPECT_EQ(r.codePage, std::optional<uint32_t>(1250));

        // The code page changed: the sum over every volume says so.
        Bytes& last = volumes.back();
        last[last.size() - archive::kIntegrityRecordSize - 4] ^= 0x01;
        write();
        r = archive::CheckArchiveFile(dir.Path("set.arc"), {});
        ASSERT_FALSE(r.Ok());
        EXPECT_EQ(r.problems[0].fault, archive::CheckFault::kDamaged) << r.problems[0].what;

        // Two code-page records in the last volume, the sum made to match.
        last[last.size() - archive::kIntegrityRecordSize - 4] ^= 0x01;
        Bytes all;
        for (size_t i = 0; i + 1 < volumes.size(); ++i) all = Concat(all, volumes[i]);
        Bytes lastBare(last.begin(), last.end() - archive::kIntegrityRecordSize);
        lastBare = Concat(lastBare, CodePageRecord(1250));
        const Bytes resealed = Sealed(Concat(all, lastBare));
        last = Concat(lastBare, Bytes(resealed.end() - archive::kIntegrityRecordSize, resealed.end()));
        write();
        r = archive::CheckArchiveFile(dir.Path("set.arc"), {});
        ASSERT_FALSE(r.Ok());
        EXPECT_EQ(r.problems[0].fault, archive::CheckFault::kExtraBytes) << r.problems[0].what;
        for (size_t i = 1; i < volumes.size(); ++i)
            std::remove(archive::VolumeName(dir / "set.arc", platform::Format("%03d", static_cast<int>(i + 1))).c_str());
    }
}

}  // namespace
