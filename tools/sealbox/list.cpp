// sealbox list: the product identity of an installer and the file entries
// of its archive, or of a standalone archive and its continuation volumes.
// Every block is decoded on the way, so a listing that ends with exit code
// 0 has also checked the archive.
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "archive/format.h"
#include "archive/walker.h"
#include "args.h"
#include "commands.h"
#include "licence.h"
#include "peresource.h"
#include "platform/design.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "stubfile.h"

namespace sealbox {

namespace {

const char kListHelp[] =
    "usage: sealbox list [--sfx] FILE\n"
    "\n"
    "Lists the files of an archive, one line each: decoded size, date and time\n"
    "(local), stored name. Continuation volumes beside a standalone archive are\n"
    "followed. Every block is decoded, so a broken archive is reported.\n"
    "\n"
    "A self-extracting installer (a file beginning with \"MZ\") is followed to\n"
    "its archive through its trailer (signed installers too), and its product\n"
    "identity is printed first, one field a line: ProductName, ProductVersion,\n"
    "MainExeName, TourProjectName, TourTargetExe, a TAB, the value as the\n"
    "installer reads it; then Licence, a TAB and the first line of the agreement\n"
    "window's text that is not blank.\n"
    "\n"
    "options:\n"
    "  --sfx     treat FILE as an installer even when it does not begin with MZ\n"
    "\n"
    "Exit codes: 0 listed, 1 broken archive, 2 usage error or FILE cannot be read.\n";

const std::vector<OptionSpec> kListOptions = {{"--sfx", nullptr, false}, {"--help", "-h", false}};

// How much of the stub an unbounded identity field may be read from: the
// stub keeps a zero right after the block, so a sound stub never needs more.
constexpr int64_t kIdentityWindow = identity::kBlockSize + 4096;

std::string FormatStamp(int32_t stamp) {
    std::tm t;
    if (!platform::UnpackDosDateTime(stamp, t)) return platform::Format("0x%08X         ", static_cast<uint32_t>(stamp));
    return platform::Format("%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                            t.tm_min, t.tm_sec);
}

// A broken installer or archive: exit code 1.
class BrokenError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// Prints the identity fields of the stub in [0, stubEnd) of s.
void PrintIdentity(platform::TStream& s, int64_t stubEnd) {
    const MarkerScan scan = ScanForMarker(s, stubEnd);
    if (scan.count == 0) throw BrokenError(std::string("no identity block: the ") + identity::kMarker + " marker is missing");
    const int64_t block = scan.first + static_cast<int64_t>(identity::kMarkerSize);
    const int64_t window = std::min(kIdentityWindow, stubEnd - block);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(window, 0)));
    s.SetPosition(block);
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    for (const identity::Field* f : identity::kFields)
        std::printf("%s\t%s\n", f->name,
                    identity::ReadFieldSafe(bytes.data(), bytes.data() + bytes.size(), *f).c_str());
}

// A stub larger than this is read no further for its licence: the sound
// one is a few hundred kilobytes.
constexpr int64_t kLicenceWindow = 64 << 20;

// Prints the first line of the licence that is not blank. A stub whose
// window cannot be read gets a note; the archive is what the exit code
// speaks of.
void PrintLicence(platform::TStream& s, int64_t stubEnd) {
    std::string why = "the installer is too large to look for it";
    if (stubEnd <= kLicenceWindow) {
        std::vector<uint8_t> image(static_cast<size_t>(std::max<int64_t>(stubEnd, 0)));
        s.SetPosition(0);
        if (!image.empty()) s.ReadBuffer(image.data(), static_cast<int32_t>(image.size()));
        try {
            for (const std::string& line : StubLicence(image))
                if (line.find_first_not_of(" \t") != std::string::npos) {
                    std::printf("Licence\t%s\n", line.c_str());
                    return;
                }
            why = "the text is blank";
        } catch (const PeError& e) {
            why = e.Message();
        } catch (const platform::EReadError& e) {
            why = e.Message();
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr, "sealbox list: note: no licence shown: %s\n", why.c_str());
}

void ListEntries(archive::ArchiveWalker& w) {
    w.ReadHeader();
    archive::EntryRecord e;
    while (w.NextEntry(e)) {
        const int64_t size = w.ReadBlocks();
        if (archive::IsFileListName(e.name)) continue;
        std::printf("%12lld  %s  %s\n", static_cast<long long>(size), FormatStamp(e.stamp).c_str(), e.name.c_str());
    }
}

}  // namespace

int CmdList(int argc, char** argv) {
    const ParsedArgs a = ParseArgs(argc, argv, kListOptions);
    if (a.error.empty() && a.Has("--help")) {
        std::fputs(kListHelp, stdout);
        return kExitOk;
    }
    if (!a.error.empty() || a.positional.size() != 1) {
        std::fprintf(stderr, "sealbox list: %s\n%s", a.error.empty() ? "give exactly one FILE" : a.error.c_str(),
                     kListHelp);
        return kExitUsage;
    }
    const std::string& file = a.positional[0];
    const std::unique_ptr<platform::TFileStream> s = OpenInputFile("list", file);
    if (!s) return kExitUsage;
    try {
        const bool sfx = a.Has("--sfx") || BeginsWithMZ(*s);
        if (sfx) {
            const int64_t offset = archive::LocateSfxArchive(*s);
            PrintIdentity(*s, offset);
            PrintLicence(*s, offset);
            s->SetPosition(offset);
            archive::ArchiveWalker w(*s, std::string());
            ListEntries(w);
        } else {
            s->SetPosition(0);
            archive::ArchiveWalker w(*s, file);
            ListEntries(w);
        }
    } catch (const archive::WalkError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "sealbox list: %s: %s (%s)\n", file.c_str(), e.what(), e.Where().c_str());
        return kExitFailed;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "sealbox list: %s: %s\n", file.c_str(), e.what());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace sealbox
