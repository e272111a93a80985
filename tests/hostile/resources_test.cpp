// Lengths and offsets beyond reason: each archive fails cleanly with the
// message or code it should, or restores, within bounded memory and time.
// In the component itself, and through `sealbox extract` run as a user
// runs it, with its peak memory measured.
#include "install/rules.h"
#include "tests/archive/fixture.h"
#include "tests/hostile/corpus.h"
#include "tests/sealbox/helpers.h"

#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using fixture::Builder;
using fixture::Bytes;
using fixture::kStamp;
using support::ReadFile;

namespace {

constexpr int32_t kIntMin = -2147483647 - 1;
constexpr int32_t kIntMax = 2147483647;

TEST(Resources, HostileLengthsInTheComponent) {
    struct Case {
        const char* what;
        Bytes archive;
        bool result;
        const char* exception;  // out of RestoreFromStream, "" for none
        int code;
        std::optional<std::string> content;  // of out\a, when it is checked
    } cases[] = {
        {"TitleLength 2^31-1", Builder().Int(kIntMax).Int(1).Int(1).End().bytes, false, "Cannot read archive", 0,
         std::nullopt},
        {"TitleLength -1", Builder().Int(-1).Int(1).Int(1).End().bytes, false, "Cannot read archive", 0, std::nullopt},
        {"TitleLength -2^31", Builder().Int(kIntMin).Int(1).Int(1).End().bytes, false, "Cannot read archive", 0,
         std::nullopt},
        {"NameLength 2^31-1", Builder().Header(1, 1).Int(kIntMax).Raw("c:\\a").bytes, false, "Stream read error", 0,
         std::nullopt},
        {"NameLength just beyond the data", Builder().Header(1, 1).Int(9).Raw("c:\\a").bytes, false,
         "Stream read error", 0, std::nullopt},
        {"NameLength -2^31 passed over", Builder().Header(1, 1).Int(kIntMin).File("c:\\a", "a").End().bytes, true, "",
         0, "a"},
        {"a long run of negative NameLengths",
         [] {
             Builder b;
             b.Header(1, 1);
             for (int i = 0; i < 100000; ++i) b.Int(-1 - i);
             return b.File("c:\\a", "a").End().bytes;
         }(),
         true, "", 0, "a"},
        {"BlockLength 16,385", Builder().Header(1, 1).Entry("c:\\a").Stored("ok").Int(16385).Raw("z").bytes, false, "",
         1, "ok"},
        {"BlockLength -16,385", Builder().Header(1, 1).Entry("c:\\a").Stored("ok").Int(-16385).Raw("z").bytes, false,
         "", 1, "ok"},
        {"BlockLength -2^31", Builder().Header(1, 1).Entry("c:\\a").Stored("ok").Int(kIntMin).Raw("z").bytes, false,
         "", 1, "ok"},
        {"BlockLength 2^31-1", Builder().Header(1, 1).Entry("c:\\a").Stored("ok").Int(kIntMax).Raw("z").bytes, false,
         "", 1, "ok"},
        {"BlockLength -2^31 while passing over",
         Builder().Header(1, 1).Entry("FILE:LIST").Int(kIntMin).EndList().End().bytes, false,
         "Invalid block length -2147483648", 0, std::nullopt},
        {"a stored block beyond the data", Builder().Header(1, 1).Entry("c:\\a").Int(-16384).Raw("short").bytes, false,
         "", 1, ""},
        {"TotalBytes 0", Builder().Header(0, 1).File("c:\\a", "abc").End().bytes, true, "", 0, "abc"},
        {"TotalBytes and FileCount negative", Builder().Header(-7, kIntMin).File("c:\\a", "abc").End().bytes, true, "",
         0, "abc"},
        {"a compressed block that decodes to 8 MB",
         [] {
             Builder b;
             b.Header(1, 1).Entry("c:\\a");
             const std::string z = fixture::Deflate(std::string(8 << 20, 'x'), 9);
             return b.Int(static_cast<int32_t>(z.size())).Raw(z).EndList().End().bytes;
         }(),
         false, "", backup::beCompressionError, std::string(backup::kBlockSize, 'x')},
        {"100,000 one-byte blocks",
         [] {
             Builder b;
             b.Header(100000, 1).Entry("c:\\a");
             for (int i = 0; i < 100000; ++i) b.Stored("y");
             return b.EndList().End().bytes;
         }(),
         true, "", 0, std::string(100000, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDir dir;
        backup::TBackupFile component(nullptr);
        fixture::Recorder rec(component, dir.Path());
        fixture::DialogAnswers boxes([](const platform::DialogRequest&) { return platform::mrOk; });
        const std::string out = dir.Path("out");
        platform::ForceDirectories(out);
        platform::TMemoryStream s(c.archive);
        EXPECT_EQ(component.RestoreFromStream(&s, out), c.result);
        EXPECT_EQ(component.LastException(), c.exception);
        EXPECT_EQ(component.ErrorCode(), c.code);
        if (c.content) {
            EXPECT_EQ(ReadFile(out + "\\a"), *c.content);
        }
        for (const std::string& e : rec.events) {
            if (e.rfind("progress|", 0) != 0) continue;
            const int pct = std::stoi(e.substr(9));
            EXPECT_TRUE(pct >= 0 && pct <= 100) << e;
        }
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(hostile::EntriesOutside(dir.Path(), out), std::vector<std::string>());
    }
}

// --- sealbox extract as a user runs it

struct Outcome {
    int code = -1;         // exit code; -1 when the program did not exit normally
    int64_t peakKiB = -1;  // peak resident memory, -1 when unknown
    std::string err;
};

// Runs sealbox with args, stdin empty, stderr to a file in dir; natively
// also measures its peak memory (wine's figures for an ended process are
// not the program's).
Outcome Sealbox(const std::string& dir, const std::vector<std::string>& args) {
    Outcome r;
#ifdef _WIN32
    const sbtest::RunResult run = sbtest::Sealbox(args, platform::NativePath(dir));
    r.code = run.code;
    r.err = run.err;
#else
    // Through /usr/bin/time: a child forked from this test program would
    // count the test's own memory as part of its peak.
    const std::string errFile = dir + "\\.stderr", peakFile = dir + "\\.peak";
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    std::vector<std::string> argv;
    if (timed) argv = {"/usr/bin/time", "-f", "%M", "-o", platform::NativePath(peakFile)};
    argv.push_back(sbtest::SealboxExe());
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        int errFd = open(platform::NativePath(errFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nullFd = open("/dev/null", O_RDWR);
        dup2(nullFd, 0);
        dup2(nullFd, 1);
        dup2(errFd, 2);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // time exits with the program's code, or 128 + the signal that
        // ended it.
        if (timed && r.code > 128) r.code = -1;
        if (timed) {
            // The figure is the last line; a line on the exit status may
            // come before it.
            std::string peak = ReadFile(peakFile).value_or("");
            while (!peak.empty() && (peak.back() == '\n' || peak.back() == '\r')) peak.pop_back();
            peak = peak.substr(peak.find_last_of('\n') + 1);
            if (!peak.empty() && std::isdigit(static_cast<unsigned char>(peak[0]))) r.peakKiB = std::stoll(peak);
        }
    }
    r.err = ReadFile(errFile).value_or("");
#endif
    return r;
}

// Writes head, then `filler` bytes of filler, then tail, without holding
// the filler in memory.
void WriteLarge(const std::string& path, const Bytes& head, int64_t filler, const Bytes& tail) {
    platform::TFileStream f(path, platform::fmCreate);
    f.WriteBuffer(head.data(), static_cast<int32_t>(head.size()));
    const std::string chunk(1 << 20, 'f');
    for (int64_t left = filler; left > 0; left -= static_cast<int64_t>(chunk.size()))
        f.WriteBuffer(chunk.data(), static_cast<int32_t>(std::min<int64_t>(left, chunk.size())));
    if (!tail.empty()) f.WriteBuffer(tail.data(), static_cast<int32_t>(tail.size()));
}

// Memory the restore may use, whatever an archive says.
constexpr int64_t kMemoryBoundKiB = 64 * 1024;
// Larger than the bound: a reader that allocates what a length says fails.
constexpr int32_t kLarge = 96 << 20;

// The files of one sealbox run: the archive and stderr in T\work, the
// target T\root\out, so the check below T\root sees nothing but the
// target.
struct SealboxDirs {
    SealboxDirs() {
        platform::ForceDirectories(Work());
        platform::ForceDirectories(Root());
    }
    std::string Work() const { return dir.Path("work"); }
    std::string Root() const { return dir.Path("root"); }
    std::string Out() const { return dir.Path("root\\out"); }
    support::TempDir dir;
};

TEST(Resources, SealboxExtractStaysWithinBoundedMemory) {
    SealboxDirs d;
    const std::string arc = d.Work() + "\\hostile.arc", out = d.Out();
    const Bytes afterName = Builder().Int(kStamp).Signature().Stored("abc").EndList().File("c:\\b", "b").End().bytes;
    struct Case {
        const char* what;
        std::function<void()> write;
        std::vector<std::string> options;
        int code;
        const char* err;  // a part of stderr
    } cases[] = {
        {"a title of 96 MB is passed over",
         [&] {
             WriteLarge(arc, Builder().Int(kLarge).bytes, kLarge,
                        Builder().Int(1).Int(1).File("c:\\b", "b").End().bytes);
         },
         {}, 0, ""},
        {"a name of 96 MB is passed over unread",
         [&] { WriteLarge(arc, Builder().Header(4, 2).Int(kLarge).Raw("c:\\").bytes, kLarge - 3, afterName); }, {}, 1,
         "Unsafe file name passed over"},
        {"a million negative NameLengths",
         [&] {
             Builder b;
             b.Header(1, 1);
             for (int i = 0; i < (1 << 20); ++i) b.Int(-1);
             fixture::WriteFile(arc, b.File("c:\\b", "b").End().bytes);
         },
         {}, 0, ""},
        // The folder creation climbs through all 2,046 parents before it
        // finds that the first one is a file.
        {"a name of 4,096 characters in 2,046 folders",
         [&] {
             std::string name = "c:\\d";
             while (name.size() + 2 <= static_cast<size_t>(archive::kMaxNameLength)) name += "\\d";
             fixture::WriteFile(
                 arc, Builder().Header(6, 3).File("c:\\d", "file").File(name, "x").File("c:\\b", "b").End().bytes);
         },
         {"--full-path"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(platform::NativePath(out));
        c.write();
        std::vector<std::string> args = {"extract", arc, "-d", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = Sealbox(d.Work(), args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(out + "\\b"), "b");
        if (r.peakKiB >= 0) {
            EXPECT_LT(r.peakKiB, kMemoryBoundKiB);
            std::printf("[ peak     ] %s: %lld KiB\n", c.what, static_cast<long long>(r.peakKiB));
        }
        EXPECT_EQ(hostile::EntriesOutside(d.Root(), out), std::vector<std::string>());
        std::filesystem::remove(platform::NativePath(arc));
    }
}

TEST(Resources, InstallerTrailersThatPointAnywhere) {
    SealboxDirs d;
    const std::string exe = d.Work() + "\\setup.exe", out = d.Out();
    const Bytes stub = [] {
        Builder b;
        b.Raw("MZ").Raw(fixture::Noise(4094, 3));
        return b.bytes;
    }();
    const Bytes archive = Builder().Header(3, 1).File("c:\\demo\\a.txt", "abc").End().bytes;
    const int64_t size = static_cast<int64_t>(stub.size() + archive.size() + 4);
    struct Case {
        const char* what;
        int64_t offset;
        const char* err;  // a part of stderr
    } cases[] = {
        {"past the end", size + 100, "Cannot read archive"},
        {"far past the end", kIntMax, "Cannot read archive"},
        {"at the trailer itself", size - 4, "Cannot read archive"},
        {"to the stub's first byte", 0, ""},
        {"into the middle of the stub", 2000, ""},
        {"negative", -1, "Cannot read archive"},
        {"-2^31", kIntMin, "Cannot read archive"},
        {"the archive itself", static_cast<int64_t>(stub.size()), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = stub;
        file.insert(file.end(), archive.begin(), archive.end());
        uint8_t t[4];
        archive::PutLE32(t, static_cast<int32_t>(c.offset));
        file.insert(file.end(), t, t + 4);
        fixture::WriteFile(exe, file);
        for (bool installer : {false, true}) {
            std::filesystem::remove_all(platform::NativePath(out));
            std::vector<std::string> args = {"extract", exe, "-d", out, "--full-path"};
            if (installer) args.push_back("--installer");
            const Outcome r = Sealbox(d.Work(), args);
            const bool valid = c.offset == static_cast<int64_t>(stub.size());
            EXPECT_EQ(r.code, valid ? 0 : 1) << r.err;
            if (valid) {
                EXPECT_EQ(ReadFile(out + (installer ? "\\a.txt" : "\\demo\\a.txt")), "abc");
            }
            if (!valid) {
                EXPECT_FALSE(r.err.empty());
            }
            // The installer's check refuses every trailer but the right
            // one before anything is written.
            EXPECT_NE(r.err.find(installer && !valid ? "not an installer, or cut short" : c.err), std::string::npos)
                << r.err;
            if (installer && !valid) {
                EXPECT_FALSE(std::filesystem::exists(platform::NativePath(out)));
            }
            if (r.peakKiB >= 0) {
                EXPECT_LT(r.peakKiB, kMemoryBoundKiB);
            }
            EXPECT_EQ(hostile::EntriesOutside(d.Root(), out), std::vector<std::string>());
        }
    }
}

}  // namespace
