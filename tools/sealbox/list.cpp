// sealbox list: the product identity of an installer and the file entries
// of its archive, or of a standalone archive and its continuation volumes.
// Every block is decoded on the way, so a listing that ends with exit code
// 0 has also checked the archive.
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "archive/check.h"
#include "archive/sfx.h"
#include "archive/format.h"
#include "archive/walker.h"
#include "args.h"
#include "codepage.h"
#include "commands.h"
#include "input.h"
#include "licence.h"
#include "peresource.h"
#include "platform/design.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "stubfile.h"

namespace sealbox {

namespace {

const std::string kListHelp = std::string(
    "usage: sealbox list [--sfx] [--codepage N] FILE\n"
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
    "window's text that is not blank. Names and values are shown converted from\n"
    "the archive's code page; a byte that is no character in it shows as \\xNN.\n"
    "\n"
    "An archive that records the code page of its names (as sealbox writes it)\n"
    "has a line \"code page: N\", with \"(names shown in M)\" when --codepage\n"
    "names another or sealbox cannot convert from N. A last line tells whether\n"
    "the archive carries an integrity record (a checksum of every archive byte,\n"
    "checked first): \"checksum: matches\" or \"checksum: none\".\n"
    "\n"
    "options:\n"
    "  --sfx         treat FILE as an installer even when it does not begin with MZ\n"
    ) + CodePageHelp(16, "the code page of the names", "; without it, the one the archive records") +
    "\n"
    "Exit codes: 0 listed, 1 broken archive, 2 usage error or FILE cannot be read.\n";

const std::vector<OptionSpec> kListOptions = {{"--sfx", nullptr, false}, kCodePageOption, {"--help", "-h", false}};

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
void PrintIdentity(platform::TStream& s, int64_t stubEnd, int codePage) {
    const MarkerScan scan = ScanForMarker(s, stubEnd);
    if (scan.count == 0) throw BrokenError(std::string("no identity block: the ") + identity::kMarker + " marker is missing");
    const int64_t block = scan.first + static_cast<int64_t>(identity::kMarkerSize);
    const int64_t window = std::min(kIdentityWindow, stubEnd - block);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(window, 0)));
    s.SetPosition(block);
    if (!bytes.empty()) s.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    for (const identity::Field* f : identity::kFields)
        std::printf("%s\t%s\n", f->name,
                    ShownText(identity::ReadFieldSafe(bytes.data(), bytes.data() + bytes.size(), *f), codePage).c_str());
}

// A stub larger than this is read no further for its licence: the sound
// one is a few hundred kilobytes.
constexpr int64_t kLicenceWindow = 64 << 20;

// Prints the first line of the licence that is not blank. A stub whose
// window cannot be read gets a note; the archive is what the exit code
// speaks of.
void PrintLicence(platform::TStream& s, int64_t stubEnd, int codePage) {
    std::string why = "the installer is too large to look for it";
    if (stubEnd <= kLicenceWindow) {
        std::vector<uint8_t> image(static_cast<size_t>(std::max<int64_t>(stubEnd, 0)));
        s.SetPosition(0);
        if (!image.empty()) s.ReadBuffer(image.data(), static_cast<int32_t>(image.size()));
        try {
            for (const std::string& line : StubLicence(image))
                if (line.find_first_not_of(" \t") != std::string::npos) {
                    std::printf("Licence\t%s\n", ShownText(line, codePage).c_str());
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

// One line per file, as the check reads every entry.
void PrintFile(const std::string& name, int32_t stamp, int64_t size, int codePage) {
    std::printf("%12lld  %s  %s\n", static_cast<long long>(size), FormatStamp(stamp).c_str(),
                ShownText(name, codePage).c_str());
}

}  // namespace

int CmdList(int argc, char** argv) {
    ArchiveCommand c = StartArchiveCommand("list", argc, argv, kListOptions, kListHelp);
    if (c.exitCode >= 0) return c.exitCode;
    ArchiveInput& in = c.in;
    const int codePage = c.codePage;
    const std::string& file = in.file;
    install::CheckOptions options;
    options.onFile = [codePage](const std::string& name, int32_t stamp, int64_t size) {
        PrintFile(name, stamp, size, codePage);
    };
    options.showName = [codePage](const std::string& name) { return ShownText(name, codePage); };
    archive::CheckReport report;
    try {
        if (in.kind == InputKind::kInstaller) {
            // The identity lies in the stub, before the archive; a trailer
            // that leads nowhere is the check's to report.
            archive::SfxTrailer trailer;
            try {
                trailer = archive::ReadSfxTrailer(*in.stream);
            } catch (const platform::EStreamError&) {
            }
            if (trailer.Inside()) {
                PrintIdentity(*in.stream, trailer.offset, codePage);
                PrintLicence(*in.stream, trailer.offset, codePage);
            }
        }
        report = in.Check(options);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "sealbox list: %s: %s\n", file.c_str(), e.what());
        return kExitFailed;
    }
    std::fflush(stdout);
    for (const archive::CheckProblem& p : report.problems) {
        if (p.where.empty())
            std::fprintf(stderr, "sealbox list: %s: %s\n", file.c_str(), p.what.c_str());
        else
            std::fprintf(stderr, "sealbox list: %s: %s (%s)\n", file.c_str(), p.what.c_str(), p.where.c_str());
    }
    if (!report.Ok()) return kExitFailed;
    if (report.codePage) {
        if (*report.codePage == static_cast<uint32_t>(codePage))
            std::printf("code page: %u\n", *report.codePage);
        else
            std::printf("code page: %u (names shown in %d)\n", *report.codePage, codePage);
    }
    std::printf("checksum: %s\n", report.hasRecord ? "matches (integrity record)" : "none (no integrity record)");
    return kExitOk;
}

}  // namespace sealbox
