// sealbox pack: writes a standalone archive (optionally split into volumes)
// or a self-extracting installer from a stub.
//
// Every input is looked at (size and date) before a byte is written: the
// "FILE:LIST" entry comes first and needs them all. Data then streams
// through a fixed buffer, so memory stays flat whatever the input size.
// Output goes to temporary files beside OUT that are renamed at the very
// end, so a failure never leaves a half-written or clobbered OUT.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>

#include "archive/format.h"
#include "archive/sfx.h"
#include "archive/writer.h"
#include "install/rules.h"
#include "args.h"
#include "codepage.h"
#include "commands.h"
#include "licence.h"
#include "pe/image.h"
#include "peresource.h"
#include "platform/design.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "progress.h"
#include "stubfile.h"

namespace fs = std::filesystem;

namespace sealbox {

namespace {

const char kPackHelp[] =
    "usage: sealbox pack -o OUT [options] PATH...\n"
    "\n"
    "Writes the files and folders PATH... into the archive OUT. A file is stored\n"
    "as c:\\NAME, a folder's files as c:\\FOLDER\\RELATIVE\\PATH; folders are walked\n"
    "in sorted order. Names are stored in lower case.\n"
    "\n"
    "Names and texts are stored in the Windows ANSI code page that the users'\n"
    "systems run, which the installer reads them with; one that code page cannot\n"
    "hold exactly is refused. Every input is checked first, and every problem\n"
    "found is reported before anything is written.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT      the archive (or installer) to write; replaced only\n"
    "                        when everything has been written, and only when it\n"
    "                        is a regular file (never a link, folder or device)\n"
    "  --codepage N          the code page of names and texts: 1252 (default),\n"
    "                        1250, 1251, 1253, 1254, 1257, 932, 936, 949, 950\n"
    "  --title TEXT          the archive's title (default: none)\n"
    "  --level N             zlib level of compressed blocks, 0..9 (default 6)\n"
    "  --store               store every block uncompressed\n"
    "  --threads N           threads that compress blocks, 1..64 (default: one\n"
    "                        per processor); the archive is the same for any N\n"
    "  --keep-case           keep the names' case\n"
    "  --volume-size BYTES   split a standalone archive into volumes of at most\n"
    "                        BYTES (at least 16416): OUT, then OUT with the\n"
    "                        extensions .002, .003, ... (at most 999 volumes)\n"
    "\n"
    "self-extracting installer (not with --volume-size):\n"
    "  --stub SFX.EXE        the installer stub; OUT becomes the stub with its\n"
    "                        identity filled in, the archive and its trailer\n"
    "  --product NAME        ProductName, at most 50 bytes in the code page; it\n"
    "                        names the shortcut and the default folder, so it\n"
    "                        must make a Windows file name\n"
    "  --version V           ProductVersion, at most 10 bytes\n"
    "  --main-exe NAME       MainExeName, at most 20 bytes\n"
    "  --tour-project NAME   TourProjectName, at most 49 bytes\n"
    "  --tour-exe NAME       TourTargetExe, at most 49 bytes\n"
    "  --licence FILE        the text of the agreement window in place of the\n"
    "                        stub's own: a text file in UTF-8 (LF or CR LF), at\n"
    "                        most 1 MB, converted to the code page\n"
    "\n"
    "The installer writes every file flat into one folder: two files whose names\n"
    "are equal apart from case and folder are refused. Missing settings and\n"
    "missing product files (readme.txt, qtour.exe, the main program and its\n"
    "icon) are warned about.\n"
    "\n"
    "An installer may be signed (Authenticode) after packing: its length is\n"
    "padded to a multiple of 8 so that the signature goes right behind the\n"
    "trailer. A signed stub's own signature is left out.\n"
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
};

// More compressing threads than this only hold more chunks in memory.
constexpr int kMaxThreads = 64;


// A problem with the command line or the inputs: exit code 2.
class InputError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

struct InputFile {
    fs::path path;       // as the operating system names it
    std::string shown;   // the path in UTF-8, for messages
    std::string stored;  // the entry name, in the code page
    std::string leaf;    // the stored name's last part, in UTF-8
    int64_t size = 0;
    int32_t stamp = 0;
};

struct PackOptions {
    std::string out, title, stub;  // out and stub as the system names files
    std::string outShown, stubShown;
    std::vector<std::string> licence;  // the lines, in the code page; empty: the stub's own
    int level = 6, codePage = kDefaultCodePage, threads = 0;
    bool store = false, keepCase = false;
    int64_t volumeSize = 0;
    IdentityValues identity;      // in the code page
    IdentityValues identityText;  // as given, in UTF-8
    std::vector<std::string> paths;
};

// Every problem found with the inputs, reported together: a publisher
// with 64 bad names fixes them after one run, not 64.
using Problems = std::vector<std::string>;

std::string Utf8Of(const fs::path& p) {
#ifdef _WIN32
    return Utf8FromWide(p.native());
#else
    return p.string();
#endif
}

fs::path PathOf(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(WideFromUtf8(utf8));
#else
    return fs::path(utf8);
#endif
}

// A file's last-write time as the archive stores it, or -1; on Windows
// by the wide name, which spells what the ANSI one may not.
int32_t FileStamp(const InputFile& f) {
#ifdef _WIN32
    return platform::FileAgeW(f.path.native());
#else
    return platform::FileAge(f.path.string());
#endif
}

// Why a name converted into a double-byte code page would be taken apart
// by the installer, or "": a character whose second byte is that of "\"
// (932's '表' is 0x95 0x5C), which its path handling splits at.
std::string SeparatorInCharacter(const std::string& text, const std::string& converted, int codePage) {
    if (std::count(converted.begin(), converted.end(), '\\') == std::count(text.begin(), text.end(), '\\'))
        return std::string();
    for (size_t at = 0; at < text.size();) {
        size_t next = at + 1;
        while (next < text.size() && (static_cast<uint8_t>(text[next]) & 0xC0) == 0x80) ++next;
        const std::string c = text.substr(at, next - at);
        std::string bytes, error;
        if (c != "\\" && ToCodePage(c, codePage, bytes, error) && bytes.find('\\') != std::string::npos)
            return "the character '" + c + "' is written in code page " + std::to_string(codePage) +
                   " with the byte of '\\', which the installer would take as a folder separator";
        at = next;
    }
    return std::string();
}

// The name under which an argument is stored: its last component, after
// "." and ".." are resolved ("dir/.." names the folder above).
std::string ArgumentName(const fs::path& arg) {
    fs::path p = fs::absolute(arg).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    return Utf8Of(p.filename());
}

class InputCollector {
public:
    InputCollector(const PackOptions& o, Problems& problems) : o_(o), problems_(problems) {}

    void AddArgument(const std::string& arg) {
        const fs::path path = PathOf(arg);
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (ec || !fs::exists(st)) return problems_.push_back(arg + ": no such file or folder");
        const std::string name = ArgumentName(path);
        if (name.empty() || name == "." || name == "..") return problems_.push_back("cannot name the folder " + arg);
        if (fs::is_regular_file(st)) {
            AddFile(path, arg, {name});
        } else if (fs::is_directory(st)) {
            std::vector<fs::path> ancestors;
            std::vector<std::string> names = {name};
            Walk(path, arg, names, ancestors);
        } else {
            problems_.push_back(arg + ": not a regular file or folder");
        }
    }

    std::vector<InputFile>& Files() { return files_; }

    // The installer writes every file into one folder by its name alone:
    // of two that share it apart from case, one would overwrite the other.
    void CheckFlatNames() {
        std::map<std::string, std::vector<const InputFile*>> byLeaf;
        for (const InputFile& f : files_) {
            byLeaf[LowerCase(f.leaf)].push_back(&f);
            if (install::IsOwnName(f.leaf))
                problems_.push_back(f.shown + ": \"" + f.leaf + "\" " + install::kOwnNameReason +
                                    " (it would be taken for one of them); rename it");
        }
        for (const auto& [leaf, group] : byLeaf)
            for (size_t i = 1; i < group.size(); ++i)
                problems_.push_back(group[0]->shown + " and " + group[i]->shown +
                                    ": the installer writes every file into one folder, where both would be \"" +
                                    group[i]->leaf + "\" and only one would be left");
    }

private:
    void AddFile(const fs::path& path, const std::string& shown, const std::vector<std::string>& names) {
        std::string text = "c:";
        for (const std::string& n : names) {
#ifndef _WIN32
            if (n.find('\\') != std::string::npos)
                return problems_.push_back(shown +
                                           ": the name holds a backslash, which Windows takes as a folder "
                                           "separator; rename it");
#endif
            text += "\\" + n;
        }
        if (!o_.keepCase) text = LowerCase(text);
        InputFile f;
        f.path = path;
        f.shown = shown;
        f.leaf = text.substr(text.rfind('\\') + 1);
        std::string error;
        if (ToCodePage(text, o_.codePage, f.stored, error)) error = SeparatorInCharacter(text, f.stored, o_.codePage);
        if (!error.empty())
            return problems_.push_back(shown + ": " + error + "; the installer could not write this name");
        const std::string reason = archive::UnsafeNameReason(f.stored);
        if (!reason.empty())
            return problems_.push_back(shown + ": its stored name \"" + text + "\" " + reason +
                                       "; it would not be safe to restore");
        // Windows file names ignore case: two names that differ only in
        // case would restore over one another.
        auto [it, fresh] = seen_.emplace(LowerCase(text), shown);
        if (!fresh)
            return problems_.push_back(shown + " and " + it->second + " would both be stored as \"" + text +
                                       "\" (Windows names ignore case)");
        std::error_code ec;
        f.size = static_cast<int64_t>(fs::file_size(path, ec));
        if (ec) return problems_.push_back(shown + ": " + ec.message());
        f.stamp = FileStamp(f);
        if (f.stamp == -1) {
            std::fprintf(stderr, "sealbox pack: warning: %s is dated outside 1980-2107; stored as 1980-01-01\n",
                         shown.c_str());
            f.stamp = archive::kDefaultStamp;
        }
        files_.push_back(std::move(f));
    }

    // Sorted by the names as given, so the same tree always gives the same
    // archive, on every system.
    void Walk(const fs::path& dir, const std::string& shown, std::vector<std::string>& names,
              std::vector<fs::path>& ancestors) {
        std::error_code ec;
        const fs::path real = fs::canonical(dir, ec);
        if (ec) return problems_.push_back(shown + ": " + ec.message());
        if (std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end())
            return problems_.push_back(shown + ": a symbolic link loop");
        ancestors.push_back(real);
        std::vector<std::pair<std::string, fs::path>> children;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            children.emplace_back(Utf8Of(it->path().filename()), it->path());
        if (ec) problems_.push_back(shown + ": cannot be read: " + ec.message());
        std::sort(children.begin(), children.end());
        for (const auto& [leaf, child] : children) {
            const std::string childShown = shown + (shown.back() == '/' ? "" : "/") + leaf;
            names.push_back(leaf);
            const fs::file_status st = fs::status(child, ec);
            if (!ec && fs::is_regular_file(st))
                AddFile(child, childShown, names);
            else if (!ec && fs::is_directory(st))
                Walk(child, childShown, names, ancestors);
            else
                problems_.push_back(childShown + ": not a regular file or folder");
            names.pop_back();
        }
        ancestors.pop_back();
    }

    const PackOptions& o_;
    Problems& problems_;
    std::vector<InputFile> files_;
    std::map<std::string, std::string> seen_;
};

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
    if (fs::is_symlink(st)) return out + " is a symbolic link; name the file it points to, or remove the link";
    if (fs::is_directory(st)) return out + " is a folder";
    if (!fs::is_regular_file(st))
        return out + " is a device, FIFO or socket, not a regular file; sealbox writes only regular files";
    return std::string();
}

// A file named on the command line as the system names files; a usage
// problem when it cannot be.
std::string SystemName(const std::string& utf8, const char* what) {
    std::string out, error;
    if (!ToSystemText(utf8, out, error)) throw InputError(std::string(what) + " " + utf8 + ": " + error);
    return out;
}

// The most a licence file may hold: far more than anyone reads in the
// agreement window, and the whole design is held in memory twice.
constexpr int64_t kMaxLicenceSize = 1 << 20;

// The licence file's lines in the code page, as the installer will show
// them; each line the code page cannot hold is a problem of its own.
std::vector<std::string> ReadLicence(const std::string& shown, int codePage, Problems& problems) {
    if (shown.empty()) throw InputError("--licence needs a file name");
    std::string text;
    try {
        platform::TFileStream in(SystemName(shown, "--licence"), platform::fmOpenRead | platform::fmShareDenyWrite);
        if (in.Size() > kMaxLicenceSize)
            throw InputError(platform::Format("the licence %s holds %lld bytes; it may hold at most %lld",
                                              shown.c_str(), static_cast<long long>(in.Size()),
                                              static_cast<long long>(kMaxLicenceSize)));
        text.resize(static_cast<size_t>(in.Size()));
        if (!text.empty()) in.ReadBuffer(&text[0], static_cast<int32_t>(text.size()));
    } catch (const platform::EStreamError& e) {
        throw InputError("the licence: " + e.Message());
    }
    std::vector<std::string> lines;
    std::string error;
    if (!LicenceLines(text, lines, error)) throw InputError("the licence " + shown + " " + error);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string converted;
        if (!ToCodePage(lines[i], codePage, converted, error))
            problems.push_back(platform::Format("the licence %s, line %d: %s", shown.c_str(), static_cast<int>(i + 1),
                                                error.c_str()));
        lines[i] = std::move(converted);
    }
    return lines;
}

PackOptions ReadOptions(const ParsedArgs& a, Problems& problems) {
    PackOptions o;
    o.outShown = a.Value("--output");
    if (o.outShown.empty()) throw InputError("no output given (-o OUT)");
    o.out = SystemName(o.outShown, "-o");
    o.paths = a.positional;
    if (o.paths.empty()) throw InputError("nothing to pack: give at least one file or folder");
    o.store = a.Has("--store");
    o.keepCase = a.Has("--keep-case");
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
    o.stubShown = a.Value("--stub");
    if (a.Has("--stub") && o.stubShown.empty()) throw InputError("--stub needs a file name");
    o.stub = o.stubShown.empty() ? std::string() : SystemName(o.stubShown, "--stub");
    const char* identityOptions[] = {"--product", "--version", "--main-exe", "--tour-project", "--tour-exe",
                                     "--licence"};
    for (const char* opt : identityOptions)
        if (a.Has(opt) && o.stub.empty()) throw InputError(std::string(opt) + " needs --stub");
    if (!o.stub.empty() && o.volumeSize > 0)
        throw InputError("--stub and --volume-size exclude one another: an installer carries a single volume");

    // The texts, converted; what cannot be is reported with the inputs.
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
    if (a.Has("--product")) {
        std::string bad = BadProductName(o.identityText.productName);
        if (!bad.empty())
            problems.push_back("--product \"" + o.identityText.productName + "\" " + bad +
                               "; it names the installer's desktop shortcut and its default folder");
        bad = SeparatorInCharacter(o.identityText.productName, o.identity.productName, o.codePage);
        if (!bad.empty()) problems.push_back("--product: " + bad);
    }

    const std::string badOut = BadOutput(o.outShown);
    if (!badOut.empty()) throw InputError(badOut);
    std::error_code ec;
    const fs::path parent = fs::absolute(PathOf(o.outShown), ec).parent_path();
    if (!fs::is_directory(parent, ec)) throw InputError("the folder of " + o.outShown + " does not exist");
    if (o.volumeSize > 0) {
        const std::string base = platform::ExtractFileName(o.out);
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && base.size() - dot == 4 &&
            base.find_first_not_of("0123456789", dot + 1) == std::string::npos)
            throw InputError("a split archive's name must not end in a three-digit extension (" + o.outShown +
                             "): its volumes are named that way");
    }
    return o;
}

// What the packer takes from the stub, after checking it.
struct StubLayout {
    int64_t fileSize = 0;         // of the stub file, to notice a change
    int64_t size = 0;             // the bytes that go into the installer
    int64_t blockOffset = -1;     // the identity block
    int64_t signatureEntry = -1;  // security directory entry to clear; -1: none
    int64_t checksumField = -1;   // the PE checksum to set; -1: none (no PE)
    // The stub with the publisher's licence in its window, when one is
    // given: the installer's stub part comes from here, not from the file.
    std::shared_ptr<platform::TMemoryStream> rebuilt;
};

// The stub's bytes with its window design rewritten to show lines.
std::shared_ptr<platform::TMemoryStream> StubWithLicence(platform::TStream& stub, int64_t size,
                                                         const std::string& stubName,
                                                         const std::vector<std::string>& lines) {
    std::vector<uint8_t> image(static_cast<size_t>(size));
    stub.SetPosition(0);
    if (size > 0) stub.ReadBuffer(image.data(), static_cast<int32_t>(size));
    try {
        SetStubLicence(image, lines);
    } catch (const PeError& e) {
        throw InputError(stubName + " cannot take a licence: " + e.Message());
    } catch (const platform::EReadError& e) {
        throw InputError(stubName + ": its window design has no licence to replace (" + e.Message() + ")");
    }
    return std::make_shared<platform::TMemoryStream>(std::move(image));
}

// A signed stub loses its signature: the identity block and the archive
// change what was signed, and a stale certificate table inside the
// installer would only make signing it fail or look tampered with. The
// table is left out and the security directory cleared, so the installer
// is an unsigned file that signs like any other.
StubLayout CheckStub(const std::string& stub, const std::vector<std::string>& licence) {
    std::unique_ptr<platform::TFileStream> file;
    try {
        file.reset(new platform::TFileStream(stub, platform::fmOpenRead | platform::fmShareDenyWrite));
    } catch (const platform::EStreamError& e) {
        throw InputError(e.Message());
    }
    platform::TFileStream& s = *file;
    StubLayout layout;
    layout.fileSize = layout.size = s.Size();
    if (layout.size > INT32_MAX) throw InputError(stub + " is larger than 2 GB; the installer's offsets are 32-bit");
    pe::Image headers;
    const bool isPe = pe::ReadHeaders(s, headers) == pe::HeaderFault::kNone;
    pe::CertificateTable signature;
    if (isPe && headers.Certificates(layout.size, signature)) {
        layout.size = signature.offset;
        layout.signatureEntry = signature.entry;
        std::fprintf(stderr,
                     "sealbox pack: note: %s is signed; its signature is left out, as packing changes what it "
                     "signs. Sign the installer instead.\n",
                     stub.c_str());
    }
    // Stubs are 32-bit programs: a PE32+ is copied with the checksum it has.
    if (isPe && headers.IsPE32()) layout.checksumField = headers.ChecksumField();
    platform::TStream* image = &s;
    if (!licence.empty()) {
        layout.rebuilt = StubWithLicence(s, layout.size, stub, licence);
        layout.size = layout.rebuilt->Size();
        image = layout.rebuilt.get();
    }
    const MarkerScan scan = ScanForMarker(*image, layout.size);
    if (scan.count == 0)
        throw InputError(stub + " is no installer stub: it has no " + identity::kMarker + " marker");
    if (scan.count > 1)
        throw InputError(platform::Format("%s holds the %s marker %d times; the identity block must be unique",
                                          stub.c_str(), identity::kMarker, scan.count));
    layout.blockOffset = scan.first + static_cast<int64_t>(identity::kMarkerSize);
    if (layout.blockOffset + static_cast<int64_t>(identity::kBlockSize) > layout.size)
        throw InputError(stub + " ends inside its identity block");
    return layout;
}

// The installer's stub part: the stub with its identity block filled in
// and, for a signed stub, its signature taken out.
void WriteStub(const PackOptions& o, const StubLayout& layout, platform::TStream& out) {
    platform::TFileStream stub(o.stub, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (stub.Size() != layout.fileSize) throw platform::Exception(o.stub + " changed while it was read");
    platform::TStream& source = layout.rebuilt ? static_cast<platform::TStream&>(*layout.rebuilt) : stub;
    CopyStubWithIdentity(source, layout.size, layout.blockOffset, MakeIdentityBlock(o.identity), out);
    if (layout.signatureEntry >= 0) {
        const uint8_t none[2 * archive::kIntSize] = {};
        out.SetPosition(layout.signatureEntry);
        out.WriteBuffer(none, sizeof none);
        out.SetPosition(layout.size);
    }
}

// Set by Ctrl-C (or a termination signal): the copy loop then stops and the
// temporaries are removed on the way out, as after any failure.
std::atomic<bool> gInterrupted{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleCtrl(DWORD) {
    gInterrupted = true;
    return TRUE;
}
#else
extern "C" void OnSignal(int) { gInterrupted = true; }
#endif

void CatchInterrupts() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
#endif
}

void StopIfInterrupted() {
    if (gInterrupted) throw platform::Exception("interrupted; nothing was written");
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// The output files being written, each under a temporary name beside its
// final one. Whatever is not committed is removed when this goes away.
class Outputs {
public:
    ~Outputs() {
        streams_.clear();
        for (const Pending& p : pending_) {
            std::error_code ec;
            fs::remove(p.temp, ec);
        }
    }

    platform::TFileStream& Create(const std::string& final) {
        Pending p{final, platform::Format("%s.%d.sealbox-tmp", final.c_str(), ProcessId())};
        streams_.emplace_back(new platform::TFileStream(p.temp, platform::fmCreate));
        pending_.push_back(std::move(p));
        return *streams_.back();
    }

    // Closes everything and renames the temporaries, the first file last:
    // OUT appears only when all its volumes are in place.
    void Commit() {
        streams_.clear();
        while (!pending_.empty()) {
            std::error_code ec;
            fs::rename(pending_.back().temp, pending_.back().final, ec);
            if (ec)
                throw platform::Exception("cannot rename " + pending_.back().temp + " to " + pending_.back().final +
                                          ": " + ec.message());
            pending_.pop_back();
        }
    }

    size_t Count() const { return pending_.size(); }

private:
    struct Pending {
        std::string final, temp;
    };
    std::vector<std::unique_ptr<platform::TFileStream>> streams_;
    std::vector<Pending> pending_;
};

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

// Writing OUT (or one of its volumes) over an input would lose that file
// once the archive replaces it.
void RefuseOutputAmongInputs(const PackOptions& o, const std::vector<InputFile>& files, Problems& problems) {
    std::vector<std::string> outputs = {o.outShown};
    if (o.volumeSize > 0)
        for (int n = 2; n <= 999; ++n) {
            const std::string v = archive::VolumeName(o.outShown, platform::Format("%03d", n));
            if (fs::exists(PathOf(v))) outputs.push_back(v);
        }
    std::error_code ec;
    for (const std::string& out : outputs) {
        if (!fs::exists(PathOf(out), ec)) continue;
        for (const InputFile& f : files)
            if (fs::equivalent(PathOf(out), f.path, ec))
                problems.push_back(out + " is also an input (" + f.shown + "); it would be replaced by the archive");
    }
}

// What the end user would miss: each warning says what the installer
// will show or fail to do, in the publisher's terms.
void WarnAboutSettings(const PackOptions& o, const std::vector<InputFile>& files) {
    const IdentityValues& t = o.identityText;
    const auto packed = [&](const std::string& name) {
        const std::string want = LowerCase(name);
        for (const InputFile& f : files)
            if (LowerCase(f.leaf) == want) return true;
        return false;
    };
    std::vector<std::string> w;
    if (t.productName.empty())
        w.push_back("no --product given: the installer's banner will read \"" + (" v" + t.productVersion) +
                    "\", its shortcut will be named \".lnk\" and its default folder will be \"" +
                    install::DefaultFolder("") + "\"");
    if (t.productVersion.empty())
        w.push_back("no --version given: the installer's banner will read \"" + t.productName + " v\"");
    if (t.mainExeName.empty()) {
        w.push_back("no --main-exe given: the desktop shortcut will open the installation folder, not a program");
    } else {
        if (!packed(t.mainExeName))
            w.push_back("--main-exe " + t.mainExeName +
                        " is not among the packed files: the desktop shortcut will point at nothing");
        const std::string icon = install::IconName(t.mainExeName);
        if (!packed(icon)) w.push_back(icon + " is not among the packed files: the desktop shortcut will have no icon");
    }
    if (!packed(install::kReadmeName))
        w.push_back(std::string(install::kReadmeName) + " is not among the packed files: the installer opens it after installing and the "
                    "user will see an error instead");
    if (!packed(install::kViewerName))
        w.push_back(std::string(install::kViewerName) + " is not among the packed files: the installer starts it after installing and the "
                    "user will see an error instead");

    // The installer's own rule, on the names as the installer will read
    // them (in the code page), in its default folder: a user who keeps it
    // would have the installer refuse these files there.
    const std::string folder = install::DefaultFolder(o.identity.productName);
    const auto shown = [&](const std::string& name) { return ShownText(name, o.codePage); };
    for (const InputFile& f : files)
        if (std::optional<archive::CheckProblem> p = install::JudgePlacement(folder, f.stored, shown))
            if (p->fault == archive::CheckFault::kNameTooLong) {
                w.push_back(p->what + " under the installer's default folder " + ShownText(folder, o.codePage) +
                            ": the installer will refuse to install there");
                break;
            }
    for (const std::string& line : w) std::fprintf(stderr, "sealbox pack: warning: %s\n", line.c_str());
}

// Ends an installer: zero bytes after the archive's end marker, where the
// installer never reads, so that the trailer ends on an 8-byte boundary,
// then the trailer. A signer puts its certificate table on such a boundary;
// it then adds no padding of its own and the trailer stays right in front
// of the table, where the installer looks for it.
void WriteTrailer(platform::TStream& out, int64_t archiveStart) {
    uint8_t tail[archive::kSignAlignment - 1 + archive::kTrailerSize] = {};
    const int64_t end = out.Position() + archive::kTrailerSize;
    const int32_t padding = static_cast<int32_t>((archive::kSignAlignment - end % archive::kSignAlignment) %
                                                 archive::kSignAlignment);
    archive::PutLE32(tail + padding, static_cast<int32_t>(archiveStart));
    out.WriteBuffer(tail, padding + archive::kTrailerSize);
}

int Pack(const PackOptions& o, Problems& problems) {
    InputCollector inputs(o, problems);
    for (const std::string& p : o.paths) inputs.AddArgument(p);
    if (!o.stub.empty()) inputs.CheckFlatNames();
    std::vector<InputFile>& files = inputs.Files();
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
    if (o.volumeSize > 0)
        wo.nextVolume = [&](int n) -> platform::TStream& {
            return outputs.Create(archive::VolumeName(o.out, platform::Format("%03d", n)));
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

    if (!o.stub.empty()) {
        WriteTrailer(first, stub.size);
        if (first.Size() > INT32_MAX)
            throw platform::Exception("the installer would be larger than 2 GB, which it cannot read");
        // The identity block and the archive changed what the stub's
        // checksum summed; a signer, or a loader that checks, reads it.
        if (stub.checksumField >= 0) WritePeChecksum(first, stub.checksumField);
    }
    const size_t volumes = outputs.Count();
    outputs.Commit();
    std::printf("%s: %zu file%s, %lld bytes packed into %lld bytes", o.out.c_str(), files.size(),
                files.size() == 1 ? "" : "s", static_cast<long long>(dataBytes),
                static_cast<long long>(w.BytesWritten()));
    if (volumes > 1) std::printf(" in %zu volumes", volumes);
    std::printf("\n");
    return kExitOk;
}

}  // namespace

int CmdPack(int argc, char** argv) {
    const ParsedArgs a = ParseArgs(argc, argv, kPackOptions);
    if (a.error.empty() && a.Has("--help")) {
        std::fputs(kPackHelp, stdout);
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
