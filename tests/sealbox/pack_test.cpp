// sealbox pack and sealbox list, run as the built program: the worked
// example byte for byte, round trips checked by the independent reader,
// volumes, the installer's identity block and trailer, and the errors that
// must leave nothing behind.
#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/ProductIdentity.h"
#include "archive/format.h"
#include "helpers.h"
#include "platform/fileops.h"
#ifdef _WIN32
#include "platform/win32/wide.h"
#endif
#include "tools/sealbox/glob.h"

namespace {

using sbtest::Bytes;
using sbtest::kStamp;
using sbtest::Sealbox;
using sbtest::WriteFile;
using support::ReadFile;
using support::TempDir;

const char kListedDate[] = "2001-01-15 10:30:00";

std::string ListLine(size_t size, const std::string& name, const char* date = kListedDate) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%12zu  %s  ", size, date);
    return buf + name + "\n";
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Pack, WorkedExampleByteForByte) {
    TempDir dir;
    WriteFile(dir / "demo/notes.txt", "abc");
    const sbtest::RunResult r = Sealbox({"pack", "-o", dir / "demo.arc", "--store", dir / "demo"}, dir.Native());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress bar when stderr is no terminal
    EXPECT_EQ(sbtest::ReadBytes(dir / "demo.arc"), sbtest::AsPacked(sbtest::WorkedExample()));
}

// A product folder packed at several settings, read back by the
// independent reader and by "sealbox list".
TEST(Pack, RoundTrips) {
    TempDir dir;
    const std::map<std::string, std::string> tree = {
        {"pkg/Readme.TXT", sbtest::Text(5000)},        {"pkg/data/noise.bin", sbtest::Noise(20000)},
        {"pkg/data/empty.dat", ""},                    {"pkg/exact/16384.txt", sbtest::Text(16384)},
        {"pkg/exact/16385.bin", sbtest::Noise(16385)}, {"pkg/exact/mixed.bin", sbtest::Text(16384) + sbtest::Noise(9)},
    };
    for (const auto& [path, bytes] : tree) WriteFile(dir / path, bytes);
    // Sorted walk, lower-cased names, backslashes; the kinds of the blocks
    // when compressing: a full chunk of noise does not fit as a zlib
    // stream and is stored, a short one still fits.
    struct Want {
        std::string name, bytes, kinds;
    };
    const std::vector<Want> want = {
        {"c:\\pkg\\readme.txt", tree.at("pkg/Readme.TXT"), "C"},
        {"c:\\pkg\\data\\empty.dat", "", ""},
        {"c:\\pkg\\data\\noise.bin", tree.at("pkg/data/noise.bin"), "SC"},
        {"c:\\pkg\\exact\\16384.txt", tree.at("pkg/exact/16384.txt"), "C"},
        {"c:\\pkg\\exact\\16385.bin", tree.at("pkg/exact/16385.bin"), "SC"},
        {"c:\\pkg\\exact\\mixed.bin", tree.at("pkg/exact/mixed.bin"), "CC"},
    };

    struct Case {
        std::vector<std::string> options;
        int zlibHeader;  // second header byte of compressed blocks; 0: none expected
    };
    const Case cases[] = {{{"--store"}, 0}, {{}, 0x9C}, {{"--level", "9"}, 0xDA}, {{"--level=1"}, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const std::string out = dir / "pkg.arc";
        sbtest::RunResult r = Sealbox(
            Concat(Concat({"pack", "-o", out, "--title", "Round trip"}, c.options), {dir / "pkg"}), dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;

        const sbtest::Parsed p = sbtest::Parse(sbtest::ReadBytes(out));
        EXPECT_EQ(p.title, "Round trip");
        ASSERT_EQ(p.entries.size(), want.size() + 1);
        EXPECT_EQ(p.fileCount, static_cast<int32_t>(want.size()));
        std::string list;
        int64_t total = static_cast<int64_t>(p.entries[0].data.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const sbtest::Entry& e = p.entries[i + 1];
            EXPECT_EQ(e.name, want[i].name);
            EXPECT_EQ(e.stamp, kStamp);
            EXPECT_TRUE(e.data == want[i].bytes) << e.name << ": content differs";
            list += e.name + "\t707744704=" + std::to_string(want[i].bytes.size()) + "\r\n";
            total += static_cast<int64_t>(e.data.size());
            std::string kinds;
            for (const sbtest::Block& block : e.blocks) {
                kinds += block.length < 0 ? 'S' : 'C';
                if (block.length > 0) {
                    EXPECT_EQ(static_cast<uint8_t>(block.raw[1]), c.zlibHeader) << e.name;
                }
            }
            EXPECT_EQ(kinds, c.zlibHeader ? want[i].kinds : std::string(want[i].kinds.size(), 'S')) << e.name;
        }
        EXPECT_EQ(p.entries[0].name, "FILE:LIST");
        EXPECT_EQ(p.entries[0].data, list);
        EXPECT_EQ(p.totalBytes, total);

        r = Sealbox({"list", out}, dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        std::string listed;
        for (const Want& w : want) listed += ListLine(w.bytes.size(), w.name);
        EXPECT_EQ(r.out, listed + sbtest::PackedListEnd());
    }
}

// File arguments keep their order and go under c:\ by their own name.
TEST(Pack, FileArgumentsAndCase) {
    TempDir dir;
    WriteFile(dir / "b/Zeta.TXT", "z");
    WriteFile(dir / "a/Alpha.Bin", "a");
    struct Case {
        bool keepCase;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{false, {"c:\\zeta.txt", "c:\\alpha.bin"}}, Case{true, {"c:\\Zeta.TXT", "c:\\Alpha.Bin"}}}) {
        std::vector<std::string> args = {"pack", "-o", dir / "x.arc", dir / "b/Zeta.TXT", dir / "a/./Alpha.Bin"};
        if (c.keepCase) args.push_back("--keep-case");
        const sbtest::RunResult r = Sealbox(args, dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        const sbtest::Parsed p = sbtest::Parse(sbtest::ReadBytes(dir / "x.arc"));
        ASSERT_EQ(p.entries.size(), 3u);
        EXPECT_EQ(p.entries[1].name, c.names[0]);
        EXPECT_EQ(p.entries[2].name, c.names[1]);
    }
}

TEST(Pack, ThreeVolumesWithAFileSplitAcrossThem) {
    TempDir dir;
    const std::string big = sbtest::Noise(40000);
    WriteFile(dir / "in/big.bin", big);
    WriteFile(dir / "in/small.txt", "small");
    const sbtest::RunResult r =
        Sealbox({"pack", "-o", dir / "set.arc", "--volume-size", "20000", dir / "in"}, dir.Native());
    ASSERT_EQ(r.code, 0) << r.err;
    // Exactly the three volumes: no fourth, no temporary file left.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in", "set.002", "set.003", "set.arc"}));
    std::vector<Bytes> volumes;
    for (const char* name : {"set.arc", "set.002", "set.003"}) {
        volumes.push_back(sbtest::ReadBytes(dir / name));
        EXPECT_LE(volumes.back().size(), 20000u) << name;
    }
    const sbtest::Parsed p = sbtest::ParseVolumes(volumes);
    EXPECT_EQ(p.markers, (std::vector<std::string>{"NEXT:DISK002", "NEXT:DISK003"}));
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_TRUE(p.entries[1].data == big);
    EXPECT_EQ(p.entries[2].data, "small");

    const sbtest::RunResult listed = Sealbox({"list", dir / "set.arc"}, dir.Native());
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out,
              ListLine(40000, "c:\\in\\big.bin") + ListLine(5, "c:\\in\\small.txt") + sbtest::PackedListEnd());
}

// The packer compresses on every processor; --threads 1 and 2 give the same
// archive, split into volumes too.
TEST(Pack, SameArchiveFromOneAndTwoThreads) {
    TempDir dir;
    for (int i = 0; i < 40; ++i)
        WriteFile(dir / ("in/f" + std::to_string(i)),
                  i % 3 ? sbtest::Text(static_cast<size_t>(3000 * i)) : sbtest::Noise(20000));
    for (const char* volumeSize : {"0", "20000"}) {
        SCOPED_TRACE(volumeSize);
        std::vector<std::vector<Bytes>> outputs;
        for (const char* threads : {"1", "2"}) {
            const std::string out = dir / (std::string("t") + threads + "/set.arc");
            std::filesystem::create_directories(std::filesystem::path(out).parent_path());
            std::vector<std::string> args = {"pack", "-o", out, "--threads", threads, dir / "in"};
            if (std::string(volumeSize) != "0") args.insert(args.end(), {"--volume-size", volumeSize});
            const sbtest::RunResult r = Sealbox(args, dir.Native());
            ASSERT_EQ(r.code, 0) << r.err;
            std::vector<Bytes> volumes = {sbtest::ReadBytes(out)};
            for (int n = 2; std::filesystem::exists(archive::VolumeName(out, platform::Format("%03d", n))); ++n)
                volumes.push_back(sbtest::ReadBytes(archive::VolumeName(out, platform::Format("%03d", n))));
            outputs.push_back(volumes);
        }
        if (std::string(volumeSize) != "0") {
            EXPECT_GT(outputs[0].size(), 2u);
        }
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
}

using sbtest::FakeStub;

TEST(Pack, InstallerIdentityAndTrailer) {
    struct Case {
        const char* what;
        std::string product, version, mainExe, tourProject, tourExe;
    };
    const Case cases[] = {
        {"typical", "Keltaro Notes", "2.1", "notes.exe", "notes.qtp", "notes.exe"},
        {"full width", std::string(50, 'P'), std::string(10, 'V'), std::string(20, 'M'), std::string(49, 'T'),
         std::string(49, 'E')},
        {"empty but the product", "P", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string stub = FakeStub();
        WriteFile(dir / "sfx.exe", stub);
        WriteFile(dir / "product/notes.exe", "program");
        // An empty value is an option left out (a product name must be
        // given, and not empty).
        std::vector<std::string> args = {"pack", "-o", dir / "setup.exe", "--stub", dir / "sfx.exe"};
        const std::pair<const char*, std::string> options[] = {{"--product", c.product},
                                                                 {"--version", c.version},
                                                                 {"--main-exe", c.mainExe},
                                                                 {"--tour-project", c.tourProject},
                                                                 {"--tour-exe", c.tourExe}};
        for (const auto& [option, value] : options)
            if (!value.empty()) args.insert(args.end(), {option, value});
        args.push_back(dir / "product");
        const sbtest::RunResult r = Sealbox(args, dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string setup = ReadFile(dir / "setup.exe").value_or("");
        ASSERT_GT(setup.size(), stub.size() + 4);
        // The size a publisher ships is the installer's.
        EXPECT_NE(r.out.find("packed into an installer of " + std::to_string(setup.size()) + " bytes"),
                  std::string::npos)
            << r.out;

        // The stub is unchanged but for its block.
        const size_t blockAt = 2 + 1000 + identity::kMarkerSize;
        EXPECT_EQ(setup.substr(0, blockAt), stub.substr(0, blockAt));
        EXPECT_EQ(setup.substr(blockAt + identity::kBlockSize, stub.size() - blockAt - identity::kBlockSize),
                  stub.substr(blockAt + identity::kBlockSize));
        // Read back by the stub's own readers.
        const auto* block = reinterpret_cast<const uint8_t*>(setup.data() + blockAt);
        EXPECT_EQ(identity::ReadBounded(block, identity::kProductName), c.product);
        EXPECT_EQ(identity::ReadBounded(block, identity::kProductVersion), c.version);
        EXPECT_EQ(identity::ReadBounded(block, identity::kMainExeName), c.mainExe);
        EXPECT_EQ(identity::ReadUnbounded(block, identity::kTourProjectName), c.tourProject);
        EXPECT_EQ(identity::ReadUnbounded(block, identity::kTourTargetExe), c.tourExe);
        // Everything after a value, the gaps included, is zero.
        size_t nonZero = 0;
        const std::string values[] = {c.product, c.version, c.mainExe, c.tourProject, c.tourExe};
        for (size_t i = 0; i < identity::kBlockSize; ++i) {
            bool inValue = false;
            for (size_t f = 0; f < 5; ++f)
                inValue |= i >= identity::kFields[f]->offset && i < identity::kFields[f]->offset + values[f].size();
            if (!inValue && block[i] != 0) ++nonZero;
        }
        EXPECT_EQ(nonZero, 0u);

        // The trailer names the archive's start: right after the stub.
        const Bytes all(setup.begin(), setup.end());
        const uint32_t s = all[all.size() - 4] | (all[all.size() - 3] << 8) | (all[all.size() - 2] << 16) |
                           (static_cast<uint32_t>(all[all.size() - 1]) << 24);
        EXPECT_EQ(s, stub.size());
        const sbtest::Parsed p = sbtest::ParseVolumes({Bytes(all.begin(), all.end() - 4)}, s);
        ASSERT_EQ(p.entries.size(), 2u);
        EXPECT_EQ(p.entries[1].data, "program");

        const sbtest::RunResult listed = Sealbox({"list", dir / "setup.exe"}, dir.Native());
        ASSERT_EQ(listed.code, 0) << listed.err;
        EXPECT_EQ(listed.out, "ProductName\t" + c.product + "\nProductVersion\t" + c.version + "\nMainExeName\t" +
                                  c.mainExe + "\nTourProjectName\t" + c.tourProject + "\nTourTargetExe\t" +
                                  c.tourExe + "\n" + ListLine(7, "c:\\product\\notes.exe") + sbtest::PackedListEnd());
    }
}

// A stub that is a PE file of `size` bytes, the marker and a junk block
// inside its one section.
Bytes PeStub(size_t size) {
    return sbtest::MiniPe(size, identity::kMarker + std::string(identity::kBlockSize, '\xCC') + std::string(1, '\0'));
}
constexpr size_t kPeStubBlockAt = 0x200 + identity::kMarkerSize;

void WriteBytes(const std::string& path, const Bytes& b) { WriteFile(path, std::string(b.begin(), b.end())); }

// Whatever the stub's length, the installer ends on an 8-byte boundary with
// the code-page and integrity records and zeros between the archive's end
// marker and the trailer. A signer then
// adds no padding, its table follows the trailer at once, and the signed
// installer lists like the unsigned one.
TEST(Pack, InstallerEndsOnEightBytesSoSigningAddsNoPadding) {
    TempDir dir;
    WriteFile(dir / "product/notes.exe", "program");
    WriteFile(dir / "product/noise.bin", sbtest::Noise(20000));
    for (size_t extra = 0; extra < 8; ++extra) {
        SCOPED_TRACE(extra);
        const Bytes stub = PeStub(1536 + extra);
        WriteBytes(dir / "sfx.exe", stub);
        sbtest::RunResult r =
            Sealbox({"pack", "-o", dir / "setup.exe", "--stub", dir / "sfx.exe", "--product", "P", dir / "product"},
                    dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        Bytes setup = sbtest::ReadBytes(dir / "setup.exe");
        ASSERT_EQ(setup.size() % 8, 0u);
        const size_t trailerAt = setup.size() - 4;
        EXPECT_EQ(sbtest::Get32At(setup, trailerAt), stub.size());
        const sbtest::Parsed p = sbtest::ParseVolumes({setup}, stub.size());
        ASSERT_EQ(p.entries.size(), 3u);
        EXPECT_TRUE(p.entries[1].data == sbtest::Noise(20000));
        // The code-page record right after the end marker, the integrity
        // record over both, then zeros.
        const size_t recordEnd = p.end + 12 + 16;
        ASSERT_LE(recordEnd, trailerAt);
        EXPECT_LT(trailerAt - recordEnd, 8u);
        EXPECT_EQ(Bytes(setup.begin() + static_cast<std::ptrdiff_t>(stub.size()), setup.begin() + recordEnd),
                  sbtest::AsPacked(Bytes(setup.begin() + static_cast<std::ptrdiff_t>(stub.size()),
                                         setup.begin() + static_cast<std::ptrdiff_t>(p.end))));
        EXPECT_EQ(Bytes(setup.begin() + static_cast<std::ptrdiff_t>(recordEnd), setup.begin() + trailerAt),
                  Bytes(trailerAt - recordEnd, 0));

        const sbtest::RunResult unsignedList = Sealbox({"list", dir / "setup.exe"}, dir.Native());
        ASSERT_EQ(unsignedList.code, 0) << unsignedList.err;
        EXPECT_EQ(sbtest::SignLikeASigner(setup), 0u);
        WriteBytes(dir / "signed.exe", setup);
        r = Sealbox({"list", dir / "signed.exe"}, dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, unsignedList.out);
    }
}

// A signed stub: its certificate table stays out of the installer and its
// security directory is cleared, so the installer is a plain unsigned file
// that signs anew (a stale table inside would make it look tampered with).
TEST(Pack, SignedStubLeavesItsSignatureOut) {
    TempDir dir;
    Bytes stub = PeStub(1601);
    const size_t signedEnd = 1601 + sbtest::SignLikeASigner(stub);
    WriteBytes(dir / "sfx.exe", stub);
    WriteFile(dir / "f.txt", "f");
    sbtest::RunResult r = Sealbox(
        {"pack", "-o", dir / "setup.exe", "--stub", dir / "sfx.exe", "--product", "P", dir / "f.txt"}, dir.Native());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("signature is left out"), std::string::npos) << r.err;
    Bytes setup = sbtest::ReadBytes(dir / "setup.exe");
    ASSERT_GT(setup.size(), signedEnd + 4);
    EXPECT_EQ(setup.size() % 8, 0u);
    EXPECT_EQ(sbtest::Get32At(setup, setup.size() - 4), signedEnd);
    EXPECT_EQ(setup[kPeStubBlockAt], 'P');
    // The stub's signed content, but for the identity block and the
    // directory entry, which is now empty.
    Bytes want(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(signedEnd));
    std::fill(want.begin() + sbtest::kSecurityEntry, want.begin() + sbtest::kSecurityEntry + 8, 0);
    std::copy(setup.begin() + kPeStubBlockAt, setup.begin() + kPeStubBlockAt + identity::kBlockSize,
              want.begin() + kPeStubBlockAt);
    // The checksum, set for the whole installer: the identity block and
    // the archive change what it sums.
    EXPECT_EQ(sbtest::Get32At(setup, sbtest::kCheckSumField), sbtest::PeChecksum(setup));
    sbtest::Put32At(want, sbtest::kCheckSumField, sbtest::Get32At(setup, sbtest::kCheckSumField));
    EXPECT_EQ(Bytes(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(signedEnd)), want);

    for (const char* name : {"setup.exe", "resigned.exe"}) {
        if (std::string(name) == "resigned.exe") {
            EXPECT_EQ(sbtest::SignLikeASigner(setup), 0u);
            WriteBytes(dir / name, setup);
        }
        r = Sealbox({"list", dir / name}, dir.Native());
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_NE(r.out.find(ListLine(1, "c:\\f.txt")), std::string::npos) << name << ": " << r.out;
    }
}

// Trailers that name no archive: "sealbox list" says so (exit 1).
TEST(List, InstallerTrailerOutsideTheFile) {
    TempDir dir;
    const Bytes stub = sbtest::MiniPe(0x400);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    auto withTrailer = [&](uint32_t value) {
        Bytes b = stub;
        b.resize(b.size() + 4);
        sbtest::Put32At(b, b.size() - 4, value);
        return b;
    };
    const Case cases[] = {
        {"negative", withTrailer(0x80000000u), "outside the file"},
        {"past the trailer", withTrailer(0x405), "outside the file"},
        {"too short", Bytes{'M', 'Z', 0}, "too short"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / "bad.exe", c.bytes);
        const sbtest::RunResult r = Sealbox({"list", dir / "bad.exe"}, dir.Native());
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
}

// Names beyond ASCII, from folders and from the command line, are stored
// in the code page the installer reads them in, whatever the packer runs
// on; "list" shows them converted back.
TEST(Pack, NamesInTheInstallersCodePage) {
    struct Case {
        int codePage;
        std::string name;    // the file's name, UTF-8
        std::string stored;  // its stored leaf, in the code page
        std::string listed;  // its leaf as "list --codepage" shows it
    };
    const Case cases[] = {
        {1252, "Café Ünïcode.txt", "caf\xE9 \xFCn\xEF" "code.txt", "café ünïcode.txt"},
        {1250, "Dvořák.txt", "dvo\xF8\xE1k.txt", "dvořák.txt"},
        {1251, "Жёлтый.txt", "\xE6\xB8\xEB\xF2\xFB\xE9.txt", "жёлтый.txt"},
        {1253, "Ωμέγα.txt", "\xF9\xEC\xDD\xE3\xE1.txt", "ωμέγα.txt"},
        {1254, "DOĞAN.txt", "do\xF0" "an.txt", "doğan.txt"},
        {1257, "Lietuvų.txt", "lietuv\xF8.txt", "lietuvų.txt"},
        // ア is 0x83 0x41: lower-casing the bytes would turn it into 0x83 0x61.
        {932, "日本アプリ.TXT", "\x93\xFA\x96\x7B\x83\x41\x83\x76\x83\x8A.txt", "日本アプリ.txt"},
        {936, "中文.txt", "\xD6\xD0\xCE\xC4.txt", "中文.txt"},
        {949, "한글.txt", "\xC7\xD1\xB1\xDB.txt", "한글.txt"},
        {950, "臺灣.txt", "\xBB\x4F\xC6\x57.txt", "臺灣.txt"},
        // Second bytes that are those of '\\' and '|': characters all the
        // same to every reader, which reads the name in its code page.
        {932, "表示.txt", "\x95\x5C\x8E\xA6.txt", "表示.txt"},
        {932, "файл.txt", "\x84\x86\x84\x70\x84\x7A\x84\x7C.txt", "файл.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        sbtest::WriteU8File(dir.Native() / "in" / sbtest::U8Path(c.name), "x");
        const std::string cp = std::to_string(c.codePage);
        sbtest::RunResult r = Sealbox({"pack", "-o", dir / "x.arc", "--codepage", cp, dir / "in"}, dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        const sbtest::Parsed p = sbtest::Parse(sbtest::ReadBytes(dir / "x.arc"));
        ASSERT_EQ(p.entries.size(), 2u);
        EXPECT_EQ(p.entries[1].name, "c:\\in\\" + c.stored);
        EXPECT_EQ(p.entries[0].data.substr(0, p.entries[1].name.size() + 1), p.entries[1].name + "\t");
        r = Sealbox({"list", "--codepage", cp, dir / "x.arc"}, dir.Native());
        EXPECT_EQ(r.out.substr(r.out.find("c:\\")), "c:\\in\\" + c.listed + "\n" + sbtest::PackedListEnd(c.codePage));
        // The archive's own record names the code page when --codepage does not.
        const sbtest::RunResult bare = Sealbox({"list", dir / "x.arc"}, dir.Native());
        EXPECT_EQ(bare.code, 0) << bare.err;
        EXPECT_EQ(bare.out, r.out);
        // And extracted under the name that was packed (in lower case).
        r = Sealbox({"extract", "--dir", dir / "out", dir / "x.arc"}, dir.Native());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir.Native() / "out" / sbtest::U8Path(c.listed))) << c.listed;
    }
}

// list, test and extract read names in the code page the archive records
// unless --codepage names another; one that sealbox cannot convert from is
// said, and the names are shown in the default one.
TEST(List, TheRecordedCodePageIsTheDefault) {
    TempDir dir;
    sbtest::WriteU8File(dir.Native() / "in" / sbtest::U8Path("Справка.txt"), "x");
    const std::string leaf = "\xF1\xEF\xF0\xE0\xE2\xEA\xE0.txt";  // in 1251
    ASSERT_EQ(Sealbox({"pack", "-o", dir / "ru.arc", "--codepage", "1251", dir / "in"}, dir.Native()).code, 0);
    const std::string sealed = ReadFile(dir / "ru.arc").value_or("");
    // The same archive recording 65001, its sum made to match.
    std::string records = sealed.substr(0, sealed.size() - 16);
    records.replace(records.size() - 4, 4, std::string("\xE9\xFD\x00\x00", 4));
    const Bytes unknown = sbtest::WithIntegrityRecord(Bytes(records.begin(), records.end()));
    WriteBytes(dir / "unknown.arc", unknown);
    WriteFile(dir / "bare.arc", sealed.substr(0, sealed.size() - 12 - 16));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string listed;  // the leaf as list shows it
        std::string end;     // the lines after the files
        const char* note;    // on stderr, "" for none
    };
    const Case cases[] = {
        {"recorded", {"ru.arc"}, "справка.txt", "code page: 1251\n" + std::string(sbtest::kChecksumLine), ""},
        {"--codepage wins", {"--codepage", "1252", "ru.arc"}, "ñïðàâêà.txt",
         "code page: 1251 (names shown in 1252)\n" + std::string(sbtest::kChecksumLine), ""},
        {"recorded, none sealbox converts from", {"unknown.arc"}, "ñïðàâêà.txt",
         "code page: 65001 (names shown in 1252)\n" + std::string(sbtest::kChecksumLine),
         "records code page 65001, which sealbox cannot convert from"},
        {"no record", {"bare.arc"}, "ñïðàâêà.txt", "checksum: none (no integrity record)\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"list"};
        for (const std::string& a : c.args) args.push_back(a.find(".arc") != std::string::npos ? dir / a : a);
        const sbtest::RunResult r = Sealbox(args, dir.Native());
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out.substr(r.out.find("c:\\")), "c:\\in\\" + c.listed + "\n" + c.end);
        if (*c.note) EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
        args[0] = "test";
        EXPECT_EQ(Sealbox(args, dir.Native()).code, 0);
    }

    // A split archive records it in its last volume.
    WriteFile(dir / "big/noise.bin", sbtest::Noise(40000));
    sbtest::WriteU8File(dir.Native() / "big" / sbtest::U8Path("Справка.txt"), "x");
    ASSERT_EQ(Sealbox({"pack", "-o", dir / "set.arc", "--codepage", "1251", "--volume-size", "20000", dir / "big"},
                      dir.Native())
                  .code,
              0);
    ASSERT_TRUE(std::filesystem::exists(dir / "set.002"));
    const sbtest::RunResult split = Sealbox({"list", dir / "set.arc"}, dir.Native());
    EXPECT_EQ(split.code, 0) << split.err;
    EXPECT_NE(split.out.find("c:\\big\\справка.txt\n"), std::string::npos) << split.out;
    EXPECT_NE(split.out.find("code page: 1251\n"), std::string::npos) << split.out;

#ifndef _WIN32
    // Linux writes the names converted from the recorded code page.
    const sbtest::RunResult x = Sealbox({"extract", dir / "ru.arc", "-d", dir / "out"}, dir.Native());
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_TRUE(std::filesystem::exists(dir.Native() / "out" / sbtest::U8Path("справка.txt")));
#endif
}

// The packer as a publisher meets it: every problem of every input in one
// run (exit 2, nothing written), or the archive with a warning for each
// thing the end user would miss.
TEST(Pack, PublisherInputs) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // UTF-8, below the scratch folder
        std::vector<std::string> args;   // "@" stands for the scratch folder
        int code;
        std::vector<std::string> messages;  // each on stderr
    };
    const std::string stub = "--stub=@/stub.exe";
    std::string product52;  // 26 characters, 52 bytes in code page 932
    for (int i = 0; i < 26; ++i) product52 += "日";
    const std::vector<Case> cases = {
        {"every unrepresentable name at once",
         {"in/日本.txt", "in/ok.txt", "in/sub/Ā.txt"},
         {"@/in"},
         2,
         {"in/日本.txt: the character '日' (U+65E5) is not in code page 1252",
          "in/sub/Ā.txt: the character 'ā' (U+0101) is not in code page 1252",
          "2 problems found; nothing was written"}},
        {"a name other code pages hold", {"in/日本.txt"}, {"--codepage", "932", "@/in"}, 0, {}},
        {"files that the flat installer folder would merge",
         {"in/docs/en/help.txt", "in/docs/de/Help.txt", "in/a/x.txt", "in/b/x.txt", "in/c/X.txt"},
         {stub, "--product", "P", "@/in"},
         2,
         {"@/in/docs/de/Help.txt and @/in/docs/en/help.txt: the installer writes every file into one folder, "
          "where both would be \"help.txt\"",
          "@/in/a/x.txt and @/in/b/x.txt", "@/in/a/x.txt and @/in/c/X.txt", "3 problems"}},
        {"the same files in a plain archive", {"in/docs/en/help.txt", "in/docs/de/Help.txt"}, {"@/in"}, 0, {}},
        {"product names Windows cannot take",
         {"in/a.txt"},
         {stub, "--product", "AC/DC Tool", "@/in"},
         2,
         {"--product \"AC/DC Tool\" holds '/', which no Windows file name may hold"}},
        {"empty product", {"in/a.txt"}, {stub, "--product", "", "@/in"}, 2, {"--product \"\" is empty"}},
        {"product ending in a dot", {"in/a.txt"}, {stub, "--product=Notes.", "@/in"}, 2, {"ends in a dot"}},
        {"product with a control character", {"in/a.txt"}, {stub, "--product=A\tB", "@/in"}, 2, {"control"}},
        {"product naming a device", {"in/a.txt"}, {stub, "--product=CON", "@/in"}, 2, {"--product \"CON\""}},
        {"product beyond the code page",
         {"in/a.txt"},
         {stub, "--product", "日本 Notes", "@/in"},
         2,
         {"--product: the character '日' (U+65E5) is not in code page 1252"}},
        {"product too long once converted",
         {"in/a.txt"},
         {stub, "--codepage", "932", "--product", product52, "@/in"},
         2,
         {"ProductName is 52 bytes long in code page 932; it takes at most 50 bytes"}},
        {"title beyond the code page",
         {"in/a.txt"},
         {"--title", "Ωmega", "@/in"},
         2,
         {"--title: the character 'Ω' (U+03A9) is not in code page 1252"}},
        {"a name the installer gives its own files",
         {"in/~S1", "in/readme.txt"},
         {stub, "--product=P", "@/in"},
         2,
         {"in/~S1: \"~s1\" is a name the installer gives its own files while it works"}},
        {"an installer without a product name",
         {"in/a.txt"},
         {stub, "@/in"},
         2,
         {"no --product given: the installer names its desktop shortcut and its default folder after the product, "
          "and without one they would be \".lnk\" and \"C:\\Keltaro\\\" itself; give --product NAME",
          "1 problem found"}},
        {"what the end user would miss",
         {"in/a.txt"},
         {stub, "--product=P", "@/in"},
         0,
         {"warning: no --version given", "warning: no --main-exe given",
          "warning: no --licence given: the installer's agreement window will show the stub's own sample text",
          "warning: readme.txt is not among the packed files", "warning: qtour.exe is not among the packed files"}},
        {"a main program named with its folder",
         {"in/programs/atlas.exe"},
         {stub, "--product=P", "--main-exe", "programs/atlas.exe", "@/in"},
         2,
         {"--main-exe \"programs/atlas.exe\" names a folder, but the installer writes every file flat into one "
          "folder: give the bare name \"atlas.exe\""}},
        {"a tour project that is not packed",
         {"in/qtour.exe"},
         {stub, "--product=P", "--tour-project", "notes.qtp", "@/in"},
         0,
         {"warning: --tour-project notes.qtp is not among the packed files: qtour.exe is started with it after "
          "installing and will not find it"}},
        {"a version-control folder packed",
         {"in/.git/HEAD", "in/a.txt"},
         {"@/in"},
         0,
         {"warning: @/in/.git is a version-control folder and is packed; --exclude-vcs leaves such folders out"}},
        {"a main program without its icon",
         {"in/notes.exe", "in/readme.txt", "in/qtour.exe"},
         {stub, "--product", "Café Notes", "--version", "2.4", "--main-exe", "notes.exe", "@/in"},
         0,
         {"warning: notes.ico is not among the packed files: the desktop shortcut will have no icon"}},
        {"a main program that is not packed",
         {"in/readme.txt", "in/qtour.exe", "in/notes.ico"},
         {stub, "--product", "P", "--version", "1", "--main-exe", "notes.exe", "@/in"},
         0,
         {"warning: --main-exe notes.exe is not among the packed files"}},
        {"a path past Windows' limit under the default folder",
         {"in/" + std::string(200, 'n') + ".txt"},
         {stub, "--product", std::string(50, 'P'), "@/in"},
         0,
         {"characters long; Windows allows 259 under the installer's default folder"}},
#ifndef _WIN32
        {"every kind of refused name at once",
         {"in/a\\b.txt", "in/ok.txt", "in/aux.txt", "in/Ω.txt", "in/caf\xE9.txt", "in/x/A.txt", "in/y/a.txt"},
         {"--stub=@/stub.exe", "--product=P", "@/in"},
         2,
         {"in/a\\b.txt: the name holds a backslash, which Windows takes as a folder separator",
          "in/aux.txt: its stored name \"c:\\in\\aux.txt\" names the Windows device",
          "in/Ω.txt: the character 'ω' (U+03C9) is not in code page 1252",
          "in/caf\xE9.txt: the text is no valid UTF-8", "@/in/x/A.txt and @/in/y/a.txt", "5 problems"}},
        {"names equal apart from case, case kept",
         {"in/Read.me", "in/READ.me"},
         {"--keep-case", "@/in"},
         2,
         {"would both be stored as", "(Windows names ignore case)"}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "stub.exe", FakeStub());
        for (const std::string& f : c.files) sbtest::WriteU8File(dir.Native() / sbtest::U8Path(f), "x");
        WriteFile(dir / "out.arc", "old");
        const auto scratch = [&](std::string text) {
            for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.Native().string());
            return text;
        };
        std::vector<std::string> args = {"pack", "-o", dir / "out.arc"};
        for (const std::string& a : c.args) args.push_back(scratch(a));
        const sbtest::RunResult r = Sealbox(args, dir.Native());
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& m : c.messages)
            EXPECT_NE(r.err.find(scratch(m)), std::string::npos) << scratch(m) << " in\n" << r.err;
        if (c.code != 0) {
            EXPECT_EQ(ReadFile(dir / "out.arc"), "old");
        }
    }
}

#ifndef _WIN32
// -o never turns a link, a FIFO or a device into a regular file.
TEST(Pack, OutputThatIsNoRegularFile) {
    TempDir dir;
    WriteFile(dir / "in/a.txt", "a");
    WriteFile(dir / "target.arc", "old");
    sbtest::fs::create_symlink(dir / "target.arc", dir.Native() / "link.arc");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        std::string out, message;
    };
    const Case cases[] = {
        {dir / "link.arc", "is a symbolic link; name the file it points to, or remove the link"},
        {dir / "fifo", "is a device, FIFO or socket, not a regular file"},
        // Read-only checks only: a packer that got this wrong as root
        // would replace the device node.
        {"/dev/null", "is a device, FIFO or socket, not a regular file"},
    };
    for (const Case& c : cases) {
        const sbtest::RunResult r = Sealbox({"pack", "-o", c.out, dir / "in"}, dir.Native());
        EXPECT_EQ(r.code, 2) << c.out;
        EXPECT_NE(r.err.find(c.out + " " + c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(sbtest::fs::is_symlink(dir.Native() / "link.arc"));
    EXPECT_EQ(ReadFile(dir / "target.arc"), "old");

    // A split archive's later volume that is a link is refused as OUT is.
    WriteFile(dir / "in/big.bin", sbtest::Noise(40000));
    sbtest::fs::create_symlink(dir / "target.arc", dir.Native() / "split.002");
    const sbtest::RunResult r =
        Sealbox({"pack", "-o", dir / "split.arc", "--store", "--volume-size", "20000", dir / "in"}, dir.Native());
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(dir / "split.002" + " is a symbolic link"), std::string::npos) << r.err;
    EXPECT_TRUE(sbtest::fs::is_symlink(dir.Native() / "split.002"));
    EXPECT_EQ(ReadFile(dir / "target.arc"), "old");
    EXPECT_FALSE(sbtest::fs::exists(dir.Native() / "split.arc"));
    EXPECT_TRUE(sbtest::fs::is_fifo(dir.Native() / "fifo"));
    EXPECT_TRUE(sbtest::fs::is_character_file("/dev/null"));
}
#endif

TEST(List, InstallerNotBeginningWithMZNeedsSfx) {
    TempDir dir;
    WriteFile(dir / "sfx.exe", FakeStub(false));
    WriteFile(dir / "f.txt", "f");
    ASSERT_EQ(Sealbox({"pack", "-o", dir / "setup.bin", "--stub", dir / "sfx.exe", "--product", "P", dir / "f.txt"},
                      dir.Native())
                  .code,
              0);
    // Without --sfx the file is taken for a standalone archive: broken.
    EXPECT_EQ(Sealbox({"list", dir / "setup.bin"}, dir.Native()).code, 1);
    const sbtest::RunResult r = Sealbox({"list", "--sfx", dir / "setup.bin"}, dir.Native());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 14), "ProductName\tP\n");
    EXPECT_NE(r.out.find(ListLine(1, "c:\\f.txt")), std::string::npos) << r.out;
}

// Every refusal: exit code 2, a message naming the problem, and nothing
// written: an OUT that was there keeps its bytes, no temporary file stays.
TEST(Pack, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // "@" stands for the scratch folder
        const char* message;
    };
    const std::vector<Case> cases = {
        {"product too long", {"--stub", "@/stub.exe", "--product", std::string(51, 'p'), "@/in"}, "ProductName"},
        {"version too long",
         {"--stub", "@/stub.exe", "--product", "P", "--version", std::string(11, 'v'), "@/in"},
         "ProductVersion"},
        {"main exe too long",
         {"--stub", "@/stub.exe", "--product", "P", "--main-exe", std::string(21, 'm'), "@/in"},
         "MainExeName"},
        {"tour project too long",
         {"--stub", "@/stub.exe", "--product", "P", "--tour-project", std::string(50, 't'), "@/in"},
         "TourProjectName"},
        {"tour exe too long",
         {"--stub", "@/stub.exe", "--product", "P", "--tour-exe", std::string(50, 'e'), "@/in"},
         "TourTargetExe"},
        {"stub without marker", {"--stub", "@/in/a.txt", "--product", "P", "@/in"}, "marker"},
        {"stub with two markers", {"--stub", "@/twice.exe", "--product", "P", "@/in"}, "2 times"},
        {"stub missing", {"--stub", "@/nothere.exe", "--product", "P", "@/in"}, "nothere.exe"},
        {"stub and volumes",
         {"--stub", "@/stub.exe", "--product", "P", "--volume-size", "20000", "@/in"},
         "--volume-size"},
        {"identity without stub", {"--product", "P", "@/in"}, "--stub"},
        {"missing input", {"@/in", "@/missing.txt"}, "missing.txt"},
        {"nothing to pack", {}, "nothing to pack"},
        {"level out of range", {"--level", "10", "@/in"}, "--level"},
        {"volume size too small", {"--volume-size", "16427", "@/in"}, "16428"},
        {"volume size not a number", {"--volume-size", "20k", "@/in"}, "--volume-size"},
        {"unknown option", {"--fast", "@/in"}, "--fast"},
        {"no threads", {"--threads", "0", "@/in"}, "--threads takes a number from 1 to 64"},
        {"same name twice", {"@/in/a.txt", "@/other/A.TXT"}, "both be stored"},
        {"licence without stub", {"--licence", "@/terms.txt", "@/in"}, "--licence needs --stub"},
        {"licence missing",
         {"--stub", "@/stub.exe", "--product", "P", "--licence", "@/nothere.txt", "@/in"},
         "nothere.txt"},
        {"licence empty",
         {"--stub", "@/stub.exe", "--product", "P", "--licence", "@/blank.txt", "@/in"},
         "blank.txt is empty"},
        {"licence outside the code page",
         {"--stub", "@/stub.exe", "--product", "P", "--licence", "@/cjk.txt", "@/in"},
         "cjk.txt, line 2: the character '\xE6\x97\xA5' (U+65E5) is not in code page 1252"},
        {"stub with no window design",
         {"--stub", "@/stub.exe", "--product", "P", "--licence", "@/terms.txt", "@/in"},
         "cannot take a licence: it is no 32-bit Windows program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "in/a.txt", "a");
        WriteFile(dir / "other/A.TXT", "A");
        WriteFile(dir / "stub.exe", FakeStub());
        WriteFile(dir / "twice.exe", FakeStub() + identity::kMarker + std::string(identity::kBlockSize, '\0'));
        WriteFile(dir / "terms.txt", "Terms\n");
        WriteFile(dir / "blank.txt", "\r\n\r\n");
        WriteFile(dir / "cjk.txt", "Caf\xC3\xA9 terms\n\xE6\x97\xA5\n");
        WriteFile(dir / "out.arc", "old");
        const std::vector<std::string> before = dir.List();
        std::vector<std::string> args = {"pack", "-o", dir / "out.arc"};
        for (std::string a : c.args) args.push_back(a[0] == '@' ? dir / a.substr(2) : a);
        const sbtest::RunResult r = Sealbox(args, dir.Native());
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / "out.arc"), "old");
        EXPECT_EQ(dir.List(), before);
    }
}

// The names an archive stores: every entry but the file list.
std::vector<std::string> StoredNames(const std::string& archive) {
    std::vector<std::string> names;
    const sbtest::Parsed p = sbtest::Parse(sbtest::ReadBytes(archive));
    for (size_t i = 1; i < p.entries.size(); ++i) names.push_back(p.entries[i].name);
    return names;
}

// --exclude and --exclude-vcs leave out files and whole folders, matched
// by name or by their path below the argument, as tar matches them.
TEST(Pack, Exclusions) {
    TempDir dir;
    for (const char* f : {"in/readme.txt", "in/.git/HEAD", "in/.gitignore", "in/docs/draft1.txt", "in/docs/keep.txt",
                          "in/sub/draft2.txt", "in/build/x.o"})
        WriteFile(dir / f, "x");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> stored;  // below c:\in\ */
    };
    const Case cases[] = {
        {{}, {".git\\head", ".gitignore", "build\\x.o", "docs\\draft1.txt", "docs\\keep.txt", "readme.txt",
              "sub\\draft2.txt"}},
        {{"--exclude-vcs"}, {"build\\x.o", "docs\\draft1.txt", "docs\\keep.txt", "readme.txt", "sub\\draft2.txt"}},
        {{"--exclude", "draft*"}, {".git\\head", ".gitignore", "build\\x.o", "docs\\keep.txt", "readme.txt"}},
        {{"--exclude", "docs/draft?.txt"},
         {".git\\head", ".gitignore", "build\\x.o", "docs\\keep.txt", "readme.txt", "sub\\draft2.txt"}},
        {{"--exclude", "build", "--exclude=*.txt", "--exclude-vcs"}, {}},
        {{"--exclude", "[a-z]*.txt"}, {".git\\head", ".gitignore", "build\\x.o"}},
        {{"--exclude", "in/*/*"}, {".gitignore", "readme.txt"}},
        {{"--exclude", "KEEP.TXT"},
         {".git\\head", ".gitignore", "build\\x.o", "docs\\draft1.txt", "docs\\keep.txt", "readme.txt",
          "sub\\draft2.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        const sbtest::RunResult r =
            Sealbox(Concat(Concat({"pack", "-o", dir / "x.arc"}, c.options), {dir / "in"}), dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> want;
        for (const std::string& name : c.stored) want.push_back("c:\\in\\" + name);
        EXPECT_EQ(StoredNames(dir / "x.arc"), want);
        // Told of a packed version-control folder only when it is packed.
        const bool gitPacked = std::find(want.begin(), want.end(), "c:\\in\\.git\\head") != want.end();
        EXPECT_EQ(r.err.find("version-control folder") != std::string::npos, gitPacked) << r.err;
    }
    const sbtest::RunResult r = Sealbox({"pack", "-o", dir / "x.arc", "--exclude=", dir / "in"}, dir.Native());
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--exclude needs a pattern"), std::string::npos) << r.err;
}

// The pattern language on its own, at the corners of its brackets.
TEST(Pack, ExclusionPatterns) {
    const struct {
        const char *pattern, *text;
        bool match;
    } cases[] = {
        {"[!]]x", "yx", true},         {"[!]]x", "]x", false},      {"[]]x", "]x", true},
        {"[]a]", "a", true},           {"[^]]", "]", false},        {"[!a-c]", "d", true},
        {"[!a-c]", "b", false},        {"[a-]", "-", true},         {"[", "[", true},
        {"a[", "a[", true},            {"[]", "[]", true},          {"*[[:digit:]].log", "a1.log", true},
        {"*[[:digit:]].log", "ab.log", false}, {"[[:upper:]_]*", "_x", true}, {"[![:alpha:]]*", "9a", true},
        {"[![:alpha:]]*", "a9", false}, {"[[:nonsense:]]", "n", false},
        {"\\[a]", "[a]", true},        {"*.t?t", "docs/x.txt", true}, {"D*", "docs", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sealbox::GlobMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

// An environment variable set for the programs a test runs, and put back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) old_ = old;
        Set(value.c_str());
    }
    ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

private:
    void Set(const char* value) {
#ifdef _WIN32
        _putenv_s(name_, value ? value : "");
#else
        if (value)
            setenv(name_, value, 1);
        else
            unsetenv(name_);
#endif
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Dates a file in 2400, past the end of the standard library's file clock
// (2262), as a copy from a machine with a wrong clock may be dated.
void DateIn2400(const std::filesystem::path& file) {
    constexpr int64_t k2400 = 13569465600;  // 2400-01-01 00:00:00 UTC
#ifdef _WIN32
    const HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const uint64_t steps = static_cast<uint64_t>(k2400 + 11644473600) * 10000000;  // 100 ns since 1601
    FILETIME t{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
#else
    const struct timespec times[2] = {{static_cast<time_t>(k2400), 0}, {static_cast<time_t>(k2400), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
#endif
}

// Reproducible builds: two fresh checkouts of one product (the same bytes,
// written at different times), packed with SOURCE_DATE_EPOCH on machines in
// different time zones, give the same installer. Dates later than the
// epoch are stored as the epoch, in UTC; an older file keeps its own.
TEST(Pack, ReproducibleWithSourceDateEpoch) {
    TempDir dir;
    WriteFile(dir / "sfx.exe", FakeStub());
    const std::map<std::string, std::string> product = {
        {"readme.txt", sbtest::Text(3000)}, {"notes.exe", sbtest::Noise(20000)}, {"docs/guide.txt", "guide"}};
    for (const char* checkout : {"one", "two"}) {
        for (const auto& [name, bytes] : product)
            sbtest::WriteU8File(dir.Native() / checkout / "product" / name, bytes);
        WriteFile(dir / (std::string(checkout) + "/product/old.txt"), "old", kStamp);
        sbtest::WriteU8File(dir.Native() / checkout / "product" / "far.txt", "far");
        DateIn2400(dir.Native() / checkout / "product" / "far.txt");
    }
    const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");  // 2023-11-14 22:13:20 UTC
    std::vector<std::string> installers;
    for (const char* zone : {"UTC0", "JST-9", "EST5EDT"}) {
        for (const char* checkout : {"one", "two"}) {
            SCOPED_TRACE(std::string(zone) + " " + checkout);
            const ScopedEnv tz("TZ", zone);
            const sbtest::RunResult r = Sealbox(
                {"pack", "-o", dir / "setup.exe", "--stub", dir / "sfx.exe", "--product", "P",
                 dir / (std::string(checkout) + "/product")},
                dir.Native());
            ASSERT_EQ(r.code, 0) << r.err;
            installers.push_back(ReadFile(dir / "setup.exe").value_or(""));
        }
    }
    for (size_t i = 1; i < installers.size(); ++i) EXPECT_TRUE(installers[i] == installers[0]) << i;

    const ScopedEnv tz("TZ", "UTC0");
    const sbtest::RunResult listed = Sealbox({"list", dir / "setup.exe"}, dir.Native());
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find(ListLine(20000, "c:\\product\\notes.exe", "2023-11-14 22:13:20")), std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find(ListLine(3, "c:\\product\\far.txt", "2023-11-14 22:13:20")), std::string::npos)
        << listed.out;
    // Older than the epoch: its own date, not clamped (its hour is UTC's).
    const size_t oldLine = listed.out.find("c:\\product\\old.txt");
    ASSERT_NE(oldLine, std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.substr(oldLine - 21, 10), "2001-01-15") << listed.out;

    for (const char* bad : {"soon", "100"}) {
        const ScopedEnv badEpoch("SOURCE_DATE_EPOCH", bad);
        const sbtest::RunResult r = Sealbox({"pack", "-o", dir / "x.arc", dir / "one/product"}, dir.Native());
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_NE(r.err.find(std::string("SOURCE_DATE_EPOCH ") + (bad[0] == 's' ? "\"soon\" is no whole number"
                                                                                 : "100 is before 1980")),
                  std::string::npos)
            << r.err;
    }
}

#ifndef _WIN32
// A licence from a pipe ("--licence <(...)" in a shell) is read to its
// end: a pipe has no size to go by.
TEST(Pack, LicenceFromAPipe) {
    TempDir dir;
    WriteFile(dir / "stub.exe", FakeStub());
    WriteFile(dir / "in/a.txt", "a");
    ASSERT_EQ(mkfifo((dir / "terms").c_str(), 0644), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        std::ofstream(dir / "terms") << "Terms\n";
        _exit(0);
    }
    const sbtest::RunResult r = Sealbox(
        {"pack", "-o", dir / "setup.exe", "--stub", dir / "stub.exe", "--product", "P", "--licence", dir / "terms",
         dir / "in"},
        dir.Native());
    waitpid(writer, nullptr, 0);
    // The text was read: the stand-in stub is what refuses it.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot take a licence"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("is empty"), std::string::npos) << r.err;
}
#endif

// An output named in any script is written under its name; one that
// another program holds (on Windows, where that stops a rename) is left
// whole, and nothing else is written.
TEST(Pack, OutputInAnyScriptAndOneHeld) {
    TempDir dir;
    WriteFile(dir / "in/a.txt", "a");
    // Built as UTF-8 text, not through the C++ library's paths, which on
    // Windows take narrow names in the ANSI code page.
    const std::string name = "Café Заметки 表.arc", out = platform::NativePath(dir.Path(name));
    // The folder's files but the runs' captured output.
    const auto listed = [&dir] {
        std::vector<std::string> names;
        for (const std::string& n : platform::ListFolder(dir.Path()))
            if (n.rfind("run.", 0) != 0) names.push_back(n);
        std::sort(names.begin(), names.end());
        return names;
    };
    const sbtest::RunResult r = Sealbox({"pack", "-o", out, dir / "in"}, dir.Native());
    ASSERT_EQ(r.code, 0) << r.err;
    const std::optional<std::string> packed = ReadFile(out);
    ASSERT_TRUE(packed && !packed->empty());
    EXPECT_EQ(listed(), (std::vector<std::string>{name, "in"}));
#ifdef _WIN32
    const HANDLE held = CreateFileW(platform::Wide(out).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    WriteFile(dir / "in/b.txt", "b");
    const sbtest::RunResult again = Sealbox({"pack", "-o", out, dir / "in"}, dir.Native());
    CloseHandle(held);
    EXPECT_EQ(again.code, 1) << again.err;
    EXPECT_NE(again.err.find("cannot replace " + out + ": it is in use by another program"), std::string::npos)
        << again.err;
    EXPECT_EQ(ReadFile(out), packed);
    EXPECT_EQ(listed(), (std::vector<std::string>{name, "in"}));
#endif
}

TEST(Pack, RefusalsOfTheOutputName) {
    TempDir dir;
    WriteFile(dir / "in/a.txt", "a");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"no output", {"pack", dir / "in"}, "-o"},
        {"output folder missing", {"pack", "-o", dir / "nowhere/out.arc", dir / "in"}, "does not exist"},
        {"output is a folder", {"pack", "-o", dir / "in", dir / "in"}, "is a folder"},
        {"split archive named like a volume",
         {"pack", "-o", dir / "out.005", "--volume-size", "20000", dir / "in"},
         "three-digit"},
        {"output is one of the inputs", {"pack", "-o", dir / "in/a.txt", dir / "in"}, "also an input"},
    };
    for (const Case& c : cases) {
        const sbtest::RunResult r = Sealbox(c.args, dir.Native());
        EXPECT_EQ(r.code, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in"})) << c.what;
        EXPECT_EQ(ReadFile(dir / "in/a.txt"), "a") << c.what;
    }
}

#ifndef _WIN32
// Names a Linux folder may hold but a Windows restore must never meet.
TEST(Pack, RefusesNamesUnsafeToRestore) {
    const char* names[] = {"con.txt", "a:b", "tab\there", "dots.", "Aux", "lpt1.log", "star*"};
    for (const char* name : names) {
        TempDir dir;
        WriteFile(dir / "in/ok.txt", "ok");
        WriteFile((dir.Native() / "in" / name).string(), "x");
        const sbtest::RunResult r = Sealbox({"pack", "-o", dir / "out.arc", dir / "in"}, dir.Native());
        EXPECT_EQ(r.code, 2) << name;
        EXPECT_NE(r.err.find("not be safe to restore"), std::string::npos) << r.err;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in"})) << name;
    }
}

// A file that holds more than its size said (files under /proc report
// size 0) fails the pack after writing started: exit 1, OUT untouched.
TEST(Pack, FileThatChangesWhilePackedFailsCleanly) {
    TempDir dir;
    WriteFile(dir / "out.arc", "old");
    const sbtest::RunResult r = Sealbox({"pack", "-o", dir / "out.arc", "/proc/self/status"}, dir.Native());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("grew while it was packed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.arc"), "old");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.arc"}));
}
#endif

TEST(Help, DescribesEveryOption) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> mentions;
    };
    const Case cases[] = {
        {{"--help"}, {"pack", "list", "extract", "test", "Exit codes"}},
        {{"pack", "--help"},
         {"-o, --output", "--title", "--level", "--store", "--keep-case", "--volume-size", "--stub", "--product",
          "--version", "--main-exe", "--tour-project", "--tour-exe", "--codepage", "--licence", "--threads",
          "--exclude PATTERN", "--exclude-vcs", "SOURCE_DATE_EPOCH", "Sign last",
          "Exit codes"}},
        {{"list", "--help"}, {"--sfx", "ProductName", "TourTargetExe", "Licence", "Exit codes"}},
        {{"extract", "--help"}, {"--mode MODE", "--overwrite", "[A]ll, [N]one", "--installer", "Exit codes"}},
    };
    for (const Case& c : cases) {
        const sbtest::RunResult r = Sealbox(c.args, dir.Native());
        EXPECT_EQ(r.code, 0);
        for (const char* m : c.mentions) EXPECT_NE(r.out.find(m), std::string::npos) << m << " in\n" << r.out;
    }
    const sbtest::RunResult version = Sealbox({"--version"}, dir.Native());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("sealbox ", 0), 0u) << version.out;
    EXPECT_EQ(Sealbox({"help", "extract"}, dir.Native()).out, Sealbox({"extract", "--help"}, dir.Native()).out);
    EXPECT_EQ(Sealbox({"help", "frobnicate"}, dir.Native()).code, 2);
    EXPECT_EQ(Sealbox({}, dir.Native()).code, 2);
    EXPECT_EQ(Sealbox({"frobnicate"}, dir.Native()).code, 2);
    EXPECT_EQ(Sealbox({"list"}, dir.Native()).code, 2);
    EXPECT_EQ(Sealbox({"list", dir / "missing.arc"}, dir.Native()).code, 2);
}

// "sealbox list" on damaged archives: exit code 1 and the reader's
// message. With the integrity record a changed byte is found by the sum,
// before anything is listed; without it (an older packer's archive) the
// walk finds the damage, and the entries before it are still listed.
TEST(List, BrokenArchives) {
    TempDir dir;
    WriteFile(dir / "in/a.txt", sbtest::Text(100));
    WriteFile(dir / "in/b.txt", sbtest::Text(30000));
    ASSERT_EQ(Sealbox({"pack", "-o", dir / "good.arc", dir / "in"}, dir.Native()).code, 0);
    const std::string sealed = ReadFile(dir / "good.arc").value_or("");
    const std::string good = sealed.substr(0, sealed.size() - 12 - 16);  // without its code-page and integrity records
    const size_t bSig = good.rfind("c:\\in\\b.txt") + 11 + 4;
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
        int listed;  // files listed before the fault
    };
    std::string badSig = good, badZlib = good, badStored = sealed, extra = good + "junk";
    badSig[bSig + 2] = '3';
    badZlib[bSig + 4 + 4 + 10] ^= 0x55;
    badStored[good.find("c:\\in\\a.txt")] = 'd';
    const Case cases[] = {
        {"cut inside b.txt", good.substr(0, good.size() - 50), "Stream read error", 1},
        {"bad signature of b.txt", badSig, "Invalid archive type", 1},
        {"corrupt block of b.txt", badZlib, "Compression error", 1},
        {"header only", good.substr(0, 6), "Cannot read archive", 0},
        {"bytes after the end", extra, "4 bytes follow the archive's end", 2},
        {"a name changed, with the record", badStored, "checksum does not match", 0},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "bad.arc", c.bytes);
        const sbtest::RunResult r = Sealbox({"list", dir / "bad.arc"}, dir.Native());
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        const std::string lines[] = {ListLine(100, "c:\\in\\a.txt"), ListLine(30000, "c:\\in\\b.txt")};
        std::string want;
        for (int i = 0; i < c.listed; ++i) want += lines[i];
        EXPECT_EQ(r.out, want) << c.what;
    }
    WriteFile(dir / "bare.arc", good);
    const sbtest::RunResult r = Sealbox({"list", dir / "bare.arc"}, dir.Native());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("checksum: none"), std::string::npos) << r.out;
}

// An archive from another writer: no file list, another zlib level, a
// negative NameLength, an empty entry, a date with the top bit set.
TEST(List, ArchiveFromAnotherWriter) {
    TempDir dir;
    std::string a;
    auto put = [&](int32_t v) {
        for (int i = 0; i < 4; ++i) a += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    };
    auto text = [&](const std::string& s) {
        put(static_cast<int32_t>(s.size()));
        a += s;
    };
    const std::string data = sbtest::Text(20000);
    text("other");
    put(20000);
    put(2);
    put(-5);
    text("C:\\Other\\Data.txt");
    put(kStamp);
    a += std::string("EC2\0", 4);
    for (size_t off = 0; off < data.size(); off += 10000) {
        std::string z(20000, '\0');
        uLongf n = static_cast<uLongf>(z.size());
        compress2(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(data.data() + off), 10000, 9);
        put(static_cast<int32_t>(n));
        a += z.substr(0, n);
    }
    put(0);
    text("c:\\other\\empty");
    put(static_cast<int32_t>(0x98210000u));  // 1 January 2056
    a += std::string("EC2\0", 4);
    put(0);
    put(0);
    WriteFile(dir / "other.arc", a);
    const sbtest::RunResult r = Sealbox({"list", dir / "other.arc"}, dir.Native());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ListLine(20000, "C:\\Other\\Data.txt") + ListLine(0, "c:\\other\\empty", "2056-01-01 00:00:00") +
                         "checksum: none (no integrity record)\n");
}

}  // namespace
