// sealbox pack: writes a standalone archive (optionally split into volumes)
// or a self-extracting installer from a stub.
//
// Every input is looked at (size and date) before a byte is written: the
// "FILE:LIST" entry comes first and needs them all. Data then streams
// through a fixed buffer, so memory stays flat whatever the input size.
// Output goes to temporary files beside OUT that are renamed at the very
// end, so a failure never leaves a half-written or clobbered OUT.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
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
#include "args.h"
#include "commands.h"
#include "licence.h"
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
    "options:\n"
    "  -o, --output OUT      the archive (or installer) to write; replaced only\n"
    "                        when everything has been written\n"
    "  --title TEXT          the archive's title (default: none)\n"
    "  --level N             zlib level of compressed blocks, 0..9 (default 6)\n"
    "  --store               store every block uncompressed\n"
    "  --keep-case           keep the names' case\n"
    "  --volume-size BYTES   split a standalone archive into volumes of at most\n"
    "                        BYTES (at least 16412): OUT, then OUT with the\n"
    "                        extensions .002, .003, ... (at most 999 volumes)\n"
    "\n"
    "self-extracting installer (not with --volume-size):\n"
    "  --stub SFX.EXE        the installer stub; OUT becomes the stub with its\n"
    "                        identity filled in, the archive and its trailer\n"
    "  --product NAME        ProductName, at most 50 characters\n"
    "  --version V           ProductVersion, at most 10 characters\n"
    "  --main-exe NAME       MainExeName, at most 20 characters\n"
    "  --tour-project NAME   TourProjectName, at most 49 characters\n"
    "  --tour-exe NAME       TourTargetExe, at most 49 characters\n"
    "  --licence FILE        the text of the agreement window in place of the\n"
    "                        stub's own (UTF-8 or ASCII text; LF or CR LF)\n"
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
    {"--stub", nullptr, true},     {"--product", nullptr, true},  {"--version", nullptr, true},
    {"--main-exe", nullptr, true}, {"--tour-project", nullptr, true}, {"--tour-exe", nullptr, true},
    {"--licence", nullptr, true},  {"--help", "-h", false},
};

// Where the PE headers of a stub lie: well inside its first 4 KB.
constexpr int64_t kPeHeaderWindow = 4096;

// A problem with the command line or the inputs: exit code 2.
class InputError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

struct InputFile {
    std::string path;    // as the operating system names it
    std::string stored;  // the entry name
    int64_t size = 0;
    int32_t stamp = 0;
};

struct PackOptions {
    std::string out, title, stub, licence;
    int level = 6;
    bool store = false, keepCase = false;
    int64_t volumeSize = 0;
    IdentityValues identity;
    std::vector<std::string> paths;
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A path as 8-bit text, the form the platform's file functions and the
// archive's names take. On Windows that is the ANSI code page, the one the
// installer's reader and the "A" file functions use (std::filesystem would
// give UTF-8 there, naming no file); a name that code page cannot spell is
// refused rather than stored as something else.
std::string NarrowName(const fs::path& p) {
#ifdef _WIN32
    const std::wstring& wide = p.native();
    if (wide.empty()) return std::string();
    BOOL lossy = FALSE;
    const int length = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, &lossy);
    std::string narrow(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &narrow[0], n, nullptr, &lossy);
    if (n <= 0 || lossy)
        throw InputError(p.string() + ": its name has characters outside the ANSI code page (" +
                         std::to_string(GetACP()) + "), in which the archive stores names");
    return narrow;
#else
    return p.string();
#endif
}

// The name under which an argument is stored: its last component, after
// "." and ".." are resolved ("dir/.." names the folder above).
std::string ArgumentName(const std::string& arg) {
    fs::path p = fs::absolute(fs::path(arg)).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    return NarrowName(p.filename());
}

class InputCollector {
public:
    InputCollector(bool keepCase) : keepCase_(keepCase) {}

    void AddArgument(const std::string& arg) {
        std::error_code ec;
        const fs::file_status st = fs::status(arg, ec);
        if (ec || !fs::exists(st)) throw InputError("no such file or folder: " + arg);
        const std::string name = ArgumentName(arg);
        if (name.empty() || name == "." || name == "..") throw InputError("cannot name the folder " + arg);
        if (fs::is_regular_file(st)) {
            AddFile(fs::path(arg), "c:\\" + name);
        } else if (fs::is_directory(st)) {
            std::vector<fs::path> ancestors;
            Walk(fs::path(arg), "c:\\" + name, ancestors);
        } else {
            throw InputError("not a regular file or folder: " + arg);
        }
    }

    std::vector<InputFile>& Files() { return files_; }

private:
    void AddFile(const fs::path& path, std::string stored) {
        if (!keepCase_) stored = Lower(stored);
        const std::string reason = archive::UnsafeNameReason(stored);
        if (!reason.empty())
            throw InputError(NarrowName(path) + ": its stored name \"" + stored + "\" " + reason +
                             "; it would not be safe to restore");
        InputFile f;
        f.path = NarrowName(path);
        // Windows file names ignore case: two names that differ only in
        // case would restore over one another.
        auto [it, fresh] = seen_.emplace(Lower(stored), f.path);
        if (!fresh)
            throw InputError(f.path + " and " + it->second + " would both be stored as \"" + stored + "\"");
        f.stored = std::move(stored);
        f.size = static_cast<int64_t>(fs::file_size(path));
        f.stamp = platform::FileAge(f.path);
        if (f.stamp == -1) {
            std::fprintf(stderr, "sealbox pack: warning: %s is dated outside 1980-2107; stored as 1980-01-01\n",
                         f.path.c_str());
            f.stamp = archive::kDefaultStamp;
        }
        files_.push_back(std::move(f));
    }

    // Sorted, so the same tree always gives the same archive.
    void Walk(const fs::path& dir, const std::string& stored, std::vector<fs::path>& ancestors) {
        const fs::path real = fs::canonical(dir);
        if (std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end())
            throw InputError("symbolic link loop at " + dir.string());
        ancestors.push_back(real);
        // By the names as stored, so the order is the same on every system.
        std::vector<std::pair<std::string, fs::path>> children;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            children.emplace_back(NarrowName(e.path().filename()), e.path());
        std::sort(children.begin(), children.end());
        for (const auto& [leaf, child] : children) {
            const std::string name = stored + "\\" + leaf;
            const fs::file_status st = fs::status(child);
            if (fs::is_regular_file(st))
                AddFile(child, name);
            else if (fs::is_directory(st))
                Walk(child, name, ancestors);
            else
                throw InputError("not a regular file or folder: " + child.string());
        }
        ancestors.pop_back();
    }

    bool keepCase_;
    std::vector<InputFile> files_;
    std::map<std::string, std::string> seen_;
};

PackOptions ReadOptions(const ParsedArgs& a) {
    PackOptions o;
    o.out = a.Value("--output");
    if (o.out.empty()) throw InputError("no output given (-o OUT)");
    o.paths = a.positional;
    if (o.paths.empty()) throw InputError("nothing to pack: give at least one file or folder");
    o.title = a.Value("--title");
    o.store = a.Has("--store");
    o.keepCase = a.Has("--keep-case");
    long long n = 0;
    if (a.Has("--level")) {
        if (!ParseInteger(a.Value("--level"), 0, 9, n)) throw InputError("--level takes a number from 0 to 9");
        o.level = static_cast<int>(n);
    }
    if (a.Has("--volume-size")) {
        if (!ParseInteger(a.Value("--volume-size"), archive::kMinVolumeSize, LLONG_MAX, n))
            throw InputError(platform::Format("--volume-size takes a number of bytes, at least %lld",
                                              static_cast<long long>(archive::kMinVolumeSize)));
        o.volumeSize = n;
    }
    o.stub = a.Value("--stub");
    if (a.Has("--stub") && o.stub.empty()) throw InputError("--stub needs a file name");
    o.licence = a.Value("--licence");
    if (a.Has("--licence") && o.licence.empty()) throw InputError("--licence needs a file name");
    const char* identityOptions[] = {"--product", "--version", "--main-exe", "--tour-project", "--tour-exe",
                                     "--licence"};
    for (const char* opt : identityOptions)
        if (a.Has(opt) && o.stub.empty()) throw InputError(std::string(opt) + " needs --stub");
    if (!o.stub.empty() && o.volumeSize > 0)
        throw InputError("--stub and --volume-size exclude one another: an installer carries a single volume");
    o.identity = {a.Value("--product"), a.Value("--version"), a.Value("--main-exe"), a.Value("--tour-project"),
                  a.Value("--tour-exe")};
    const std::string bad = CheckIdentityValues(o.identity);
    if (!bad.empty()) throw InputError(bad);

    std::error_code ec;
    if (fs::is_directory(o.out, ec)) throw InputError(o.out + " is a folder");
    const fs::path parent = fs::absolute(fs::path(o.out), ec).parent_path();
    if (!fs::is_directory(parent, ec)) throw InputError("the folder of " + o.out + " does not exist");
    if (o.volumeSize > 0) {
        const std::string base = platform::ExtractFileName(o.out);
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && base.size() - dot == 4 &&
            base.find_first_not_of("0123456789", dot + 1) == std::string::npos)
            throw InputError("a split archive's name must not end in a three-digit extension (" + o.out +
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

// The most a licence file may hold: far more than anyone reads in the
// agreement window, and the whole design is held in memory twice.
constexpr int64_t kMaxLicenceSize = 1 << 20;

// The licence file's lines, checked, as the installer will show them.
std::vector<std::string> ReadLicence(const std::string& file) {
    std::string text;
    try {
        platform::TFileStream in(file, platform::fmOpenRead | platform::fmShareDenyWrite);
        if (in.Size() > kMaxLicenceSize)
            throw InputError(platform::Format("%s: a licence may hold at most %lld bytes", file.c_str(),
                                              static_cast<long long>(kMaxLicenceSize)));
        text.resize(static_cast<size_t>(in.Size()));
        if (!text.empty()) in.ReadBuffer(&text[0], static_cast<int32_t>(text.size()));
    } catch (const platform::EStreamError& e) {
        throw InputError(e.Message());
    }
    std::vector<std::string> lines;
    std::string error;
    if (!LicenceLines(text, lines, error)) throw InputError("the licence " + file + " " + error);
    for (std::string& line : lines)
        for (unsigned char c : line)
            if (c >= 0x80)
                throw InputError("the licence " + file + " holds characters outside ASCII, which the packer "
                                 "cannot yet convert for the installer");
    return lines;
}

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
StubLayout CheckStub(const std::string& stub, const std::string& licence) {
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
    archive::SignatureLocation signature;
    if (archive::FindSignature(s, signature)) {
        layout.size = signature.tableOffset;
        layout.signatureEntry = signature.directoryEntry;
        std::fprintf(stderr,
                     "sealbox pack: note: %s is signed; its signature is left out, as packing changes what it "
                     "signs. Sign the installer instead.\n",
                     stub.c_str());
    }
    std::vector<uint8_t> headers(static_cast<size_t>(std::min<int64_t>(layout.size, kPeHeaderWindow)));
    s.SetPosition(0);
    if (!headers.empty()) s.ReadBuffer(headers.data(), static_cast<int32_t>(headers.size()));
    layout.checksumField = PeChecksumOffset(headers);
    platform::TStream* image = &s;
    if (!licence.empty()) {
        layout.rebuilt = StubWithLicence(s, layout.size, stub, ReadLicence(licence));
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
    platform::TFileStream in(f.path, platform::fmOpenRead | platform::fmShareDenyNone);
    int64_t left = f.size;
    while (left > 0) {
        const int32_t n = in.Read(buf.data(), static_cast<int32_t>(std::min<int64_t>(left, buf.size())));
        if (n <= 0) throw platform::Exception(f.path + " became shorter while it was packed");
        StopIfInterrupted();
        w.WriteData(buf.data(), static_cast<size_t>(n));
        left -= n;
        done += n;
        bar.Update(done, f.stored);
    }
    uint8_t extra;
    if (in.Read(&extra, 1) > 0) throw platform::Exception(f.path + " grew while it was packed");
}

// Writing OUT (or one of its volumes) over an input would lose that file
// once the archive replaces it.
void RefuseOutputAmongInputs(const PackOptions& o, const std::vector<InputFile>& files) {
    std::vector<std::string> outputs = {o.out};
    if (o.volumeSize > 0)
        for (int n = 2; n <= 999; ++n) {
            const std::string v = archive::VolumeName(o.out, platform::Format("%03d", n));
            if (platform::FileExists(v)) outputs.push_back(v);
        }
    std::error_code ec;
    for (const std::string& out : outputs) {
        if (!platform::FileExists(out)) continue;
        for (const InputFile& f : files)
            if (fs::equivalent(out, f.path, ec))
                throw InputError(out + " is also an input (" + f.stored + "); it would be replaced by the archive");
    }
}

void WarnMissingMainExe(const PackOptions& o, const std::vector<InputFile>& files) {
    if (o.identity.mainExeName.empty()) return;
    for (const InputFile& f : files)
        if (Lower(platform::ExtractFileName(f.stored)) == Lower(o.identity.mainExeName)) return;
    std::fprintf(stderr, "sealbox pack: warning: --main-exe %s is not among the packed files\n",
                 o.identity.mainExeName.c_str());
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

int Pack(const PackOptions& o) {
    InputCollector inputs(o.keepCase);
    try {
        for (const std::string& p : o.paths) inputs.AddArgument(p);
    } catch (const fs::filesystem_error& e) {
        // A folder that cannot be read, a file that vanished between the
        // listing and its size.
        throw InputError(e.what());
    }
    std::vector<InputFile>& files = inputs.Files();

    std::string list;
    int64_t dataBytes = 0;
    int32_t listStamp = archive::kDefaultStamp;
    for (size_t i = 0; i < files.size(); ++i) {
        list += archive::FileListLine(files[i].stored, files[i].stamp, files[i].size);
        dataBytes += files[i].size;
        listStamp = i == 0 ? files[i].stamp : archive::LaterStamp(listStamp, files[i].stamp);
    }
    const int64_t totalBytes = dataBytes + static_cast<int64_t>(list.size());
    if (totalBytes > INT32_MAX)
        throw InputError(platform::Format("the inputs hold %lld bytes; an archive holds at most %d",
                                          static_cast<long long>(totalBytes), INT32_MAX));

    StubLayout stub;
    if (!o.stub.empty()) {
        stub = CheckStub(o.stub, o.licence);
        WarnMissingMainExe(o, files);
    }

    RefuseOutputAmongInputs(o, files);

    CatchInterrupts();
    Outputs outputs;
    platform::TFileStream& first = outputs.Create(o.out);
    if (!o.stub.empty()) WriteStub(o, stub, first);

    archive::WriterOptions wo;
    wo.level = o.level;
    wo.store = o.store;
    wo.volumeSize = o.volumeSize;
    if (o.volumeSize > 0)
        wo.nextVolume = [&](int n) -> platform::TStream& {
            return outputs.Create(archive::VolumeName(o.out, platform::Format("%03d", n)));
        };
    archive::ArchiveWriter w(first, wo);
    w.WriteHeader(o.title, static_cast<int32_t>(totalBytes), static_cast<int32_t>(files.size()));
    w.BeginEntry(archive::kFileListName, listStamp);
    w.WriteData(list.data(), list.size());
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
    try {
        if (!a.error.empty()) throw InputError(a.error);
        return Pack(ReadOptions(a));
    } catch (const InputError& e) {
        std::fprintf(stderr, "sealbox pack: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox pack: %s\n", e.what());
        return kExitFailed;
    }
}

}  // namespace sealbox
