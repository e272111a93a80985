// Archives for the hostile-input tests and the fuzzer's seeds, and the
// check that a restore wrote nothing outside its target directory. No test
// framework here: the fuzzer uses it too.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/format.h"
#include "platform/fileutils.h"
#include "tests/support/archive_builder.h"

namespace hostile {

using fixture::Builder;
using fixture::Bytes;
using fixture::kStamp;
using fixture::ListLine;

struct Sample {
    std::string name;  // also the seed's file name
    Bytes bytes;
};

// Valid archives of the shapes the packer writes and a few it does not
// (titles, negative NameLengths, empty files, stored and zlib blocks,
// folders). Each restores completely; every proper prefix of each must
// fail.
inline std::vector<Sample> ValidArchives() {
    const std::string a = "c:\\demo\\a.txt", b = "c:\\demo\\sub\\b.bin", e = "c:\\demo\\empty";
    const std::string text = "The quick brown fox jumps over the lazy dog.\r\n";
    const std::string noise = fixture::Noise(40);
    std::string list = ListLine(a, kStamp, text.size()) + ListLine(b, kStamp, noise.size()) + ListLine(e, kStamp, 0);
    std::vector<Sample> v;
    v.push_back({"worked-example", fixture::WorkedExample()});
    v.push_back({"folders", Builder()
                                .Header(static_cast<int32_t>(list.size() + text.size() + noise.size()), 3, "Demo")
                                .Entry("FILE:LIST")
                                .Zlib(list)
                                .EndList()
                                .File(a, text)
                                .File(b, noise, kStamp, true)
                                .File(e, "")
                                .End()
                                .bytes});
    v.push_back({"negative-lengths", Builder()
                                         .Header(4, 2)
                                         .Int(-1)
                                         .File("c:\\x\\one", "11")
                                         .Int(-2147483647 - 1)
                                         .Int(-5)
                                         .File("c:\\x\\two", "22", kStamp, true)
                                         .End()
                                         .bytes});
    v.push_back({"two-blocks", Builder()
                                   .Header(20000 + 30, 2)
                                   .File("c:\\big\\z.dat", std::string(20000, 'z'))
                                   .Entry("c:\\big\\mixed")
                                   .Stored("stored,")
                                   .Zlib("zlib,")
                                   .Stored(fixture::Noise(18, 7))
                                   .EndList()
                                   .End()
                                   .bytes});
    return v;
}

// A small valid archive whose bytes are damaged one at a time: its first
// name is one byte from climbing out ("c:\.a\f" with the "a" made a dot is
// "c:\..\f"), its second file is compressed.
inline Bytes DamageArchive() {
    return Builder()
        .Header(8, 2)
        .Entry("c:\\.a\\f")
        .Stored("abc")
        .EndList()
        .File("c:\\d\\z", "hello")
        .End()
        .bytes;
}

// An archive that attacks the installer, which places every file flat in
// its folder: names whose file-name part climbs, opens a device, or hides
// a control character, between names that land inside however far their
// folders climb. The installer writes evil.dll, stream and after.txt, and
// reports the rest once as unsafe.
inline Bytes InstallerAttackArchive() {
    const char* const names[] = {
        "c:\\..\\..\\..\\..\\windows\\evil.dll", "c:\\x\\..", "c:\\x\\...", "c:\\x\\nul.txt",
        "c:\\x\\con", "c:\\x\\tab\there", "c:\\x\\evil.txt:stream", "c:\\product\\after.txt",
    };
    Builder b;
    b.Header(8 * 4, 8);
    for (const char* n : names) b.File(n, "evil");
    return b.End().bytes;
}

// Archives that attack the reader: names that climb out, devices, streams,
// lengths beyond reason, blocks beyond the buffer, a continuation marker.
// Small, so the fuzzer starts from them.
inline std::vector<Sample> HostileArchives() {
    std::vector<Sample> v;
    const char* const names[] = {
        "c:\\..\\..\\evil.txt", "c:\\a/../../evil.txt", "c:\\a\\.. \\..\\evil.txt", "c:\\x\\...",
        "c:\\\\\\server\\share\\evil.txt", "c:\\\\\\?\\c:\\evil.txt", "c:\\d:\\evil.txt", "c:\\a\\f.txt:ads",
        "c:\\a\\NUL.txt", "c:\\a\\com1", "c:\\a\\tab\there", "c:aux.txt", "c:\\",
    };
    int i = 0;
    for (const char* n : names)
        v.push_back({"unsafe-name-" + std::to_string(i++),
                     Builder().Header(8, 2).File(n, "evil").File("c:\\later.txt", "next").End().bytes});
    v.push_back({"title-too-long", Builder().Int(0x7FFFFFFF).Int(1).Int(1).End().bytes});
    v.push_back({"title-negative", Builder().Int(-1).Int(1).Int(1).End().bytes});
    v.push_back({"name-too-long", Builder().Header(1, 1).Int(0x7FFFFFFF).Raw("c:\\a").bytes});
    v.push_back({"name-beyond-limit", Builder()
                                          .Header(1, 1)
                                          .Text("c:\\" + std::string(archive::kMaxNameLength, 'n'))
                                          .Int(kStamp)
                                          .Signature()
                                          .Stored("x")
                                          .EndList()
                                          .End()
                                          .bytes});
    const int32_t blockLengths[] = {16385, -16385, -2147483647 - 1, 0x7FFFFFFF};
    for (int32_t n : blockLengths)
        v.push_back({"block-length-" + std::to_string(n),
                     Builder().Header(1, 1).Entry("c:\\a").Int(n).Raw("xyz").EndList().End().bytes});
    v.push_back({"total-bytes-zero", Builder().Header(0, 1).File("c:\\a", "abc").End().bytes});
    v.push_back({"installer-attack", InstallerAttackArchive()});
    v.push_back({"next-disk", Builder().Header(2, 1).File("c:\\a", "ab").NextDisk("NEXT:DISK002").bytes});
    return v;
}

// Everything below root that a restore into target (a folder below root)
// must not have made: any entry that is neither target nor inside it, nor
// one of the folders leading from root to target. Either separator may
// be given; the paths returned use "\".
inline std::vector<std::string> EntriesOutside(const std::string& root, const std::string& target) {
    namespace fs = std::filesystem;
    const auto backslashes = [](std::string p) {
        for (char& c : p)
            if (c == '/') c = '\\';
        return platform::ExcludeTrailingPathDelimiter(p);
    };
    std::vector<std::string> stray;
    const std::string base = backslashes(root), inside = backslashes(target) + "\\";
    const std::string nativeRoot = platform::NativePath(platform::ExcludeTrailingPathDelimiter(root));
    std::error_code ec;
    for (fs::recursive_directory_iterator it(nativeRoot, ec), end; !ec && it != end; it.increment(ec)) {
        // The iterator's paths begin with the root as it was given.
        const std::string full = base + backslashes(it->path().string().substr(nativeRoot.size()));
        const bool leadsToTarget = inside.compare(0, full.size() + 1, full + "\\") == 0;
        if (!leadsToTarget && full.compare(0, inside.size(), inside) != 0) stray.push_back(full);
    }
    return stray;
}

}  // namespace hostile
