// sealbox test: decodes every block of every entry, in every volume,
// checks each zlib stream (complete, Adler-32, at most 16,384 bytes), and
// checks that the header and the file list agree with the entries. Nothing
// is written.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/walker.h"
#include "args.h"
#include "codepage.h"
#include "commands.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace sealbox {

namespace {

const char kTestHelp[] =
    "usage: sealbox test [--sfx|--stream] [--codepage N] FILE\n"
    "\n"
    "Decodes every block of every entry of an archive (a self-extracting\n"
    "installer when FILE begins with \"MZ\", else a standalone archive with its\n"
    "continuation volumes) without writing anything. Every compressed block must\n"
    "be one complete zlib stream that passes its Adler-32 check and decodes to\n"
    "at most 16,384 bytes. The header's TotalBytes and FileCount and the\n"
    "FILE:LIST text must agree with the entries. Each fault is printed with\n"
    "where it lies.\n"
    "\n"
    "options:\n"
    "  --sfx      treat FILE as an installer even without \"MZ\"\n"
    "  --stream   read FILE as one archive stream from offset 0\n"
    "  --codepage N  the code page of the names in messages: 1252 (default),\n"
    "             1250, 1251, 1253, 1254, 1257, 932, 936, 949, 950\n"
    "\n"
    "Exit codes: 0 intact, 1 broken, 2 usage error or FILE cannot be read.\n";

const std::vector<OptionSpec> kTestOptions = {
    {"--sfx", nullptr, false}, {"--stream", nullptr, false}, kCodePageOption, {"--help", "-h", false}};

// The Windows C runtime's printf knows no %zu.
unsigned long long Ull(size_t n) { return n; }

struct EntryInfo {
    std::string name;
    int32_t stamp;
    int64_t size;
};

// Compares the FILE:LIST text with the file entries that follow it; adds
// one line per disagreement to problems.
void CheckFileList(const std::string& text, const std::vector<EntryInfo>& files, std::vector<std::string>& problems) {
    size_t at = 0, line = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            problems.push_back(platform::Format("FILE:LIST: line %llu does not end with CR LF", Ull(line + 1)));
            end = text.size();
        }
        const std::string l = text.substr(at, end - at);
        at = end + 2;
        ++line;
        const size_t tab = l.rfind('\t'), eq = l.rfind('=');
        if (tab == std::string::npos || eq == std::string::npos || eq < tab) {
            problems.push_back(platform::Format("FILE:LIST: line %llu is not NAME<TAB>STAMP=SIZE", Ull(line)));
            continue;
        }
        if (line > files.size()) continue;  // counted below
        const EntryInfo& f = files[line - 1];
        const std::string name = l.substr(0, tab), stamp = l.substr(tab + 1, eq - tab - 1), size = l.substr(eq + 1);
        // The stamp may be written signed or unsigned.
        const bool stampOk = stamp == std::to_string(static_cast<uint32_t>(f.stamp)) || stamp == std::to_string(f.stamp);
        if (name != f.name || !stampOk || size != std::to_string(f.size))
            problems.push_back(platform::Format("FILE:LIST: line %llu reads \"%s\" %s=%s, the entry is \"%s\" %u=%lld",
                                                Ull(line), name.c_str(), stamp.c_str(), size.c_str(), f.name.c_str(),
                                                static_cast<unsigned>(f.stamp), static_cast<long long>(f.size)));
    }
    if (line != files.size())
        problems.push_back(platform::Format("FILE:LIST: lists %llu files, the archive holds %llu", Ull(line), Ull(files.size())));
}

}  // namespace

int CmdTest(int argc, char** argv) {
    const ParsedArgs a = ParseArgs(argc, argv, kTestOptions);
    if (a.error.empty() && a.Has("--help")) {
        std::fputs(kTestHelp, stdout);
        return kExitOk;
    }
    std::string usage = a.error;
    if (usage.empty() && a.positional.size() != 1) usage = "give exactly one FILE";
    if (usage.empty() && a.Has("--stream") && a.Has("--sfx")) usage = "--stream and --sfx exclude each other";
    int codePage = kDefaultCodePage;
    if (usage.empty()) ReadCodePage(a, codePage, usage);
    if (!usage.empty()) {
        std::fprintf(stderr, "sealbox test: %s\n%s", usage.c_str(), kTestHelp);
        return kExitUsage;
    }
    std::string file;
    if (!SystemArgument("test", a.positional[0], file)) return kExitUsage;
    const std::unique_ptr<platform::TFileStream> s = OpenInputFile("test", file);
    if (!s) return kExitUsage;

    const bool sfx = a.Has("--sfx") || (!a.Has("--stream") && BeginsWithMZ(file));
    std::vector<std::string> problems;
    std::vector<EntryInfo> files;
    std::string fileList;
    bool haveFileList = false;
    int64_t blocks = 0, decoded = 0;
    archive::HeaderRecord header;
    archive::EntryRecord e;
    std::string where;  // the entry being read, for the report
    try {
        if (sfx) archive::LocateSfxArchive(*s);
        // A single stream (installer or --stream) has no volume name to
        // continue from.
        archive::ArchiveWalker w(*s, sfx || a.Has("--stream") ? std::string() : file);
        where = " in the header";
        header = w.ReadHeader();
        where = " after the header";
        while (w.NextEntry(e)) {
            where = " in entry \"" + ShownText(e.name, codePage) + "\"";
            const bool isList = e.name == archive::kFileListName;
            if (isList) haveFileList = true;
            int64_t size = w.ReadBlocks(
                [&](const uint8_t* data, size_t n) {
                    if (isList) fileList.append(reinterpret_cast<const char*>(data), n);
                },
                [&](const archive::BlockRecord&) { ++blocks; });
            decoded += size;
            if (!isList) files.push_back({e.name, e.stamp, size});
            where = " after entry \"" + ShownText(e.name, codePage) + "\"";
        }
    } catch (const archive::WalkError& err) {
        std::printf("%s: %s%s (%s)\n", file.c_str(), err.what(), where.c_str(), err.Where().c_str());
        return kExitFailed;
    } catch (const std::exception& err) {
        std::printf("%s: %s%s\n", file.c_str(), err.what(), where.c_str());
        return kExitFailed;
    }

    if (header.totalBytes != decoded)
        problems.push_back(platform::Format("TotalBytes is %d, the entries decode to %lld bytes", header.totalBytes,
                                            static_cast<long long>(decoded)));
    if (header.fileCount != static_cast<int64_t>(files.size()))
        problems.push_back(
            platform::Format("FileCount is %d, the archive holds %llu files", header.fileCount, Ull(files.size())));
    if (haveFileList) CheckFileList(fileList, files, problems);
    for (const std::string& p : problems) std::printf("%s: %s\n", file.c_str(), p.c_str());
    if (!problems.empty()) return kExitFailed;
    std::printf("%s: intact: %llu files, %lld bytes in %lld blocks\n", file.c_str(), Ull(files.size()),
                static_cast<long long>(decoded), static_cast<long long>(blocks));
    return kExitOk;
}

}  // namespace sealbox
