// What the whole-archive checks read of the file they judge: the installer's
// check (and `sealbox test --stream`'s) reads every archive byte once,
// summing it as the walk passes it, and a sum that does not match is still
// the one fault it reports, whatever the walk tripped on first. The
// installer's run reads its archive twice: the check, then the restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/check.h"
#include "archive/integrity.h"
#include "archive/le.h"
#include "archive/sfx.h"
#include "install/check.h"
#include "install/rules.h"
#include "install/run.h"
#include "platform/streams.h"
#include "tests/support/archive_builder.h"
#include "tests/support/counting_stream.h"
#include "tests/support/temp_dir.h"

namespace {

using fixture::Bytes;

// A file in memory that counts how often each of its bytes was read.
struct InMemory {
    explicit InMemory(Bytes b) : bytes(std::move(b)) {}
    platform::TMemoryStream bytes;
};
class CountingStream : InMemory, public support::CountingStream {
public:
    explicit CountingStream(Bytes b) : InMemory(std::move(b)), support::CountingStream(bytes, true) {}
};

constexpr size_t kStub = 1536;

Bytes Installer(const Bytes& archive, size_t padding = 0) { return fixture::Installer(archive, padding, kStub); }

// A product of every kind of block: compressed text over many blocks, stored
// noise, an empty file; with the larger ones, well beyond the walk's window.
std::vector<fixture::MemoryFile> Product(size_t scale) {
    return {{"c:\\p\\readme.txt", fixture::kStamp, "Read me first.\r\n"},
            {"c:\\p\\guide.txt", fixture::kStamp, fixture::Words(40000 * scale, 7)},
            {"c:\\p\\noise.bin", fixture::kStamp, fixture::Noise(30000 * scale)},
            {"c:\\p\\empty.dat", fixture::kStamp, ""},
            {"c:\\p\\tail.txt", fixture::kStamp, fixture::Words(5000, 9)}};
}

// An archive whose ArchiveHeader carries a title of n bytes, which the walk
// passes over in one move, with a matching record.
Bytes WithLongTitle(size_t n) {
    Bytes b;
    fixture::Builder(b)
        .Header(5, 1, std::string(n, 't'))
        .File("c:\\p\\five.txt", "12345", fixture::kStamp, true)
        .End();
    uint8_t record[archive::kIntegrityRecordSize];
    archive::PutIntegrityRecord({static_cast<uint32_t>(b.size()), archive::Crc32(0, b.data(), b.size())}, record);
    b.insert(b.end(), record, record + sizeof record);
    return b;
}

struct Shape {
    const char* what;
    Bytes archive;
    size_t padding;
};

std::vector<Shape> Shapes() {
    return {{"a small product", fixture::BuildArchive(Product(1)), 0},
            {"a product beyond the window", fixture::BuildArchive(Product(12)), 0},
            {"padded by hand before signing", fixture::BuildArchive(Product(3)), 13},
            {"a title longer than the window", WithLongTitle(600 * 1024), 0},
            {"an empty product", fixture::BuildArchive({}), 0}};
}

TEST(CheckReads, TheInstallersCheckReadsEveryArchiveByteOnce) {
    for (const Shape& shape : Shapes()) {
        for (bool decodeAll : {false, true}) {
            SCOPED_TRACE(testing::Message() << shape.what << (decodeAll ? ", decoding every block" : ""));
            const Bytes exe = Installer(shape.archive, shape.padding);
            CountingStream s(exe);
            const archive::SfxTrailer trailer = archive::ReadSfxTrailer(s);
            s.Forget();
            install::CheckOptions options;
            options.decodeAll = decodeAll;
            const archive::CheckReport report = install::CheckInstaller(s, trailer, options);
            ASSERT_TRUE(report.Ok()) << report.problems.front().what;
            EXPECT_TRUE(report.hasRecord);
            // The look for the record reads the bytes before the trailer
            // that may hold it and the most padding there may be, in one go:
            // the archive's last bytes when there is less padding.
            const size_t end = kStub + shape.archive.size();
            const size_t probed = exe.size() - archive::kTrailerSize - archive::kIntegrityRecordSize -
                                  (2 * archive::kSignAlignment - 1);
            // A title the walk moves past in one go is read twice: the
            // sum's own reading then takes what the window did not see.
            const bool longTitle = std::string(shape.what).find("title") != std::string::npos;
            EXPECT_EQ(s.ReadsOf(kStub, probed), std::make_pair(1, longTitle ? 2 : 1));
            // Nothing of the stub; the archive's last bytes, the record, the
            // padding and the trailer at most twice (the window, the look).
            EXPECT_EQ(s.ReadsOf(0, kStub).second, 0);
            EXPECT_GE(s.ReadsOf(probed, end).first, 1);
            EXPECT_LE(s.ReadsOf(probed, exe.size()).second, longTitle ? 3 : 2);
            if (!longTitle) {
                EXPECT_LE(s.total, static_cast<int64_t>(exe.size() - kStub) + 64)
                    << "of an archive of " << shape.archive.size() << " bytes";
            }
        }
    }
}

// A standalone archive read as one stream: once too.
TEST(CheckReads, AStreamsCheckReadsEveryByteOnce) {
    const Bytes arc = fixture::BuildArchive(Product(12));
    for (bool decodeAll : {false, true}) {
        CountingStream s(arc);
        archive::CheckOptions options;
        options.decodeAll = decodeAll;
        const archive::CheckReport report = archive::CheckArchiveStream(s, options);
        ASSERT_TRUE(report.Ok()) << report.problems.front().what;
        EXPECT_TRUE(report.hasRecord);
        EXPECT_EQ(s.ReadsOf(0, arc.size() - archive::kIntegrityRecordSize), std::make_pair(1, 1)) << decodeAll;
        EXPECT_LE(s.total, static_cast<int64_t>(arc.size()) + 2 * archive::kIntegrityRecordSize) << decodeAll;
    }
}

// Where a byte of the archive is changed, and what the walk would say of it
// without the sum: whatever it is, the sum speaks alone, and the files are
// never told of.
TEST(CheckReads, AChangedByteIsReportedAsAChecksumMismatchWhateverTheWalkFinds) {
    const Bytes arc = fixture::BuildArchive(Product(4));
    const auto offsetOf = [&](const std::string& text) {
        const auto it = std::search(arc.begin(), arc.end(), text.begin(), text.end());
        EXPECT_NE(it, arc.end()) << text;
        return static_cast<size_t>(it - arc.begin());
    };
    const size_t guide = offsetOf("c:\\p\\guide.txt");
    const size_t noise = offsetOf("c:\\p\\noise.bin");
    const size_t firstBlock = guide + std::string("c:\\p\\guide.txt").size() + 4 + 4;  // name, stamp, signature
    const struct {
        const char* what;
        size_t at;
        uint8_t set;
    } cases[] = {
        {"the header's file count", 4 + 4, 0x7F},
        {"a block length beyond the format", firstBlock + 1, 0x7F},
        {"a compressed block", firstBlock + 4 + 40, 0x00},
        {"a signature", firstBlock - 2, 'X'},
        {"a name made unsafe", noise, '.'},
        {"a byte of stored noise", noise + 60, 0x00},
        {"the end marker", arc.size() - archive::kIntegrityRecordSize - 2, 0x01},
        {"the archive's first byte", 0, 0x01},
    };
    for (const auto& c : cases) {
        for (bool decodeAll : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (decodeAll ? ", decoding every block" : ""));
            Bytes bad = arc;
            ASSERT_NE(bad[c.at], c.set);
            bad[c.at] = c.set;
            bad = Installer(bad);
            CountingStream s(bad);
            // Read at start-up, before the check.
            const archive::SfxTrailer trailer = archive::ReadSfxTrailer(s);
            s.Forget();
            install::CheckOptions options;
            options.decodeAll = decodeAll;
            options.installDir = "C:\\Program Files\\Product";
            int told = 0;
            options.onFile = [&told](const std::string&, int32_t, int64_t) { ++told; };
            const archive::CheckReport report = install::CheckInstaller(s, trailer, options);
            ASSERT_EQ(report.problems.size(), 1u);
            EXPECT_EQ(report.problems[0].fault, archive::CheckFault::kDamaged);
            EXPECT_NE(report.problems[0].what.find("checksum does not match"), std::string::npos)
                << report.problems[0].what;
            EXPECT_EQ(report.problems[0].where, archive::CheckWhere("installer", kStub + arc.size() - 16));
            EXPECT_TRUE(report.hasRecord);
            EXPECT_EQ(report.files, 0);
            EXPECT_EQ(told, 0);
            // However early the walk stopped, the sum read on from there
            // (but for the look for the record, the archive's last bytes).
            EXPECT_EQ(s.ReadsOf(kStub, kStub + arc.size() - 2 * archive::kIntegrityRecordSize), std::make_pair(1, 1));
            EXPECT_EQ(s.ReadsOf(kStub, bad.size()).second, 2);
        }
    }
}

// The sum of a walk that moved past bytes its window never held (a long
// title) is read again whole: a change there is found all the same.
TEST(CheckReads, ABytePassedOutsideTheWindowIsStillSummed) {
    const Bytes arc = WithLongTitle(600 * 1024);
    Bytes bad = arc;
    bad[300 * 1024] ^= 0x20;
    platform::TMemoryStream good(Installer(arc)), changed(Installer(bad));
    EXPECT_TRUE(install::CheckInstaller(good, {}).Ok());
    const archive::CheckReport report = install::CheckInstaller(changed, {});
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].what.find("checksum does not match"), std::string::npos) << report.problems[0].what;
}

// With a sum that matches, the files are told of in the archive's order,
// with the sizes the walk knows, as a check without the sum tells them.
TEST(CheckReads, FilesAreToldOfOnceTheSumMatches) {
    const std::vector<fixture::MemoryFile> files = Product(2);
    const Bytes arc = fixture::BuildArchive(files);
    const Bytes bare(arc.begin(), arc.end() - archive::kIntegrityRecordSize);
    for (const Bytes* b : {&arc, &bare}) {
        for (bool decodeAll : {false, true}) {
            SCOPED_TRACE(testing::Message() << (b == &arc ? "with the record" : "without it")
                                            << (decodeAll ? ", decoding every block" : ""));
            platform::TMemoryStream s(Installer(*b));
            install::CheckOptions options;
            options.decodeAll = decodeAll;
            std::vector<std::pair<std::string, int64_t>> told;
            options.onFile = [&told](const std::string& name, int32_t, int64_t size) { told.emplace_back(name, size); };
            ASSERT_TRUE(install::CheckInstaller(s, options).Ok());
            ASSERT_EQ(told.size(), files.size());
            for (size_t i = 0; i < files.size(); ++i) {
                EXPECT_EQ(told[i].first, files[i].name);
                // Compressed blocks passed over undecoded tell no size.
                const int64_t size = static_cast<int64_t>(files[i].bytes.size());
                if (decodeAll || b == &bare)
                    EXPECT_EQ(told[i].second, size) << files[i].name;
                else
                    EXPECT_TRUE(told[i].second == size || told[i].second == -1) << files[i].name;
            }
        }
    }
}

// The whole run, from the trailer the installer read at start-up to the
// last file in place: two reads of the archive, the check's and the
// restore's, and the files all there.
TEST(CheckReads, TheInstallersRunReadsItsArchiveTwice) {
    support::TempDir dir;
    const std::vector<fixture::MemoryFile> files = Product(12);
    const Bytes arc = fixture::BuildArchive(files);
    const Bytes exe = Installer(arc);
    CountingStream s(exe);
    install::RunInput input;
    input.installer = &s;
    input.trailer = archive::ReadSfxTrailer(s);
    input.product = "Product";
    s.Forget();

    backup::TBackupFile component(nullptr);
    std::string extractDir = dir.Path("product");
    component.OnRestoreFile = [&extractDir](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
        install::InstallerPlaceFile(extractDir, name, doRestore);
    };
    install::Host host;
    const install::Outcome outcome = install::Run(component, input, extractDir, host);
    ASSERT_TRUE(outcome.Ok());
    for (const fixture::MemoryFile& f : files) {
        const std::string leaf = f.name.substr(f.name.rfind('\\') + 1);
        EXPECT_EQ(support::ReadFile(dir.Path("product\\" + leaf)), f.bytes) << leaf;
    }
    const size_t probed = exe.size() - archive::kTrailerSize - archive::kIntegrityRecordSize -
                          (2 * archive::kSignAlignment - 1);
    EXPECT_EQ(s.ReadsOf(0, kStub).second, 0);
    EXPECT_EQ(s.ReadsOf(kStub, probed), std::make_pair(2, 2));
    EXPECT_LE(s.total, 2 * static_cast<int64_t>(exe.size() - kStub) + 64) << "of an archive of " << arc.size();
}

}  // namespace
