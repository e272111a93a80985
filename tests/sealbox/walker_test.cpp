// The record walker behind "sealbox list": it reads what the writer wrote,
// follows volumes on disk, and stops damaged archives with the reader's
// message, without allocating what a hostile length asks for.
#include <gtest/gtest.h>

#include <climits>

#include "archive/walker.h"
#include "archive/writer.h"
#include "helpers.h"
#include "platform/streams.h"

namespace {

using archive::ArchiveWalker;
using sbtest::Bytes;
using sbtest::kStamp;

// One walked entry as the tests compare it: its data is every decoded block of the entry appended
// in order.
struct Listed {
    std::string name;
    int32_t stamp;
    std::string data;
};

// The header has to be read before NextEntry is called; NextEntry fills e and returns false at the
// end of the archive, and any WalkError escapes to the caller with the entries gathered so far
// dropped.
std::vector<Listed> WalkAll(ArchiveWalker& w) {
    w.ReadHeader();
    std::vector<Listed> out;
    archive::EntryRecord e;
    while (w.NextEntry(e)) {
        Listed l{e.name, e.stamp, ""};
        // Each callback hands over one decoded block as a pointer and length, so appending them in
        // turn gives the file's bytes, for stored and zlib blocks alike.
        w.ReadBlocks([&](const uint8_t* p, size_t n) { l.data.append(reinterpret_cast<const char*>(p), n); });
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<Listed> WalkBytes(const Bytes& bytes) {
    // The memory stream lives only in this frame, which is fine because WalkAll finishes the whole
    // walk before returning.
    platform::TMemoryStream s(bytes);
    ArchiveWalker w(s, std::string());
    return WalkAll(w);
}

// The message of the WalkError that walking bytes raises ("" for none).
std::string WalkErrorOf(const Bytes& bytes) {
    // Only WalkError is caught, so any other exception still escapes and fails the test instead of
    // reading as "no error".
    try {
        WalkBytes(bytes);
    } catch (const archive::WalkError& e) {
        return e.what();
    }
    return std::string();
}

TEST(Walker, ReadsWhatTheWriterWrote) {
    const std::vector<fixture::MemoryFile> files = {
        {"c:\\d\\a.txt", kStamp, sbtest::Text(40000)},
        {"c:\\d\\b.bin", kStamp + 1, sbtest::Noise(17000)},
        {"c:\\d\\empty", kStamp, ""},
    };
    // Four entries come back for three files because the writer puts FILE:LIST first, and the
    // empty file still gets an entry of its own.
    const std::vector<Listed> got = WalkBytes(fixture::BuildArchive(files));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "FILE:LIST");
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(got[i + 1].name, files[i].name);
        EXPECT_EQ(got[i + 1].stamp, files[i].stamp);
        EXPECT_EQ(got[i + 1].data, files[i].bytes);
    }
}

TEST(Walker, FollowsVolumeFilesOnDisk) {
    support::TempDir dir;
    const std::vector<fixture::MemoryFile> files = {
        {"c:\\d\\big.bin", kStamp, sbtest::Noise(50000)},
        {"c:\\d\\tail.txt", kStamp, "tail"},
    };
    const std::vector<Bytes> volumes = fixture::BuildVolumes(files, archive::kMinVolumeSize);
    // The first volume has no room for a whole block after the list; the
    // next three hold one full block each, the fifth the rest.
    ASSERT_EQ(volumes.size(), 5u);
    // Index i names volume i+1, so i=1 gives demo.002 and i=4 gives demo.005, while the first
    // volume keeps the .arc name.
    for (size_t i = 0; i < volumes.size(); ++i)
        sbtest::WriteFile(i == 0 ? dir / "demo.arc" : dir / ("demo.00" + std::to_string(i + 1)),
                          std::string(volumes[i].begin(), volumes[i].end()));

    auto w = ArchiveWalker::OpenFile(dir / "demo.arc");
    const std::vector<Listed> got = WalkAll(*w);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].data, files[0].bytes);
    EXPECT_EQ(got[2].data, "tail");
    // After the walk the walker stands on the fifth and last volume, which shows that every marker
    // was followed.
    EXPECT_EQ(w->Volume(), 5);

    // A missing volume is named.
    std::filesystem::remove(dir / "demo.003");
    // With demo.003 gone, the walk gets through demo.002 and fails on reaching the third volume,
    // so the message must carry the missing file's name.
    auto broken = ArchiveWalker::OpenFile(dir / "demo.arc");
    try {
        WalkAll(*broken);
        FAIL() << "a missing volume went unnoticed";
    } catch (const archive::WalkError& e) {
        EXPECT_NE(std::string(e.what()).find("demo.003"), std::string::npos) << e.what();
    }
}

// Archives put together by hand, broken on purpose, each with the message
// the walk must stop with.
TEST(Walker, DamagedArchives) {
    using namespace archive;
    auto header = [](Bytes& b) {
        fixture::Builder(b).Header(3, 1);
    };
    auto entry = [&](Bytes& b, const std::string& name) {
        fixture::Builder(b).Entry(name);
    };
    // start leaves the bytes where the first block length of entry c:\x is expected, which is
    // where the block cases below damage the archive.
    auto start = [&](Bytes& b) {
        header(b);
        entry(b, "c:\\x");
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> build;
        const char* message;
    };
    const std::string corrupt = [] {
        Bytes b;
        fixture::Builder(b).Zlib("abc");
        // Builder writes a four-byte length before the stream; skipping it keeps the bare zlib
        // bytes, and the case writes its own length for them.
        std::string z(b.begin() + 4, b.end());
        z.back() ^= 1;  // Adler-32 no longer matches
        return z;
    }();
    const Case cases[] = {
        {"empty file", [](Bytes&) {}, "Cannot read archive"},
        {"header cut short", [](Bytes& b) { fixture::Builder(b).Int(0).Int(3); }, "Cannot read archive"},
        {"title longer than the file", [](Bytes& b) { fixture::Builder(b).Int(INT_MAX); }, "Cannot read archive"},
        {"name longer than the file",
         [&](Bytes& b) {
             header(b);
             fixture::Builder(b).Int(INT_MAX).Text("x");
         },
         "Stream read error"},
        {"no end marker", [&](Bytes& b) { header(b); }, "Stream read error"},
        {"bad signature",
         [&](Bytes& b) {
             header(b);
             fixture::Builder(b).Text("c:\\x").Int(kStamp);
             b.insert(b.end(), {'E', 'C', '3', 0});
         },
         "Invalid archive type"},
        {"block longer than 16384",
         [&](Bytes& b) {
             start(b);
             // Stored data of 16385 bytes is written as length -16385, one more byte than a block
             // may hold, and the walk must stop on the length before reading the data.
             fixture::Builder(b).Stored(std::string(16385, 'x')).Int(0).Int(0);
         },
         "Block length -16385 is outside the format"},
        {"block length INT_MIN",
         [&](Bytes& b) {
             start(b);
             // INT_MIN cannot be negated in 32 bits, so it has to be rejected as a length as read,
             // and the message shows it unchanged.
             fixture::Builder(b).Int(INT_MIN);
         },
         "Block length -2147483648 is outside the format"},
        {"block cut short",
         [&](Bytes& b) {
             start(b);
             // Length -10 announces ten stored bytes, but only five follow before the file ends.
             fixture::Builder(b).Int(-10);
             b.insert(b.end(), 5, 'x');
         },
         "Stream read error"},
        {"corrupt zlib stream",
         [&](Bytes& b) {
             start(b);
             fixture::Builder(b).Int(static_cast<int32_t>(corrupt.size()));
             b.insert(b.end(), corrupt.begin(), corrupt.end());
             fixture::Builder(b).Int(0).Int(0);
         },
         "Compression error"},
        {"zlib block decoding to more than 16384",
         [&](Bytes& b) {
             start(b);
             fixture::Builder(b).Zlib(std::string(16385, 'x')).Int(0).Int(0);
         },
         "Compression error"},
        {"continuation marker in a single-volume stream",
         [&](Bytes& b) {
             start(b);
             // Int(0) ends the entry's blocks, and the marker then appears in a stream that was
             // opened as a single volume.
             fixture::Builder(b).Int(0).Text("NEXT:DISK002");
         },
         "A continuation marker in a single-volume archive"},
        {"continuation marker before any entry",
         [&](Bytes& b) {
             header(b);
             fixture::Builder(b).Text("NEXT:DISK002");
         },
         "A continuation marker follows no entry"},
    };
    for (const Case& c : cases) {
        // Each case builds from fresh bytes, so one case's bytes never reach the next.
        Bytes b;
        c.build(b);
        EXPECT_EQ(WalkErrorOf(b), c.message) << c.what;
    }
}

// A negative NameLength is no entry: the next four bytes are read as one.
TEST(Walker, PassesOverNegativeNameLengths) {
    using namespace archive;
    // Int(-1) is skipped, the following INT_MIN is passed over the same way, the stored "ab" and
    // the level-9 zlib "c" join into one entry's data, and the -7 after the list's end is passed
    // over before End.
    const Bytes b = fixture::Builder()
                        .Header(3, 1, "title")
                        .Int(-1)
                        .Int(INT_MIN)
                        .Entry("c:\\x")
                        .Stored("ab")
                        .Zlib("c", 9)
                        .EndList()
                        .Int(-7)
                        .End()
                        .bytes;
    const std::vector<Listed> got = WalkBytes(b);
    // Exactly one entry comes back, which shows that none of the negative lengths produced an
    // entry.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "c:\\x");
    EXPECT_EQ(got[0].data, "abc");
}

// Volume names come from the marker's digits; a marker that leads back to
// a volume already read would go round for ever.
TEST(Walker, VolumeLoopIsBroken) {
    using namespace archive;
    support::TempDir dir;
    Bytes first, second;
    fixture::Builder(first).Header(0, 1).Entry("c:\\x").EndList().NextDisk("NEXT:DISK002");
    // Characters after the twelfth are ignored.
    fixture::Builder(second).Signature().EndList().NextDisk("NEXT:DISK002xyz");
    sbtest::WriteFile(dir / "a.arc", std::string(first.begin(), first.end()));
    sbtest::WriteFile(dir / "a.002", std::string(second.begin(), second.end()));
    auto w = ArchiveWalker::OpenFile(dir / "a.arc");
    try {
        WalkAll(*w);
        FAIL() << "the loop was followed";
    } catch (const WalkError& e) {
        // The volume is named by the marker's three digits as written, not as a number.
        EXPECT_EQ(std::string(e.what()), "The continuation marker leads back to volume 002");
    }
}

}  // namespace
