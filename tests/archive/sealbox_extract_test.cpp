// `sealbox extract --trace` and `sealbox test` run as a user runs them:
// the built program, in a scratch folder, with stdin from a file; natively
// and, built for Windows, under wine (paths and dates differ there).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#ifdef _WIN32
#include "platform/win32/wide.h"
#else
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "fixture.h"

using fixture::Builder;
using fixture::Bytes;
using fixture::kStamp;
using fixture::ListLine;

namespace {

struct Outcome {
    // Stays -1 when the program did not exit normally.
    int code = -1;
    std::string out, err;
};

// The built sealbox lies beside the test program.
std::string SealboxExe() {
    // The executable is expected beside the test program, with .exe added on Windows.
    std::string exe = platform::ExtractFilePath(platform::ApplicationExeName()) + "sealbox";
#ifdef _WIN32
    exe += ".exe";
#endif
    return exe;
}

// Runs sealbox with args in folder cwd, stdin holding `input`, through
// the system's shell; stdout with its line ends as "\n" (the Windows C
// runtime writes "\r\n").
Outcome Sealbox(const std::string& cwd, const std::vector<std::string>& args, const std::string& input = "") {
    // The three redirection files sit in cwd itself, and each run overwrites them. stdin is always
    // written, even when it is empty.
    const std::string in = cwd + "\\.stdin", out = cwd + "\\.stdout", err = cwd + "\\.stderr";
    fixture::WriteFile(in, input);
    // Every argument in double quotes: none of the tests' holds one.
    auto q = [](const std::string& a) { return "\"" + a + "\""; };
    auto path = [&](const std::string& p) { return q(platform::NativePath(p)); };
    std::string cmd = path(SealboxExe());
    for (const std::string& a : args) cmd += " " + q(a);
    // Every path goes through NativePath inside the quotes, so the backslash paths used by the
    // tests also work under a POSIX shell.
    cmd += " <" + path(in) + " >" + path(out) + " 2>" + path(err);
#ifdef _WIN32
    cmd = "\"cd /d " + path(cwd) + " && " + cmd + "\"";  // cmd /c drops the outer quotes
#else
    cmd = "cd " + path(cwd) + " && " + cmd;
#endif
    Outcome r;
#ifdef _WIN32
    // Through the wide call, so arguments in any script arrive whole.
    r.code = _wsystem(platform::Wide(cmd).c_str());
#else
    const int status = std::system(cmd.c_str());
    // A run ended by a signal reports -1, the same as Outcome's default.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // The shell makes both files before sealbox starts: one missing is a
    // run that failed, whatever a test expects it to print.
    const std::optional<std::string> outText = support::ReadFile(out), errText = support::ReadFile(err);
    EXPECT_TRUE(outText && errText) << cmd;
    r.out = outText.value_or("");
    r.err = errText.value_or("");
    // Every \r is removed, not only the ones before a line end.
    r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    return r;
}

const std::string kName = "c:\\demo\\notes.txt";

// The header's total is 31 plus the content length: 34 for "abc", matching the "34 bytes in 2
// blocks" that sealbox test reports.
Bytes Example(const std::string& content = "abc") {
    return Builder()
        .Header(static_cast<int32_t>(31 + content.size()), 1)
        .Entry("FILE:LIST")
        .Stored(ListLine(kName, kStamp, content.size()))
        .EndList()
        .File(kName, content)
        .End()
        .bytes;
}

// An installer: a stand-in image beginning with "MZ", the archive, the
// trailer naming the archive's offset.
Bytes Installer(const Bytes& archive) {
    // The archive starts at offset 302, after "MZ" and 300 filler bytes. That offset is appended
    // after it as the trailer.
    Builder b;
    b.Raw("MZ").Raw(std::string(300, '\x90'));
    const int32_t offset = static_cast<int32_t>(b.bytes.size());
    b.bytes.insert(b.bytes.end(), archive.begin(), archive.end());
    return b.Int(offset).bytes;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// The worked example's events as --trace prints them: tab-separated, with paths relative to the
// scratch folder.
const std::vector<std::string> kRestored = {
    "restore-file\tout\\notes.txt\t707744704\t1", "progress\t9\tout\\notes.txt", "progress\t9\tout\\notes.txt",
    "file-restored\tout\\notes.txt", "progress\t100\t"};

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SealboxExtract, TraceLines) {
    std::string badZ = fixture::Deflate("abc");
    badZ.back() ^= 1;
    // The split archive's second volume, with "def", is written as a.002 beside every case's
    // archive. Only this archive asks for it.
    const Bytes split = Builder().Header(6, 1).Entry("c:\\s.bin").Stored("abc").EndList().NextDisk().bytes;
    const Bytes second = Builder().Signature().Stored("def").EndList().End().bytes;
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> lines;
        // Exit code 0 goes with a true result and 1 with a false one, including a cancel or a
        // check failure.
        int code;
    } cases[] = {
        {"worked example", Example(), {"-d", "out"}, "", Plus(kRestored, {"result\ttrue", "restored-count\t1"}), 0},
        {"as a stream", Example(), {"-d", "out", "--stream"}, "",
         Plus(kRestored, {"result\ttrue", "restored-count\t1"}), 0},
        {"installer, found by MZ", Installer(Example()), {"-d", "out"}, "",
         Plus(kRestored, {"result\ttrue", "restored-count\t1"}), 0},
        {"installer placement", Installer(Example()), {"-d", "./inst", "--installer", "--full-path"}, "",
         {"restore-file\t@inst\\notes.txt\t707744704\t1", "progress\t9\t@inst\\notes.txt",
          "progress\t9\t@inst\\notes.txt", "file-restored\t@inst\\notes.txt", "progress\t100\t", "result\ttrue",
          "restored-count\t1"},
         0},
        {"full path", Example(), {"-d", "out", "--full-path"}, "",
         {"restore-file\tout\\demo\\notes.txt\t707744704\t1", "progress\t9\tout\\demo\\notes.txt",
          "progress\t9\tout\\demo\\notes.txt", "file-restored\tout\\demo\\notes.txt", "progress\t100\t",
          "result\ttrue", "restored-count\t1"},
         0},
        {"second volume, ok", split, {"-d", "out"}, "ok\n",
         {"restore-file\tout\\s.bin\t707744704\t1", "progress\t50\tout\\s.bin", "progress\t50\tout\\s.bin",
          "file-restored\tout\\s.bin", "need-disk\t2", "progress\t100\tout\\s.bin", "progress\t100\tout\\s.bin",
          "file-restored\tout\\s.bin", "progress\t100\t", "result\ttrue", "restored-count\t1"},
         0},
        {"second volume, end of input cancels", split, {"-d", "out"}, "",
         {"restore-file\tout\\s.bin\t707744704\t1", "progress\t50\tout\\s.bin", "progress\t50\tout\\s.bin",
          "file-restored\tout\\s.bin", "need-disk\t2", "progress\t100\t", "result\tfalse", "restored-count\t1"},
         1},
        {"corrupt Adler-32",
         Builder().Header(3, 1).Entry("c:\\z").Int(static_cast<int32_t>(badZ.size())).Raw(badZ).EndList().End().bytes,
         {"-d", "out"}, "",
         {"restore-file\tout\\z\t707744704\t1", "progress\t100\tout\\z", "file-restored\tout\\z", "progress\t100\t",
          "error\t6\tCompression error", "result\tfalse", "restored-count\t1"},
         1},
        {"unsafe names passed over",
         Builder().Header(2, 3).File("c:\\x\\..", "e").File("c:\\x\\nul.txt", "e").File("c:\\ok", "k").End().bytes,
         {"-d", "out"}, "",
         {"restore-file\tout\\..\t707744704\t1", "unsafe\tout\\..\thas a path component \"..\"",
          "restore-file\tout\\nul.txt\t707744704\t1", "unsafe\tout\\nul.txt\tnames the Windows device \"nul.txt\"",
          "restore-file\tout\\ok\t707744704\t1", "progress\t50\tout\\ok", "progress\t50\tout\\ok",
          "file-restored\tout\\ok", "progress\t100\t", "error\t8\tUnsafe file name passed over", "result\tfalse",
          "restored-count\t1"},
         1},
        {"unsafe names, installer placement",
         Installer(Builder().Header(2, 2).File("c:\\x\\con", "e").File("c:\\ok", "k").End().bytes),
         {"-d", "./inst", "--installer"}, "",
         // Refused by the check before anything is written.
         {"check\tthe file name \"con\" names the Windows device \"con\"", "result\tfalse"},
         1},
        {"header cut short", Builder().Int(0).Int(5).bytes, {"-d", "out"}, "",
         {"exception\tCannot read archive", "result\tfalse", "restored-count\t0"}, 1},
        {"installer too short for a trailer", Bytes{'M', 'Z'}, {"-d", "out"}, "",
         {"exception\ttoo short to hold a trailer", "result\tfalse", "restored-count\t0"}, 1},
        {"entry cut short while passed over", Builder().Header(3, 1).Entry("FILE:LIST").Int(-9).Raw("ab").bytes,
         {"-d", "out"}, "", {"exception\tStream read error", "result\tfalse", "restored-count\t0"}, 1},
    };
    // Cases traced. Plain, stream and installer runs print the same lines. --full-path keeps demo
    // under out. "ok" on stdin lets s.bin continue from the second volume, while end of input
    // cancels with code 1. Unsafe names get their restore-file line, then an unsafe line in place
    // of writing. The restore goes on to ok and reports error 8 at the end. Under installer
    // placement, a check refuses the archive before anything is restored.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDir dir;
        fixture::WriteFile(dir.Path("a.arc"), c.archive);
        fixture::WriteFile(dir.Path("a.002"), second);
        std::vector<std::string> args{"extract", "a.arc", "--trace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // extract, the archive and --trace always come first; each case's own options follow.
        Outcome r = Sealbox(dir.Path(), args, c.input);
        // "@": the scratch folder, which a relative installer folder is
        // resolved from.
        std::string want = Lines(c.lines);
        for (size_t at; (at = want.find('@')) != std::string::npos;)
            want.replace(at, 1, platform::NativePath(dir.Path()) + platform::NativePath("\\"));
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.code, c.code) << r.err;
    }
}

TEST(SealboxExtract, WritesFilesWithTheirDatesAndHonoursTheMode) {
    support::TempDir dir;
    fixture::WriteFile(dir.Path("a.arc"), Example("fresh"));
    const std::string& cwd = dir.Path();
    // A plain run, without --trace, prints nothing to check; the file's content and date are the
    // evidence.
    EXPECT_EQ(Sealbox(cwd, {"extract", "a.arc", "-d", "out"}).code, 0);
    EXPECT_EQ(support::ReadFile(dir.Path("out\\notes.txt")), "fresh");
    EXPECT_EQ(platform::FileAge(dir.Path("out\\notes.txt")), kStamp);

    fixture::WriteFile(dir.Path("out\\notes.txt"), "mine");
    // With no-overwrite, the first trace line ends in 0, and the user's "mine" stays.
    Outcome r = Sealbox(cwd, {"extract", "a.arc", "-d", "out", "--mode", "no-overwrite", "--trace"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "restore-file\tout\\notes.txt\t707744704\t0");
    EXPECT_EQ(support::ReadFile(dir.Path("out\\notes.txt")), "mine");

    // Without --trace the error box goes to stderr.
    std::string badZ = fixture::Deflate("abc");
    // Overwriting the first byte of the deflate output makes the block fail to decode.
    badZ[0] = 0x08;
    fixture::WriteFile(dir.Path("b.arc"),
                       Builder().Header(3, 1).Entry("c:\\z").Int(int32_t(badZ.size())).Raw(badZ).EndList().End().bytes);
    r = Sealbox(cwd, {"extract", "b.arc", "-d", "out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Error: Compression error"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");

    // Each unsafe name on stderr as it is passed over, the report at the
    // end.
    fixture::WriteFile(dir.Path("u.arc"), Builder().Header(2, 2).File("c:\\..\\x", "e").File("c:\\y", "y").End().bytes);
    r = Sealbox(cwd, {"extract", "u.arc", "-d", "out", "--full-path"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("sealbox extract: passing over \"out\\..\\x\": the name has a path component \"..\""),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Error: Unsafe file name passed over"), std::string::npos) << r.err;
    EXPECT_EQ(support::ReadFile(dir.Path("out\\y")), "y");
    // The .. name is passed over, not resolved, so nothing is written in the folder above out.
    EXPECT_EQ(support::ReadFile(dir.Path("x")), std::nullopt);

    // A volume beside the first is taken without the disk question; a
    // missing one ends the restore, named, whatever stdin holds.
    fixture::WriteFile(dir.Path("c.arc"),
                       Builder().Header(6, 1).Entry("c:\\s").Stored("abc").EndList().NextDisk().bytes);
    fixture::WriteFile(dir.Path("c.002"), Builder().Signature().Stored("def").EndList().End().bytes);
    r = Sealbox(cwd, {"extract", "c.arc", "-d", "out"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("Please insert disk"), std::string::npos) << r.err;
    EXPECT_EQ(support::ReadFile(dir.Path("out\\s")), "abcdef");
    // The second run feeds a newline on stdin. That does not bring the removed volume back, and
    // the message names the missing file.
    std::remove((dir / "c.002").c_str());
    r = Sealbox(cwd, {"extract", "c.arc", "-d", "out"}, "\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("volume 2 is missing: c.002"), std::string::npos) << r.err;
}

// A file the user already has is replaced only when told (--overwrite, or
// --mode all); otherwise it is kept, and a note says so. The installer's
// own run replaces by design.
TEST(SealboxExtract, KeepsTheUsersFilesUnlessTold) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string content;  // of out\notes.txt afterwards
        std::string err;      // on stderr, when not empty
    };
    // Combining --overwrite with --mode is a usage error (code 2), so nothing is extracted and
    // "mine" stays. The installer's run writes "fresh" without being told.
    const Case cases[] = {
        {"nothing said", {"a.arc"}, 0, "mine",
         "sealbox extract: kept 1 file that was there already (" + platform::NativePath("out\\notes.txt") +
             "); --overwrite replaces"},
        {"--overwrite", {"a.arc", "--overwrite"}, 0, "fresh", ""},
        {"--mode all", {"a.arc", "--mode", "all"}, 0, "fresh", ""},
        {"--mode no-overwrite", {"a.arc", "--mode", "no-overwrite"}, 0, "mine", ""},
        {"both", {"a.arc", "--overwrite", "--mode", "all"}, 2, "mine", "--mode and --overwrite exclude each other"},
        {"the installer's run", {"setup.exe", "--installer"}, 0, "fresh", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDir dir;
        fixture::WriteFile(dir.Path("a.arc"), Example("fresh"));
        fixture::WriteFile(dir.Path("setup.exe"), Installer(Example("fresh")));
        std::filesystem::create_directories(platform::NativePath(dir.Path("out")));
        fixture::WriteFile(dir.Path("out\\notes.txt"), "mine");
        // -d out comes before the case's own arguments, so the archive name follows an option
        // here.
        std::vector<std::string> args = {"extract", "-d", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome r = Sealbox(dir.Path(), args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(support::ReadFile(dir.Path("out\\notes.txt")), c.content);
        if (c.err.empty()) {
            // Where no note is expected, stderr must not mention kept files at all.
            EXPECT_EQ(r.err.find("kept"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
    // With --trace the restore-file line says it: not restored.
    support::TempDir dir;
    fixture::WriteFile(dir.Path("a.arc"), Example("fresh"));
    std::filesystem::create_directories(platform::NativePath(dir.Path("out")));
    fixture::WriteFile(dir.Path("out\\notes.txt"), "mine");
    const Outcome r = Sealbox(dir.Path(), {"extract", "a.arc", "-d", "out", "--trace"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "restore-file\tout\\notes.txt\t707744704\t0");
    EXPECT_EQ(support::ReadFile(dir.Path("out\\notes.txt")), "mine");
}

#ifndef _WIN32
// On a terminal each file that is there already is asked about, as unzip
// asks: y and n for the one, A and N for it and every one after it.
TEST(SealboxExtract, AsksOnATerminal) {
    const Bytes archive = Builder().Header(3, 3).File("c:\\a", "1").File("c:\\b", "2").File("c:\\c", "3").End().bytes;
    struct Case {
        std::string answers;  // one line a question
        std::string kept;     // which of a, b, c keep the user's "old"
        int questions;
    };
    // Traced for the fourth case. "maybe" is no answer, so the question is asked again. "no" keeps
    // a, and N keeps b and c without asking, so 3 questions. With empty input, end of input goes
    // out at the first question and everything is kept.
    const Case cases[] = {
        {"y\nn\nyes\n", "b", 3}, {"n\nA\n", "a", 2}, {"y\nN\n", "bc", 2}, {"maybe\nno\nN\n", "abc", 3}, {"", "abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        support::TempDir dir;
        fixture::WriteFile(dir.Path("a.arc"), archive);
        std::filesystem::create_directories(platform::NativePath(dir.Path("out")));
        for (const char* f : {"a", "b", "c"}) fixture::WriteFile(dir.Path(std::string("out\\") + f), "old");
        int terminal = -1;
        // The child runs sealbox on the pseudo-terminal, so its stdin is a terminal. _exit(127)
        // runs only when execl fails.
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string exe = SealboxExe(), out = platform::NativePath(dir.Path("out")),
                              arc = platform::NativePath(dir.Path("a.arc"));
            execl(exe.c_str(), exe.c_str(), "extract", arc.c_str(), "-d", out.c_str(), nullptr);
            _exit(127);
        }
        // Each answer once its question is there; the end of input after them.
        std::string seen;
        size_t answered = 0, at = 0;
        char buf[512];
        // read returns 0 or -1 once the child has closed its side, which ends the loop.
        for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) {
            seen.append(buf, static_cast<size_t>(n));
            // at moves past each prompt found, so every prompt is answered once, however the
            // output is split into reads.
            for (size_t q; (q = seen.find("[N]one: ", at)) != std::string::npos; at = q + 1) {
                const size_t end = c.answers.find('\n', answered);
                if (end == std::string::npos) {
                    const char eof = 4;  // Ctrl-D
                    ASSERT_EQ(write(terminal, &eof, 1), 1);
                } else {
                    ASSERT_GT(write(terminal, c.answers.data() + answered, end + 1 - answered), 0);
                    answered = end + 1;
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        close(terminal);
        EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
        size_t questions = 0;
        // Questions are counted from the full prompt text, so re-asked questions count too.
        for (size_t q = 0; (q = seen.find("? [y]es, [n]o, [A]ll, [N]one: ", q)) != std::string::npos; ++q) ++questions;
        EXPECT_EQ(questions, static_cast<size_t>(c.questions)) << seen;
        for (const char* f : {"a", "b", "c"}) {
            const bool kept = c.kept.find(f) != std::string::npos;
            EXPECT_EQ(support::ReadFile(dir.Path(std::string("out\\") + f)),
                      kept ? "old" : std::string(1, static_cast<char>('1' + (f[0] - 'a'))))
                << f << "\n" << seen;
        }
    }
}
#endif

TEST(SealboxExtract, UsageErrors) {
    support::TempDir dir;
    const std::string& cwd = dir.Path();
    // No archive, two archives, an unknown mode, --stream with --sfx, an unknown option, -d with
    // no folder, and test with no archive.
    const std::vector<std::vector<std::string>> bad = {
        {"extract"},
        {"extract", "a", "b"},
        {"extract", "a", "--mode", "sometimes"},
        {"extract", "a", "--stream", "--sfx"},
        {"extract", "a", "--bogus"},
        {"extract", "a", "-d"},
        {"test"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(testing::PrintToString(args));
        Outcome r = Sealbox(cwd, args);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("usage: sealbox"), std::string::npos);
    }
    // --help alone is no error and exits 0.
    EXPECT_EQ(Sealbox(cwd, {"extract", "--help"}).code, 0);
    EXPECT_EQ(Sealbox(cwd, {"test", "--help"}).code, 0);
    // A missing archive file is an input error, as for list and test,
    // named with its cause.
    for (const char* command : {"extract", "list", "test"}) {
        Outcome r = Sealbox(cwd, {command, "missing.arc", "--trace"});
        // extract runs with --trace, while list and test run without it. All three must exit 2,
        // name the file, and print nothing on stdout.
        if (std::string(command) != "extract") r = Sealbox(cwd, {command, "missing.arc"});
        EXPECT_EQ(r.code, 2) << command;
        EXPECT_NE(r.err.find("missing.arc"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << command;
    }
#ifndef _WIN32
    // Stored paths begin with a drive, which names nothing on Linux.
    const Outcome r = Sealbox(cwd, {"extract", "missing.arc", "-d", ""});
    EXPECT_EQ(r.code, 2);
    // The message quotes the empty folder as given.
    EXPECT_NE(r.err.find("-d ''"), std::string::npos) << r.err;
#endif
}

// The installer's placement with a relative folder of any length, and
// names converted from the archive's code page (1252 unless told), on
// either system.
TEST(SealboxExtract, InstallerPlacementIntoRelativeFolders) {
    support::TempDir dir;
    // Each name has one byte above 127. The expected leaf names below are those bytes read in code
    // page 1252.
    const std::string cafe = "c:\\demo\\caf\xE9.txt", zhe = "c:\\d\\sub\\\xC6.txt";
    const Bytes archive = Builder().Header(2, 2).File(cafe, "1").File(zhe, "2").End().bytes;
    fixture::WriteFile(dir.Path("a.arc"), archive);
    fixture::WriteFile(dir.Path("setup.exe"), Installer(archive));
    const std::string cafeLeaf = "café.txt", zheLeaf = "Æ.txt";
    for (const std::string folder : {"ab", "abc", "new\\deeper", ".\\dot", "папка\\日本"}) {
        SCOPED_TRACE(folder);
        const Outcome r = Sealbox(dir.Path(), {"extract", "setup.exe", "-d", folder, "--installer"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(support::ReadFile(dir.Path(folder) + "\\" + cafeLeaf), "1");
        EXPECT_EQ(support::ReadFile(dir.Path(folder) + "\\" + zheLeaf), "2");
    }
    // The same bytes read in code page 1251.
    Outcome r = Sealbox(dir.Path(), {"extract", "setup.exe", "-d", "cyr", "--installer", "--codepage", "1251"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(support::ReadFile(dir.Path("cyr\\Ж.txt")), "2");
    r = Sealbox(dir.Path(), {"list", "a.arc", "--codepage", "1251"});
    // list prints stored names converted with the code page it is given.
    EXPECT_NE(r.out.find("c:\\demo\\cafй.txt\n"), std::string::npos) << r.out;
}

TEST(SealboxTest, FindsWhatIsWrongAndWhere) {
    std::string badZ = fixture::Deflate("abc");
    badZ.back() ^= 1;
    // 20,000 zero bytes deflate into one small block that decodes to more than 16,384 bytes.
    std::string zeros = fixture::Deflate(std::string(20000, '\0'));
    struct Case {
        const char* what;
        Bytes archive;
        int code;
        std::string message;  // part of stdout
    } cases[] = {
        {"intact", Example(), 0, "a.arc: intact: 1 files, 34 bytes in 2 blocks"},
        {"intact installer", Installer(Example()), 0, "intact: 1 files"},
        {"corrupt Adler-32",
         Builder().Header(3, 1).Entry("c:\\z").Int(static_cast<int32_t>(badZ.size())).Raw(badZ).EndList().End().bytes,
         1, "Compression error in entry \"c:\\z\""},
        {"block decoding beyond 16,384 bytes",
         Builder().Header(20000, 1).Entry("c:\\z").Int(static_cast<int32_t>(zeros.size())).Raw(zeros).EndList().End().bytes,
         1, "in entry \"c:\\z\""},
        {"bad signature", Builder().Header(3, 1).Text("c:\\q").Int(kStamp).Raw("EC2!").End().bytes, 1,
         "Invalid archive type in entry \"c:\\q\""},
        {"cut short", Builder().Header(3, 1).Entry("c:\\q").Stored("abc").bytes, 1, "in entry \"c:\\q\""},
        {"TotalBytes off", Builder().Header(99, 1).File("c:\\q", "abc").End().bytes, 1,
         "TotalBytes is 99, the entries decode to 3 bytes"},
        {"FileCount off", Builder().Header(3, 2).File("c:\\q", "abc").End().bytes, 1,
         "FileCount is 2, the archive holds 1 files"},
        {"file list disagrees",
         Builder()
             .Header(34, 1)
             .Entry("FILE:LIST")
             .Stored(ListLine(kName, kStamp, 4))
             .EndList()
             .File(kName, "abc")
             .End()
             .bytes,
         1, "FILE:LIST: line 1 reads"},
    };
    // test decodes every entry and compares the header's counts and the file list with what it
    // found. The message names the entry or field that disagrees, and a failure exits 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDir dir;
        fixture::WriteFile(dir.Path("a.arc"), c.archive);
        Outcome r = Sealbox(dir.Path(), {"test", "a.arc"});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // Nothing written beside the archive.
        EXPECT_FALSE(std::filesystem::exists(dir / "notes.txt"));
    }
}

}  // namespace
