// The archive writer, checked byte for byte against the worked example and
// through an independent reader (helpers.h) for chunking, block kinds and
// volume splitting; the format helpers (file-list line, unsafe names).
#include <gtest/gtest.h>

#include "archive/format.h"
#include "archive/walker.h"
#include "archive/writer.h"
#include "helpers.h"
#include "platform/streams.h"

namespace {

using fixture::BuildArchive;
using fixture::BuildOptions;
using fixture::BuildVolumes;
using fixture::MemoryFile;
using sbtest::Bytes;
using sbtest::kStamp;

BuildOptions Stored() {
    BuildOptions o;
    o.writer.store = true;
    return o;
}

// The worked example, then the same archive with our integrity record
// behind it: the marker, the 116 bytes it counts and their CRC-32.
TEST(Writer, WorkedExampleByteForByte) {
    BuildOptions bare = Stored();
    bare.writer.integrityRecord = false;
    const Bytes example = sbtest::WorkedExample();
    EXPECT_EQ(BuildArchive({{"c:\\demo\\notes.txt", kStamp, "abc"}}, bare), example);

    EXPECT_EQ(BuildArchive({{"c:\\demo\\notes.txt", kStamp, "abc"}}, Stored()), sbtest::WithIntegrityRecord(example));
}

// Every file is cut into 16,384-byte chunks, one block each; the kind of
// each block follows the options and the data.
TEST(Writer, ChunksAndBlockKinds) {
    struct Case {
        const char* what;
        size_t size;
        bool noise;
        bool store;
        const char* kinds;  // per block: C compressed, S stored
    };
    const Case cases[] = {
        {"empty file", 0, false, false, ""},
        {"one byte", 1, false, false, "C"},
        {"one full chunk", 16384, false, false, "C"},
        {"a full chunk and a byte", 16385, false, false, "CC"},
        {"three chunks and a rest", 3 * 16384 + 7, false, false, "CCCC"},
        // zlib cannot fit a full chunk of noise; a short one still fits.
        {"incompressible", 2 * 16384 + 5, true, false, "SSC"},
        {"--store", 16385, false, true, "SS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = c.noise ? sbtest::Noise(c.size) : sbtest::Text(c.size);
        BuildOptions o;
        o.writer.store = c.store;
        const sbtest::Parsed p = sbtest::Parse(BuildArchive({{"c:\\f", kStamp, data}}, o));
        ASSERT_EQ(p.entries.size(), 2u);
        const sbtest::Entry& e = p.entries[1];
        EXPECT_TRUE(e.data == data);
        std::string kinds;
        for (size_t i = 0; i < e.blocks.size(); ++i) {
            const sbtest::Block& b = e.blocks[i];
            kinds += b.length > 0 ? 'C' : 'S';
            const size_t decoded = b.length > 0 ? sbtest::Inflate(b.raw).size() : b.raw.size();
            EXPECT_EQ(decoded, i + 1 < e.blocks.size() ? 16384u : c.size - 16384 * i) << "block " << i;
            if (b.length > 0) {
                EXPECT_EQ(static_cast<uint8_t>(b.raw[0]), 0x78);
                EXPECT_EQ(static_cast<uint8_t>(b.raw[1]), 0x9C);
            }
        }
        EXPECT_EQ(kinds, c.kinds);
    }
}

// Stored exactly when the zlib stream would not fit in 16,384 bytes:
// level 0 makes a full chunk a little larger, a short one still fits.
TEST(Writer, StoresOnlyWhatZlibCannotFit) {
    BuildOptions o;
    o.writer.level = 0;
    const sbtest::Parsed p = sbtest::Parse(BuildArchive({{"c:\\f", kStamp, sbtest::Text(16384 + 100)}}, o));
    const sbtest::Entry& e = p.entries[1];
    ASSERT_EQ(e.blocks.size(), 2u);
    EXPECT_LT(e.blocks[0].length, 0);
    EXPECT_EQ(e.blocks[0].length, -16384);
    EXPECT_GT(e.blocks[1].length, 0);
    EXPECT_EQ(static_cast<uint8_t>(e.blocks[1].raw[1]), 0x01);  // level 0's header byte
}

TEST(Writer, HeaderAndFileListDescribeTheEntries) {
    const std::vector<MemoryFile> files = {
        {"c:\\a\\one.txt", kStamp, "1"},
        {"c:\\a\\empty", 0x21A0000 + 0x21, ""},
        {"c:\\a\\late", static_cast<int32_t>(0xF8210000u), sbtest::Text(20000)},  // 2104: top bit set
    };
    BuildOptions o;
    o.title = "Demo title";
    const sbtest::Parsed p = sbtest::Parse(BuildArchive(files, o));
    EXPECT_EQ(p.title, "Demo title");
    EXPECT_EQ(p.fileCount, 3);
    ASSERT_EQ(p.entries.size(), 4u);
    EXPECT_EQ(p.entries[0].name, "FILE:LIST");
    const std::string list = p.entries[0].data;
    EXPECT_EQ(list,
              "c:\\a\\one.txt\t707744704=1\r\n"
              "c:\\a\\empty\t35258401=0\r\n"
              "c:\\a\\late\t4162912256=20000\r\n");
    // The list's own stamp is the latest file's, compared as dates.
    EXPECT_EQ(p.entries[0].stamp, files[2].stamp);
    int64_t total = 0;
    for (const sbtest::Entry& e : p.entries) total += static_cast<int64_t>(e.data.size());
    EXPECT_EQ(p.totalBytes, total);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(p.entries[i + 1].name, files[i].name);
        EXPECT_EQ(p.entries[i + 1].stamp, files[i].stamp);
        EXPECT_EQ(p.entries[i + 1].data, files[i].bytes);
    }
    EXPECT_TRUE(p.entries[2].blocks.empty());
}

TEST(Writer, EmptyArchiveHasTheListAndTheEndMarker) {
    const sbtest::Parsed p = sbtest::Parse(BuildArchive({}));
    EXPECT_EQ(p.totalBytes, 0);
    EXPECT_EQ(p.fileCount, 0);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].stamp, archive::kDefaultStamp);
    EXPECT_TRUE(p.entries[0].blocks.empty());
}

// Volumes: never larger than asked, every block whole, an interrupted entry
// continued right at the start of the next volume.
TEST(Writer, SplitsIntoVolumesWithoutSplittingBlocks) {
    const int64_t volumeSize = archive::kMinVolumeSize + 1000;
    const std::vector<MemoryFile> files = {
        {"c:\\d\\small.txt", kStamp, "small"},
        {"c:\\d\\big.bin", kStamp, sbtest::Noise(40000)},
        {"c:\\d\\after.txt", kStamp, sbtest::Text(3000)},
    };
    const std::vector<Bytes> volumes = BuildVolumes(files, volumeSize);
    ASSERT_EQ(volumes.size(), 3u);
    for (const Bytes& v : volumes) EXPECT_LE(static_cast<int64_t>(v.size()), volumeSize);
    for (size_t i = 1; i < volumes.size(); ++i)
        EXPECT_EQ(std::string(volumes[i].begin(), volumes[i].begin() + 4), std::string("EC2\0", 4));
    const sbtest::Parsed p = sbtest::ParseVolumes(volumes);
    EXPECT_EQ(p.markers, (std::vector<std::string>{"NEXT:DISK002", "NEXT:DISK003"}));
    ASSERT_EQ(p.entries.size(), 4u);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(p.entries[i + 1].data, files[i].bytes);
}

// When even an entry header no longer fits, the volume ends right after
// the previous entry, whose continuation in the next volume is empty.
TEST(Writer, EntryHeaderThatDoesNotFitStartsTheNextVolume) {
    const int64_t volumeSize = archive::kMinVolumeSize;
    // The list and a first stored file fill the first volume almost to the
    // end; the second file's long name cannot follow.
    const std::string longName = "c:\\" + std::string(200, 'n');
    std::vector<MemoryFile> files = {{"c:\\first", kStamp, ""}, {longName, kStamp, "x"}};
    const std::string list = archive::FileListLine(files[0].name, kStamp, 0) +
                             archive::FileListLine(longName, kStamp, 1);
    const int64_t used = 12 + (12 + 9 + 4 + static_cast<int64_t>(list.size()) + 4) + (12 + 8 + 4 + 4);
    files[0].bytes = std::string(static_cast<size_t>(volumeSize - used - 100), 'f');
    BuildOptions o = Stored();
    const std::vector<Bytes> volumes = BuildVolumes(files, volumeSize, o);
    ASSERT_EQ(volumes.size(), 2u);
    // The second volume: Signature, an empty list, then the long entry.
    EXPECT_EQ(std::string(volumes[1].begin(), volumes[1].begin() + 8), std::string("EC2\0\0\0\0\0", 8));
    const sbtest::Parsed p = sbtest::ParseVolumes(volumes);
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[1].data, files[0].bytes);
    EXPECT_EQ(p.entries[2].name, longName);
    EXPECT_EQ(p.entries[2].data, "x");
}

// Blocks are compressed on several threads but written in order: the same
// files give the same bytes, volumes included, whatever the number of
// threads. Many small and empty entries keep more blocks in flight than
// there are slots, across entry boundaries; noise makes stored blocks.
TEST(Writer, SameBytesWhateverTheThreads) {
    std::vector<MemoryFile> files;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "c:\\d\\f" + std::to_string(i);
        switch (i % 5) {
            case 0: files.push_back({name, kStamp, ""}); break;
            case 1: files.push_back({name, kStamp, sbtest::Text(static_cast<size_t>(100 + 37 * i))}); break;
            case 2: files.push_back({name, kStamp, sbtest::Noise(5000, static_cast<uint32_t>(i))}); break;
            case 3: files.push_back({name, kStamp, sbtest::Text(16384)}); break;
            default: files.push_back({name, kStamp, sbtest::Text(40000) + sbtest::Noise(20000)}); break;
        }
    }
    struct Case {
        const char* what;
        int level;
        int64_t volumeSize;  // 0: one volume
    };
    for (const Case& c : {Case{"level 6", 6, 0}, Case{"level 1, volumes", 1, archive::kMinVolumeSize + 777},
                          Case{"level 9, smallest volumes", 9, archive::kMinVolumeSize}}) {
        SCOPED_TRACE(c.what);
        auto build = [&](int threads) {
            BuildOptions o;
            o.writer.level = c.level;
            o.writer.threads = threads;
            return c.volumeSize ? BuildVolumes(files, c.volumeSize, o) : std::vector<Bytes>{BuildArchive(files, o)};
        };
        const std::vector<Bytes> one = build(1);
        const sbtest::Parsed p = sbtest::ParseVolumes(one);
        ASSERT_EQ(p.entries.size(), files.size() + 1);
        for (size_t i = 0; i < files.size(); ++i) ASSERT_EQ(p.entries[i + 1].data, files[i].bytes) << files[i].name;
        for (int threads : {2, 3, 8}) EXPECT_TRUE(build(threads) == one) << threads << " threads";
    }
}

TEST(Writer, RefusesMisuse) {
    platform::TMemoryStream out;
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"entry before header", [&] { archive::ArchiveWriter(out).BeginEntry("c:\\x", 0); }},
        {"data outside an entry",
         [&] {
             archive::ArchiveWriter w(out);
             w.WriteHeader("", 0, 0);
             w.WriteData("x", 1);
         }},
        {"end of archive inside an entry",
         [&] {
             archive::ArchiveWriter w(out);
             w.WriteHeader("", 0, 0);
             w.BeginEntry("c:\\x", 0);
             w.EndArchive();
         }},
        {"empty entry name",
         [&] {
             archive::ArchiveWriter w(out);
             w.WriteHeader("", 0, 0);
             w.BeginEntry("", 0);
         }},
        {"level 10",
         [&] {
             archive::WriterOptions o;
             o.level = 10;
             archive::ArchiveWriter w(out, o);
         }},
        {"volume too small",
         [&] {
             archive::WriterOptions o;
             o.volumeSize = archive::kMinVolumeSize - 1;
             o.nextVolume = [&](int) -> platform::TStream& { return out; };
             archive::ArchiveWriter w(out, o);
         }},
        {"name too long for any volume",
         [&] { BuildVolumes({{"c:\\" + std::string(20000, 'n'), 0, ""}}, archive::kMinVolumeSize); }},
    };
    for (const Case& c : cases) EXPECT_THROW(c.run(), archive::WriterError) << c.what;
}

TEST(FormatHelpers, UnsafeNames) {
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"c:\\demo\\notes.txt", true},
        {"c:\\a b\\.profile", true},
        {"c:\\conform\\console.txt", true},
        {"c:\\demo\\..\\x", false},
        {"c:\\..", false},
        {"c:\\demo\\.\\x", false},
        {"c:\\demo\\.. \\x", false},
        {"c:\\demo\\x.", false},
        {"c:\\a\\\\b", false},
        {"c:\\a\\", false},
        {"c:\\a\x01"
         "b",
         false},
        {"c:\\a\tb", false},
        {"c:\\a:b", false},
        {"c:\\a*b", false},
        {"c:\\con", false},
        {"c:\\d\\NUL.txt", false},
        {"c:\\d\\com1", false},
        {"c:\\d\\lpt9.log", false},
        {"c:\\d\\com0", true},
        {"c:\\d\\aux\\x", false},
        {"demo\\notes.txt", false},
        {"\\\\server\\share\\x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive::UnsafeNameReason(c.name).empty(), c.safe)
            << c.name << ": " << archive::UnsafeNameReason(c.name);
}

}  // namespace
