/*
 * Turns a command's FILE argument into an opened ArchiveInput and finds the code page the archive
 * records before any of its names are read. StartArchiveCommand checks for faults in a fixed order
 * (parser error, InputUsage, --codepage, moreUsage), so only the first fault found is printed.
 * OpenArchiveInput then sets the kind from the flags or from an "MZ" start. RecordedCodePage looks
 * at the end of the installer, the stream, or the last volume beside the file. The stream is put
 * back to offset 0 after the MZ test and after the code-page lookup, since both move it.
 */
#include "input.h"

#include <cstdio>
#include <exception>

#include "archive/codepage_record.h"
#include "archive/format.h"
#include "archive/integrity.h"
#include "archive/sfx.h"
#include "codepage.h"
#include "commands.h"
#include "platform/fileutils.h"
#include "platform/sysutils.h"

namespace sealbox {

archive::CheckReport ArchiveInput::Check(const install::CheckOptions& options) {
    // Volumes are checked from the file name, not through the open stream.
    if (kind == InputKind::kVolumes) return archive::CheckArchiveFile(file, options);
    std::unique_ptr<platform::TFileStream> own;
    platform::TStream* s = stream.get();
    // The caller may have released the stream. The file is then opened again for shared reading
    // and closed when own goes out of scope.
    if (!s) {
        own = std::make_unique<platform::TFileStream>(file, platform::fmOpenRead | platform::fmShareDenyNone);
        s = own.get();
    }
    // Rewinds, since earlier reads such as the MZ test or the code-page lookup may have moved the
    // stream.
    s->SetPosition(0);
    return kind == InputKind::kInstaller ? install::CheckInstaller(*s, options)
                                         : archive::CheckArchiveStream(*s, options);
}

namespace {

// The code page recorded before the integrity record that ends s, when
// that record counts the whole of s before it (whole) or at least is one.
std::optional<uint32_t> RecordedAtEnd(platform::TStream& s, bool whole) {
    archive::IntegrityRecord record;
    // The integrity record fills the last kIntegrityRecordSize bytes; a file shorter than that
    // gives a negative offset and no record.
    const int64_t recordAt = s.Size() - archive::kIntegrityRecordSize;
    if (recordAt < 0 || !archive::ReadIntegrityRecordAt(s, recordAt, record)) return std::nullopt;
    // With whole set, the record must count every byte before it: a record starting at offset 5000
    // must give length 5000.
    if (whole && record.length != static_cast<uint64_t>(recordAt)) return std::nullopt;
    // The code-page record is searched for between offset 0 and the integrity record.
    return archive::FindCodePageRecord(s, 0, recordAt);
}

}  // namespace

std::optional<uint32_t> ArchiveInput::RecordedCodePage() {
    try {
        // An installer's trailer leads to its record; if ReadSfxTrailer raises, the catch turns
        // that into nullopt.
        if (kind == InputKind::kInstaller)
            return install::InstallerCodePageRecord(*stream, archive::ReadSfxTrailer(*stream));
        if (std::optional<uint32_t> codePage = RecordedAtEnd(*stream, true)) return codePage;
        // A single stream has nothing beside it, so a missing record at its end is final.
        if (kind == InputKind::kStream) return std::nullopt;
        // A split archive records it in its last volume: the last of the
        // names that follow one another beside the file.
        std::string last;
        // The names ending 002, 003 and so on are tried until one is missing. With 002 and 003
        // present and 004 absent, last is the 003 volume, and a 005 after the gap is never seen.
        for (int n = 2; n <= 999; ++n) {
            const std::string name = archive::VolumeName(file, platform::Format("%03d", n));
            if (!platform::FileExists(name)) break;
            last = name;
        }
        if (last.empty()) return std::nullopt;
        platform::TFileStream s(last, platform::fmOpenRead | platform::fmShareDenyNone);
        return RecordedAtEnd(s, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string InputUsage(const ParsedArgs& a) {
    // This is checked first, since OpenArchiveInput reads positional[0] without checking it.
    if (a.positional.size() != 1) return "give exactly one FILE";
    if (a.Has("--stream") && a.Has("--sfx")) return "--stream and --sfx exclude each other";
    return std::string();
}

bool BeginsWithMZ(platform::TStream& s) {
    char mz[2] = {0, 0};
    return s.Read(mz, 2) == 2 && mz[0] == 'M' && mz[1] == 'Z';
}

bool OpenArchiveInput(const char* command, const ParsedArgs& a, ArchiveInput& in) {
    in.file = a.positional[0];
    try {
        // The file is opened while denying writers, so it cannot change while it is read. A
        // failure is reported together with the command's name.
        in.stream =
            std::make_unique<platform::TFileStream>(in.file, platform::fmOpenRead | platform::fmShareDenyWrite);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox %s: %s\n", command, e.what());
        return false;
    }
    // --sfx forces an installer and --stream skips the MZ test, so an archive that begins with
    // "MZ" can still be read as a stream.
    if (a.Has("--sfx") || (!a.Has("--stream") && BeginsWithMZ(*in.stream)))
        in.kind = InputKind::kInstaller;
    else
        in.kind = a.Has("--stream") ? InputKind::kStream : InputKind::kVolumes;
    // BeginsWithMZ has moved the stream by up to two bytes.
    in.stream->SetPosition(0);
    return true;
}

ArchiveCommand StartArchiveCommand(const char* name, int argc, char** argv, const std::vector<OptionSpec>& options,
                                   const std::string& help,
                                   const std::function<std::string(const ParsedArgs&)>& moreUsage) {
    ArchiveCommand c;
    c.args = ParseArgs(argc, argv, options);
    const ParsedArgs& a = c.args;
    // --help counts only when parsing succeeded; otherwise the parse error is printed along with
    // the help.
    if (a.error.empty() && a.Has("--help")) {
        std::fputs(help.c_str(), stdout);
        c.exitCode = kExitOk;
        return c;
    }
    std::string usage = a.error;
    if (usage.empty()) usage = InputUsage(a);
    // ReadCodePage fills codePage and may write a fault into usage.
    if (usage.empty()) ReadCodePage(a, c.codePage, usage);
    if (usage.empty() && moreUsage) usage = moreUsage(a);
    if (!usage.empty()) {
        std::fprintf(stderr, "sealbox %s: %s\n%s", name, usage.c_str(), help.c_str());
        c.exitCode = kExitUsage;
    } else if (!OpenArchiveInput(name, a, c.in)) {
        c.exitCode = kExitUsage;
    } else if (!a.Has("--codepage")) {
        // The archive knows its code page better than any default; an
        // explicit --codepage still wins, for archives that record a wrong one.
        const std::optional<uint32_t> recorded = c.in.RecordedCodePage();
        // RecordedCodePage leaves the position undefined, so the stream is rewound before the
        // command reads it.
        c.in.stream->SetPosition(0);
        // An unsupported recorded page keeps the code page already set and only prints a note.
        if (recorded && IsSupportedCodePage(static_cast<int>(*recorded)))
            c.codePage = static_cast<int>(*recorded);
        else if (recorded)
            std::fprintf(stderr, "sealbox %s: note: the archive records code page %u, which sealbox cannot convert from; names are shown in %d\n",
                         name, *recorded, c.codePage);
    }
    return c;
}

}  // namespace sealbox
