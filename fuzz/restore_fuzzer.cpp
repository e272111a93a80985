// libFuzzer target: every input is an archive restored from a memory stream
// three times, into a fresh target below a scratch folder: with the stored
// folders dropped, with RestoreFullPath (decoding ahead on a second thread),
// and through the installer's placement (names read in code page 932).
// Nothing may be written outside the target: every open for
// writing and every folder creation of the product is checked while a
// restore runs (the link wraps open and mkdir) and aborts before it reaches
// the system when it would land outside the scratch folder; after each
// restore the scratch folder is walked for anything outside the target.
// A crash, a sanitizer report, a leak or such an abort is a finding.
//
// The scratch folder is $SEALBOX_FUZZ_SCRATCH, else /dev/shm or $TMPDIR
// (or /tmp), with the process id; it is removed at exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/decode_ahead.h"
#include "install/rules.h"
#include "platform/dialogs.h"
#include "platform/streams.h"
#include "tests/hostile/corpus.h"

namespace {

std::string g_scratch;    // real path, no trailing "/"
bool g_restoring = false;  // the guard checks only while a restore runs

// The path with "." and ".." resolved by their text, relative ones from
// the working folder. Symbolic links are not followed: nothing in the
// scratch folder is one, and a restore cannot make one.
std::string LexicallyAbsolute(const char* path) {
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        p = std::string(getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + p;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

void Guard(const char* what, const char* path) {
    if (!g_restoring) return;
    const std::string abs = LexicallyAbsolute(path);
    if (abs.compare(0, g_scratch.size() + 1, g_scratch + "/") == 0) return;
    std::fprintf(stderr, "restore_fuzzer: %s outside the scratch folder: %s\n", what, path);
    std::abort();
}

struct Scratch {
    Scratch() {
        const char* env = std::getenv("SEALBOX_FUZZ_SCRATCH");
        std::string base = env && *env ? env : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
        if (base.empty()) base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        const std::string dir = base + "/sealbox-fuzz." + std::to_string(getpid());
        std::filesystem::create_directories(dir);
        g_scratch = std::filesystem::canonical(dir).string();
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(g_scratch, ec);
    }
};

enum class Placement { Flat, FullPath, Installer };

void RestoreOnce(const uint8_t* data, size_t size, Placement placement) {
    // Four levels below the run's root, so a name that climbs a little
    // still lands where the walk below sees it.
    const std::string root = g_scratch + "/run", target = root + "/a/b/c/out";
    std::filesystem::create_directories(target);

    backup::TBackupFile component(nullptr);
    component.SetRestoreFullPath(placement != Placement::Flat);
    // Inputs this small restore on one thread by themselves; the stored
    // paths' restore decodes ahead on a second thread all the same, so that
    // reader is fuzzed too, at the cost of one thread per input.
    if (placement == Placement::FullPath) {
        archive::DecodeAheadPolicy always = component.DecodeAheadPolicy();
        always.use = archive::DecodeAheadPolicy::kAlways;
        component.SetDecodeAheadPolicy(always);
    }
    std::string extractDir = target;
    // The installer reads names in the archive's code page before it places
    // them: a double-byte one, whose trail bytes may be those of "\\" or
    // "/", so the placement sees names as the installer does.
    if (placement == Placement::Installer) component.SetNameCodePage(932);
    if (placement == Placement::Installer)
        component.OnRestoreFile = [&extractDir](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
            install::InstallerPlaceFile(extractDir, name, doRestore);
        };
    component.OnNeedDisk = [](platform::TObject*, uint16_t, bool& cont) { cont = false; };
    component.OnError = [](platform::TObject*, int32_t, const std::string&) {};

    platform::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    g_restoring = true;
    const bool result = component.RestoreFromStream(&stream, target);
    g_restoring = false;

    if (component.Busy() || (result && component.ErrorCode() != 0)) {
        std::fprintf(stderr, "restore_fuzzer: result %d with error code %d, busy %d\n", result,
                     static_cast<int>(component.ErrorCode()), component.Busy());
        std::abort();
    }
    const std::vector<std::string> outside = hostile::EntriesOutside(root, target);
    if (!outside.empty()) {
        std::fprintf(stderr, "restore_fuzzer: written outside the target: %s\n", outside[0].c_str());
        std::abort();
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace

// The product's own calls, through the link's --wrap.
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_mkdir(const char* path, mode_t mode);

extern "C" int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) Guard("open for writing", path);
    return __real_open(path, flags, mode);
}

extern "C" int __wrap_mkdir(const char* path, mode_t mode) {
    Guard("folder creation", path);
    return __real_mkdir(path, mode);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Scratch scratch;
    // No box may wait for an answer; none is expected with OnError and
    // OnNeedDisk assigned.
    platform::SetDialogHook([](const platform::DialogRequest&, std::string*) { return platform::mrCancel; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (Placement p : {Placement::Flat, Placement::FullPath, Placement::Installer}) RestoreOnce(data, size, p);
    return 0;
}
