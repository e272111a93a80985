// sealbox pack: writes a standalone archive (optionally split into volumes)
// or a self-extracting installer from a stub.
//
// Every input is looked at (size and date) before a byte is written: the
// "FILE:LIST" entry comes first and needs them all. Data then streams
// through a fixed buffer, so memory stays flat whatever the input size.
// Output goes to temporary files beside OUT that are renamed at the very
// end, so a failure never leaves a half-written or clobbered OUT.
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "archive/format.h"
#include "archive/writer.h"
#include "args.h"
#include "codepage.h"
#include "commands.h"
#include "install/rules.h"
#include "pack.h"
#include "pack_inputs.h"
#include "pack_licence.h"
#include "pack_output.h"
#include "pack_stub.h"
#include "pack_warnings.h"
#include "peresource.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "progress.h"

namespace sealbox {

namespace {

const std::string kPackHelp = std::string(
    "usage: sealbox pack -o OUT [options] PATH...\n"
    "\n"
    "Writes the files and folders PATH... into the archive OUT. A file is stored\n"
    "as c:\\NAME, a folder's files as c:\\FOLDER\\RELATIVE\\PATH; folders are walked\n"
    "in sorted order. Names are stored in lower case.\n"
    "\n"
    "Names and texts are stored in one Windows code page, which the archive\n"
    "records and the installer reads them in, whatever the language of the\n"
    "user's Windows; one that code page cannot hold exactly is refused. Every\n"
    "input is checked first, and every problem found is reported before\n"
    "anything is written.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT      the archive (or installer) to write; replaced only\n"
    "                        when everything has been written, and only when it\n"
    "                        is a regular file (never a link, folder or device)\n"
    ) + CodePageHelp(24, "the code page of names and texts", "") +
    "  --title TEXT          the archive's title (default: none)\n"
    "  --level N             zlib level of compressed blocks, 0..9 (default 6)\n"
    "  --store               store every block uncompressed\n"
    "  --threads N           threads that compress blocks, 1..64 (default: one\n"
    "                        per processor); the archive is the same for any N\n"
    "  --keep-case           keep the names' case\n"
    "  --exclude PATTERN     leave out every file and folder whose name, or\n"
    "                        path below a PATH (\"docs/draft*\"), matches\n"
    "                        PATTERN (* ? [...], as in the shell; * also\n"
    "                        spans folders); may be given more than once\n"
    "  --exclude-vcs         leave out the folders and files of version\n"
    "                        control (.git, .gitignore, .hg, .svn, CVS, ...)\n"
    "  --volume-size BYTES   split a standalone archive into volumes of at most\n"
    "                        BYTES (at least " + std::to_string(archive::kMinVolumeSize) + "): OUT, then OUT with the\n"
    "                        extensions .002, .003, ... (at most 999 volumes)\n"
    "\n"
    "self-extracting installer (not with --volume-size):\n"
    "  --stub SFX.EXE        the installer stub; OUT becomes the stub with its\n"
    "                        identity filled in, the archive and its trailer\n"
    "  --product NAME        ProductName, at most 50 bytes in the code page; it\n"
    "                        names the shortcut and the default folder, so it\n"
    "                        must be given and make a Windows file name\n"
    "  --version V           ProductVersion, at most 10 bytes\n"
    "  --main-exe NAME       MainExeName, at most 20 bytes\n"
    "  --tour-project NAME   TourProjectName, at most 49 bytes\n"
    "  --tour-exe NAME       TourTargetExe, at most 49 bytes\n"
    "  --licence FILE        the text of the agreement window in place of the\n"
    "                        stub's own: a text file in UTF-8 (LF or CR LF), at\n"
    "                        most 1 MB, converted to the code page\n"
    "\n"
    "The installer writes every file flat into one folder: two files whose names\n"
    "are equal apart from case and folder are refused, and so is --main-exe or\n"
    "--tour-project with a folder. Missing settings (--version, --main-exe,\n"
    "--licence) and missing product files (readme.txt, qtour.exe, the main\n"
    "program, its icon and the tour project) are warned about, and so is a\n"
    "version-control folder that is packed.\n"
    "\n"
    "Reproducible builds: with SOURCE_DATE_EPOCH set (seconds since 1970, UTC),\n"
    "no stored date is later than it and dates are taken in UTC, so the same\n"
    "files give the same bytes on any machine, in any time zone.\n"
    "\n"
    "An installer may be signed (Authenticode) after packing: its length is\n"
    "padded to a multiple of 8 so that the signature goes right behind the\n"
    "trailer. A signed stub's own signature is left out. Sign last: the\n"
    "signature is the only part that differs between two builds.\n"
    "\n"
    "A progress bar is shown on stderr when it is a terminal.\n"
    "Exit codes: 0 written, 1 writing failed (OUT untouched), 2 usage or input\n"
    "error (nothing written).\n";

const std::vector<OptionSpec> kPackOptions = {
    {"--output", "-o", true},      {"--title", nullptr, true},    {"--level", nullptr, true},
    {"--store", nullptr, false},   {"--keep-case", nullptr, false}, {"--volume-size", nullptr, true},
    {"--threads", nullptr, true},
    {"--stub", nullptr, true},     {"--product", nullptr, true},  {"--version", nullptr, true},
    {"--main-exe", nullptr, true}, {"--tour-project", nullptr, true}, {"--tour-exe", nullptr, true},
    {"--licence", nullptr, true},  kCodePageOption,               {"--help", "-h", false},
    {"--exclude", nullptr, true, true}, {"--exclude-vcs", nullptr, false},
};

// More compressing threads than this only hold more chunks in memory.
constexpr int kMaxThreads = 64;

// Why the product name makes no Windows file name, or "": it names the
// desktop shortcut (NAME.lnk) and the default folder C:\Keltaro\NAME, and
// the installer fails at the shortcut, before any file, when it cannot.
std::string BadProductName(const std::string& name) {
    if (name.empty()) return "is empty";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return "holds a control character";
        if (std::strchr("\\/:*?\"<>|", c))
            return std::string("holds '") + static_cast<char>(c) + "', which no Windows file name may hold";
    }
    if (name.back() == '.' || name.back() == ' ') return "ends in a dot or a blank, which Windows drops";
    const std::string reason = archive::UnsafeRelativeNameReason(name);
    return reason.empty() ? std::string() : reason;
}

// The output must be a regular file or nothing yet: a rename over a
// device, a FIFO or a folder would replace the node, not fill it, and a
// symbolic link would be replaced by a file instead of the file it names.
std::string BadOutput(const std::string& out) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(PathOf(out), ec);
    if (ec || !fs::exists(st)) return std::string();
    if (platform::IsSymbolicLink(out))
        return out + " is a symbolic link; name the file it points to, or remove the link";
    if (fs::is_directory(st)) return out + " is a folder";
    if (!fs::is_regular_file(st))
        return out + " is a device, FIFO or socket, not a regular file; sealbox writes only regular files";
    return std::string();
}

// The largest SOURCE_DATE_EPOCH taken; a later one clamps nothing that a
// DOS date can hold anyway.
constexpr long long kMaxSourceDateEpoch = 1LL << 40;
// 1980-01-01 00:00:00 UTC, the earliest date the archive stores.
constexpr long long kDosEpoch = 315532800;

// The output, what to pack and how: -o, the paths, --store, --keep-case,
// --exclude, --exclude-vcs and SOURCE_DATE_EPOCH from the environment.
void ReadInputOptions(const ParsedArgs& a, PackOptions& o) {
    o.out = a.Value("--output");
    if (o.out.empty()) throw InputError("no output given (-o OUT)");
    o.paths = a.positional;
    if (o.paths.empty()) throw InputError("nothing to pack: give at least one file or folder");
    o.store = a.Has("--store");
    o.keepCase = a.Has("--keep-case");
    o.excludes = a.List("--exclude");
    for (const std::string& pattern : o.excludes)
        if (pattern.empty()) throw InputError("--exclude needs a pattern");
    o.excludeVcs = a.Has("--exclude-vcs");
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        long long n = 0;
        if (!ParseInteger(epoch, 0, kMaxSourceDateEpoch, n))
            throw InputError(std::string("SOURCE_DATE_EPOCH \"") + epoch +
                             "\" is no whole number of seconds since 1970-01-01 00:00:00 UTC");
        if (n < kDosEpoch)
            throw InputError(std::string("SOURCE_DATE_EPOCH ") + epoch +
                             " is before 1980, the earliest date an archive stores");
        o.sourceDateEpoch = n;
    }
}

void ReadNumbers(const ParsedArgs& a, PackOptions& o) {
    long long n = 0;
    std::string usage;
    if (!ReadCodePage(a, o.codePage, usage)) throw InputError(usage);
    if (a.Has("--level")) {
        if (!ParseInteger(a.Value("--level"), 0, 9, n)) throw InputError("--level takes a number from 0 to 9");
        o.level = static_cast<int>(n);
    }
    if (a.Has("--threads")) {
        if (!ParseInteger(a.Value("--threads"), 1, kMaxThreads, n))
            throw InputError(platform::Format("--threads takes a number from 1 to %d", kMaxThreads));
        o.threads = static_cast<int>(n);
    }
    if (a.Has("--volume-size")) {
        if (!ParseInteger(a.Value("--volume-size"), archive::kMinVolumeSize, LLONG_MAX, n))
            throw InputError(platform::Format("--volume-size takes a number of bytes, at least %lld",
                                              static_cast<long long>(archive::kMinVolumeSize)));
        o.volumeSize = n;
    }
}

void ReadStub(const ParsedArgs& a, PackOptions& o) {
    o.stub = a.Value("--stub");
    if (a.Has("--stub") && o.stub.empty()) throw InputError("--stub needs a file name");
    const char* identityOptions[] = {"--product", "--version", "--main-exe", "--tour-project", "--tour-exe",
                                     "--licence"};
    for (const char* opt : identityOptions)
        if (a.Has(opt) && o.stub.empty()) throw InputError(std::string(opt) + " needs --stub");
    if (!o.stub.empty() && o.volumeSize > 0)
        throw InputError("--stub and --volume-size exclude one another: an installer carries a single volume");
}

// The product name, which names the shortcut and the default folder: an
// installer without one would make ".lnk" and install into the parent
// folder itself.
void CheckProduct(const ParsedArgs& a, const PackOptions& o, Problems& problems) {
    if (!a.Has("--product")) {
        problems.push_back("no --product given: the installer names its desktop shortcut and its default folder "
                           "after the product, and without one they would be \".lnk\" and \"" +
                           install::DefaultFolder("") + "\" itself; give --product NAME");
        return;
    }
    std::string bad = BadProductName(o.identityText.productName);
    if (!bad.empty())
        problems.push_back("--product \"" + o.identityText.productName + "\" " + bad +
                           "; it names the installer's desktop shortcut and its default folder");
}

// A packed file named with its folder: the installer writes every file
// flat into one folder, where only the bare name is found.
void CheckBareName(const char* option, const std::string& value, Problems& problems) {
    const size_t slash = value.find_last_of("/\\");
    if (slash == std::string::npos) return;
    problems.push_back(std::string(option) + " \"" + value +
                       "\" names a folder, but the installer writes every file flat into one folder: give the "
                       "bare name \"" +
                       value.substr(slash + 1) + "\"");
}

// The texts, converted; what cannot be is reported with the inputs.
void ReadTexts(const ParsedArgs& a, PackOptions& o, Problems& problems) {
    const auto convert = [&](const char* opt, std::string& out) {
        std::string error;
        if (!ToCodePage(a.Value(opt), o.codePage, out, error)) problems.push_back(std::string(opt) + ": " + error);
    };
    convert("--title", o.title);
    o.identityText = {a.Value("--product"), a.Value("--version"), a.Value("--main-exe"), a.Value("--tour-project"),
                      a.Value("--tour-exe")};
    convert("--product", o.identity.productName);
    convert("--version", o.identity.productVersion);
    convert("--main-exe", o.identity.mainExeName);
    convert("--tour-project", o.identity.tourProjectName);
    convert("--tour-exe", o.identity.tourTargetExe);
    for (const std::string& p : CheckIdentityValues(o.identity, o.codePage)) problems.push_back(p);
    if (a.Has("--licence")) o.licence = ReadLicence(a.Value("--licence"), o.codePage, problems);
    if (o.stub.empty()) return;
    CheckProduct(a, o, problems);
    CheckBareName("--main-exe", o.identityText.mainExeName, problems);
    CheckBareName("--tour-project", o.identityText.tourProjectName, problems);
}

void CheckOutputName(const PackOptions& o) {
    const std::string badOut = BadOutput(o.out);
    if (!badOut.empty()) throw InputError(badOut);
    std::error_code ec;
    const fs::path parent = fs::absolute(PathOf(o.out), ec).parent_path();
    if (!fs::is_directory(parent, ec)) throw InputError("the folder of " + o.out + " does not exist");
    if (o.volumeSize > 0) {
        const std::string base = platform::ExtractFileName(o.out);
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && base.size() - dot == 4 &&
            base.find_first_not_of("0123456789", dot + 1) == std::string::npos)
            throw InputError("a split archive's name must not end in a three-digit extension (" + o.out +
                             "): its volumes are named that way");
    }
}

PackOptions ReadOptions(const ParsedArgs& a, Problems& problems) {
    PackOptions o;
    ReadInputOptions(a, o);
    ReadNumbers(a, o);
    ReadStub(a, o);
    ReadTexts(a, o, problems);
    CheckOutputName(o);
    return o;
}

// Copies one file into the open entry, failing when it is no longer the
// size it had when the inputs were looked at.
void CopyFile(const InputFile& f, archive::ArchiveWriter& w, std::vector<uint8_t>& buf, ProgressBar& bar,
              int64_t& done) {
    // By its wide name on Windows, which spells what the ANSI one may not.
    std::ifstream in(f.path, std::ios::binary);
    if (!in) throw platform::Exception("cannot open " + f.shown);
    int64_t left = f.size;
    while (left > 0) {
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(std::min<int64_t>(left, buf.size())));
        const std::streamsize n = in.gcount();
        if (n <= 0) throw platform::Exception(f.shown + " became shorter while it was packed");
        StopIfInterrupted();
        w.WriteData(buf.data(), static_cast<size_t>(n));
        left -= n;
        done += n;
        bar.Update(done, f.stored);
    }
    if (in.peek() != std::ifstream::traits_type::eof()) throw platform::Exception(f.shown + " grew while it was packed");
}

// Closes an installer whose archive is written: the trailer, then the
// stub's checksum, which the identity block and the archive changed (a
// signer, or a loader that checks, reads it). Returns its size.
int64_t FinishInstaller(platform::TFileStream& installer, const StubLayout& stub) {
    WriteTrailer(installer, stub.size);
    if (installer.Size() > INT32_MAX)
        throw platform::Exception("the installer would be larger than 2 GB, which it cannot read");
    if (stub.checksumField >= 0) WritePeChecksum(installer, stub.checksumField);
    return installer.Size();
}

int Pack(const PackOptions& o, Problems& problems) {
    const std::vector<InputFile> files = CollectInputs(o, problems);
    RefuseOutputAmongInputs(o, files, problems);
    if (!problems.empty()) return kExitUsage;

    archive::FileListBuilder list;
    for (const InputFile& f : files) list.Add(f.stored, f.stamp, f.size);
    const int64_t dataBytes = list.DataBytes();
    const int64_t totalBytes = list.TotalBytes();
    if (totalBytes > INT32_MAX)
        throw InputError(platform::Format("the inputs hold %lld bytes; an archive holds at most %d",
                                          static_cast<long long>(totalBytes), INT32_MAX));

    StubLayout stub;
    if (!o.stub.empty()) {
        stub = CheckStub(o.stub, o.licence);
        WarnAboutSettings(o, files);
    }

    CatchInterrupts();
    Outputs outputs;
    platform::TFileStream& first = outputs.Create(o.out);
    if (!o.stub.empty()) WriteStub(o, stub, first);

    archive::WriterOptions wo;
    wo.level = o.level;
    wo.store = o.store;
    wo.threads = o.threads;
    wo.volumeSize = o.volumeSize;
    // The names carry no mark of their code page: without the record a
    // reader could only guess it from its own system's.
    wo.codePage = static_cast<uint32_t>(o.codePage);
    if (o.volumeSize > 0)
        wo.nextVolume = [&](int n) -> platform::TStream& {
            const std::string volume = archive::VolumeName(o.out, platform::Format("%03d", n));
            const std::string bad = BadOutput(volume);
            if (!bad.empty()) throw platform::Exception(bad + "; nothing was written");
            return outputs.Create(volume);
        };
    archive::ArchiveWriter w(first, wo);
    w.WriteHeader(o.title, static_cast<int32_t>(totalBytes), static_cast<int32_t>(files.size()));
    w.BeginEntry(archive::kFileListName, list.Stamp());
    w.WriteData(list.Text().data(), list.Text().size());
    w.EndEntry();

    ProgressBar bar("pack", dataBytes);
    std::vector<uint8_t> buf(1 << 16);
    int64_t done = 0;
    for (const InputFile& f : files) {
        w.BeginEntry(f.stored, f.stamp);
        CopyFile(f, w, buf, bar, done);
        w.EndEntry();
    }
    w.EndArchive();
    bar.Finish();

    const int64_t installerBytes = o.stub.empty() ? 0 : FinishInstaller(first, stub);
    const size_t volumes = outputs.Count();
    // An interrupt during the end of the archive or the checksum still
    // leaves OUT as it was.
    StopIfInterrupted();
    outputs.Commit();
    std::printf("%s: %zu file%s, %lld bytes packed into ", o.out.c_str(), files.size(), files.size() == 1 ? "" : "s",
                static_cast<long long>(dataBytes));
    // The installer's size is what a publisher ships and compares.
    if (installerBytes > 0)
        std::printf("an installer of %lld bytes (its archive %lld bytes)", static_cast<long long>(installerBytes),
                    static_cast<long long>(w.BytesWritten()));
    else
        std::printf("%lld bytes", static_cast<long long>(w.BytesWritten()));
    if (volumes > 1) std::printf(" in %zu volumes", volumes);
    std::printf("\n");
    return kExitOk;
}

}  // namespace

int CmdPack(int argc, char** argv) {
    const ParsedArgs a = ParseArgs(argc, argv, kPackOptions);
    if (a.error.empty() && a.Has("--help")) {
        std::fputs(kPackHelp.c_str(), stdout);
        return kExitOk;
    }
    Problems problems;
    try {
        if (!a.error.empty()) throw InputError(a.error);
        const PackOptions o = ReadOptions(a, problems);
        const int code = Pack(o, problems);
        if (problems.empty()) return code;
    } catch (const InputError& e) {
        std::fprintf(stderr, "sealbox pack: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox pack: %s\n", e.what());
        return kExitFailed;
    }
    for (const std::string& p : problems) std::fprintf(stderr, "sealbox pack: %s\n", p.c_str());
    std::fprintf(stderr, "sealbox pack: %zu problem%s found; nothing was written\n", problems.size(),
                 problems.size() == 1 ? "" : "s");
    return kExitUsage;
}

}  // namespace sealbox
