// e2e-driver: runs a script of GUI steps against programs it starts (see
// README.md for the command language). Every step that waits has a
// timeout; the first failing step ends the run with its line, the command
// and what was found, the programs still running are ended, and the exit
// code is 1. Exit code 2: the script cannot be read or a command is not
// understood.
//
// Texts are UTF-8 throughout (the script, its arguments, what is printed
// and compared) and reach Windows through the "W" functions, so names and
// captions in any script work whatever the system's code page.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/wide.h"

namespace {

using platform::KernelHandle;
using platform::Utf8;
using platform::Wide;

// A step that did not hold; the message says what was expected and found.
struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A script that cannot be run as written.
struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Case-insensitive comparison done on UTF-16 by lstrcmpiW, so class names match in any case and in
// any script.
bool SameText(const std::string& a, const std::string& b) { return lstrcmpiW(Wide(a).c_str(), Wide(b).c_str()) == 0; }

// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content) {
    // Read sharing only: if another process has the file open for writing, the open fails, and a
    // waiting caller such as CmdFile just tries again later.
    KernelHandle h = platform::AdoptHandle(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    content.clear();
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(h.get(), buf, sizeof buf, &n, nullptr) && n > 0) content.append(buf, n);
    return true;
}

// No escaping of inner quotes; the result only goes into messages.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Splits a line at blanks; "..." groups, "" inside a group is one quote.
std::vector<std::string> Tokenize(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string tok;
        if (line[i] == '"') {
            ++i;
            for (;;) {
                // The error is a ScriptError, so the run ends with exit code 2.
                if (i >= line.size()) throw ScriptError("unterminated quote");
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        tok += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                tok += line[i++];
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') tok += line[i++];
        }
        out.push_back(tok);
    }
    return out;
}

// "/work/x" -> "Z:\work\x"; anything else unchanged.
std::string WindowsPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string p = "Z:" + path;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// Used both for the started process's command line and for echoing each step. An argument is
// quoted when it is empty or holds a blank, a tab or a quote, and every inner quote gets a
// backslash in front: say "hi" becomes "say \"hi\"".
std::string CommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) {
        if (!line.empty()) line += ' ';
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            line += a;
            continue;
        }
        line += '"';
        for (char c : a) {
            if (c == '"') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

// The buffer is zeroed, so a failed GetClassNameW gives "".
std::string ClassOf(HWND w) {
    wchar_t buf[256] = {0};
    GetClassNameW(w, buf, sizeof buf / sizeof buf[0]);
    return Utf8(buf);
}

// The text of a window of any process (WM_GETTEXT is carried across), in
// UTF-8.
std::string TextOf(HWND w) {
    DWORD_PTR len = 0;
    // The timeout keeps a hung window from stalling the step for more than 5 s; if the length
    // query fails, the result is "".
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) return {};
    std::vector<wchar_t> buf(len + 2, 0);
    DWORD_PTR got = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 5000,
                        &got);
    // The text is cut to the length first reported, so text that grew between the two messages is
    // cut to that length.
    return Utf8(std::wstring_view(buf.data(), std::min<size_t>(got, len)));
}

// The callback for both EnumWindows and EnumChildWindows. Returning FALSE stops the enumeration,
// and no exception may leave a system callback.
BOOL CALLBACK CollectWindow(HWND w, LPARAM list) {
    try {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
        return TRUE;
    } catch (...) {
        return FALSE;  // out of memory: the list stays short
    }
}

// Every descendant of w, parents before their children.
std::vector<HWND> Descendants(HWND w) {
    std::vector<HWND> out;
    // EnumChildWindows visits children at every depth, not only direct ones.
    EnumChildWindows(w, CollectWindow, reinterpret_cast<LPARAM>(&out));
    return out;
}

// The ids of the processes that process parent started and that still run.
std::set<DWORD> ProcessesStartedBy(DWORD parent) {
    std::set<DWORD> out;
    KernelHandle snapshot = platform::AdoptHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent) out.insert(entry.th32ProcessID);
    return out;
}

// Hidden windows are included; each caller filters them.
std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> out;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&out));
    return out;
}

// Base 0, so "0x1F" gives 31 and "010" gives 8 (octal). An empty string or trailing characters
// raise a ScriptError.
int ToInt(const std::string& s) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end) throw ScriptError("not a number: " + s);
    return static_cast<int>(v);
}

// Two owners because a DC from GetDC must be released, while a DC from CreateCompatibleDC must be
// deleted.
struct DcRelease {
    HDC dc;
    ~DcRelease() { ReleaseDC(nullptr, dc); }
};
struct DcDelete {
    HDC dc;
    ~DcDelete() { DeleteDC(dc); }
};

// Holds everything that carries from one script line to the next: variables, programs, named
// windows, locks and the timeout.
class Driver {
public:
    explicit Driver(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
    // Ends any launched program that is still running, so none outlives the driver.
    ~Driver() { EndPrograms(); }

    using Args = std::vector<std::string>;
    // Runs one step: args[0] is the command.
    void Run(const Args& args);
    // Replaces each ${NAME} by the variable, or else the environment's.
    std::string Expand(const std::string& token) const;
    // Ends every program still running; returns how many there were.
    int EndPrograms();

private:
    // exe is the path after WindowsPath. held keeps the program's own file open without sharing
    // (launch --hold) until release or exit. pid is compared with window owners.
    struct Program {
        std::string exe;
        KernelHandle process;
        KernelHandle held;
        DWORD pid = 0;
    };

    // Waits until check() holds or the step's time is up.
    template <class F>
    bool WaitFor(F check) {
        const DWORD start = GetTickCount();
        for (;;) {
            if (check()) return true;
            // Unsigned subtraction, so a GetTickCount wrap-around still gives the right elapsed
            // time.
            if (GetTickCount() - start > static_cast<DWORD>(timeout_ * 1000)) return false;
            Sleep(40);
        }
    }

    Program& Current();
    HWND WindowNamed(const std::string& name);
    HWND FindControl(HWND w, const std::string& selector);
    HWND Control(HWND w, const std::string& selector);
    void Launch(std::vector<std::string> args);
    void RunHelper(const std::vector<std::string>& args);
    void Screenshot(const std::string& file);

    // The script's commands, one a function; args[0] is the command's name.
    void CmdSet(const Args& a);
    void CmdTimeout(const Args& a);
    void CmdEcho(const Args& a);
    void CmdSleep(const Args& a);
    void CmdMakeFolder(const Args& a);
    void CmdRun(const Args& a);
    void CmdLaunch(const Args& a);
    void CmdUse(const Args& a);
    void CmdRelease(const Args& a);
    void CmdWindow(const Args& a);
    void CmdNoWindow(const Args& a);
    void CmdText(const Args& a);
    void CmdPrint(const Args& a);
    void CmdTextStats(const Args& a);
    void CmdWindowSize(const Args& a);
    void CmdRect(const Args& a);
    void CmdResize(const Args& a);
    void CmdClick(const Args& a);
    void CmdSetText(const Args& a);
    void CmdType(const Args& a);
    void CmdClose(const Args& a);
    void CmdGone(const Args& a);
    void CmdExit(const Args& a);
    void CmdFile(const Args& a);
    void CmdNoFile(const Args& a);
    void CmdMatch(const Args& a);
    void CmdLock(const Args& a);
    void CmdUnlock(const Args& a);
    void CmdKill(const Args& a);
    void CmdScreenshot(const Args& a);

    // arguments does not count the command's own name; -1 means the command checks its arguments
    // itself.
    struct Command {
        const char* name;
        int arguments;
        void (Driver::*run)(const Args& args);
    };
    static const Command kCommands[];

    // Filled from -D definitions and from set; Expand looks here before the environment.
    std::map<std::string, std::string> vars_;
    // Files held open as another program would hold them (lock), by path.
    std::map<std::string, KernelHandle> locks_;
    // In seconds. Each waiting step gets the whole timeout to itself.
    double timeout_ = 30;
    // Keyed by programN or the --as name; current_ names the one that use, exit, kill, release and
    // window act on.
    std::map<std::string, Program> programs_;
    std::string current_;
    // Script names for windows found by window. A handle stays here after its window closes, and a
    // new window of the same name replaces it.
    std::map<std::string, HWND> windows_;
    // Bumped by every launch, even one with --as. For example: launch a, launch --as x b, launch c
    // gives the names program1, x and program3.
    int launched_ = 0;
};

// Using a program before any launch is a script error (exit 2), not a failed step.
Driver::Program& Driver::Current() {
    auto it = programs_.find(current_);
    if (it == programs_.end()) throw ScriptError("no program launched yet");
    return it->second;
}

HWND Driver::WindowNamed(const std::string& name) {
    auto it = windows_.find(name);
    if (it == windows_.end()) throw ScriptError("no window named " + name);
    return it->second;
}

// Selectors: "." is w itself; "#ID" is a control id; "@X,Y" is the deepest visible child at a
// point in w's client coordinates; "CLASS:TEXT" is the first control of that class with exactly
// that text; "CLASS[N]" is the Nth of that class, counting from 1; a bare "CLASS" is the first.
// Returns nullptr when nothing matches, so Control can keep waiting.
HWND Driver::FindControl(HWND w, const std::string& sel) {
    if (sel == ".") return w;
    if (sel[0] == '#') {
        const int id = ToInt(sel.substr(1));
        for (HWND c : Descendants(w))
            if ((GetDlgCtrlID(c) & 0xFFFF) == (id & 0xFFFF)) return c;
        return nullptr;
    }
    if (sel[0] == '@') {
        const size_t comma = sel.find(',');
        if (comma == std::string::npos) throw ScriptError("expected @X,Y: " + sel);
        POINT pt{ToInt(sel.substr(1, comma - 1)), ToInt(sel.substr(comma + 1))};
        HWND cur = w;
        for (;;) {
            // ChildWindowFromPointEx returns only a direct child, so the loop goes down one level
            // at a time until no deeper child lies at the point.
            HWND child = ChildWindowFromPointEx(cur, pt, CWP_SKIPINVISIBLE);
            // A point that hits no child of w gives nullptr, so "@" never selects the window
            // itself.
            if (!child || child == cur) return cur == w ? nullptr : cur;
            // Converts the point into the child's client coordinates for the next level.
            MapWindowPoints(cur, child, &pt, 1);
            cur = child;
        }
    }
    std::string cls = sel, text;
    bool byText = false;
    int nth = 1;
    // The colon is tested first, so "Button:OK[2]" looks for class Button with the text "OK[2]".
    if (const size_t colon = sel.find(':'); colon != std::string::npos) {
        cls = sel.substr(0, colon);
        text = sel.substr(colon + 1);
        byText = true;
    } else if (const size_t bracket = sel.find('['); bracket != std::string::npos && sel.back() == ']') {
        cls = sel.substr(0, bracket);
        // "Edit[2]" gives the second Edit in Descendants order; 0 or a negative number never
        // matches.
        nth = ToInt(sel.substr(bracket + 1, sel.size() - bracket - 2));
    }
    for (HWND c : Descendants(w)) {
        if (!SameText(ClassOf(c), cls)) continue;
        // The text must match exactly, with case, while the class is compared case-insensitively.
        if (byText && TextOf(c) != text) continue;
        if (--nth == 0) return c;
    }
    return nullptr;
}

HWND Driver::Control(HWND w, const std::string& sel) {
    HWND found = nullptr;
    // Keeps searching until the control shows up; if the window is destroyed meanwhile, the
    // failure says so rather than naming the control.
    if (!WaitFor([&] { return IsWindow(w) && (found = FindControl(w, sel)) != nullptr; }))
        throw StepFailure(IsWindow(w) ? "no control " + sel + " in the window" : "the window is gone");
    return found;
}

void Driver::Launch(std::vector<std::string> args) {
    std::string name = "program" + std::to_string(++launched_);
    bool hold = false;
    // Options must come before the program: scanning stops at the first argument that does not
    // start with "--". An --as with no name after it is reported as an unknown option.
    while (!args.empty() && args[0].rfind("--", 0) == 0) {
        if (args[0] == "--hold") {
            hold = true;
            args.erase(args.begin());
        } else if (args[0] == "--as" && args.size() > 1) {
            name = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            throw ScriptError("unknown option " + args[0]);
        }
    }
    if (args.empty()) throw ScriptError("launch: no program");
    // Only the program's own path is converted; its arguments are passed as given.
    args[0] = WindowsPath(args[0]);
    std::wstring cmd = Wide(CommandLine(args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The program is named explicitly, so no search path is used. With --hold it starts suspended,
    // so its file is opened here before the program runs any code.
    if (!CreateProcessW(Wide(args[0]).c_str(), cmd.data(), nullptr, nullptr, FALSE, hold ? CREATE_SUSPENDED : 0,
                        nullptr, nullptr, &si, &pi))
        throw StepFailure("cannot start " + args[0] + " (error " + std::to_string(GetLastError()) + ")");
    Program p;
    p.exe = args[0];
    p.process = KernelHandle(pi.hProcess);
    // The thread handle is closed when this scope ends; only the process handle is kept.
    KernelHandle thread(pi.hThread);
    p.pid = pi.dwProcessId;
    // The order matters: create suspended, open the file without sharing, then resume.
    if (hold) {
        // No read sharing: the program's own attempt to read its file fails.
        p.held = platform::AdoptHandle(
            CreateFileW(Wide(args[0]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr));
        if (!p.held) {
            // The suspended process is ended so it does not linger once the hold fails.
            TerminateProcess(pi.hProcess, 99);
            throw StepFailure("cannot hold " + args[0] + " (error " + std::to_string(GetLastError()) + ")");
        }
        ResumeThread(pi.hThread);
    }
    // Reusing a name replaces the earlier entry and closes its handles; that program is then no
    // longer tracked, and EndPrograms will not end it.
    programs_[name] = std::move(p);
    current_ = name;
}

// Runs a program to completion: it is not added to programs_, it is ended with code 99 if it takes
// longer than the timeout, and any nonzero exit code fails the step.
void Driver::RunHelper(const std::vector<std::string>& argsIn) {
    std::vector<std::string> args = argsIn;
    args[0] = WindowsPath(args[0]);
    std::wstring cmd = Wide(CommandLine(args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(Wide(args[0]).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        throw StepFailure("cannot start " + args[0] + " (error " + std::to_string(GetLastError()) + ")");
    KernelHandle process(pi.hProcess), thread(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeout_ * 1000)) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        throw StepFailure(args[0] + " did not finish in time");
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    if (code != 0) throw StepFailure(args[0] + " failed with exit code " + std::to_string(code));
}

void Driver::Screenshot(const std::string& file) {
    // Only the primary screen's size is captured.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    DcRelease screen{GetDC(nullptr)};
    DcDelete mem{CreateCompatibleDC(screen.dc)};
    platform::GdiHandle<HBITMAP> bmp(CreateCompatibleBitmap(screen.dc, w, h));
    // The check runs after all three are built; the destructors free whichever ones succeeded.
    if (!screen.dc || !mem.dc || !bmp) throw StepFailure("cannot capture the screen");
    HGDIOBJ old = SelectObject(mem.dc, bmp.get());
    BitBlt(mem.dc, 0, 0, w, h, screen.dc, 0, 0, SRCCOPY);
    // The bitmap is selected out again because GetDIBits requires a bitmap that is not selected
    // into a DC.
    SelectObject(mem.dc, old);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = w;
    // A positive height gives a bottom-up bitmap, the usual layout of a BMP file.
    bi.biHeight = h;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    // Each row is padded to 4 bytes: 1366 pixels wide gives 4098 bytes of pixels and a stride of
    // 4100.
    const DWORD stride = ((w * 3 + 3) / 4) * 4;
    std::vector<char> pixels(static_cast<size_t>(stride) * h);
    GetDIBits(mem.dc, bmp.get(), 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    BITMAPFILEHEADER bf{};
    bf.bfType = 0x4D42;
    // 14 + 40 = 54: the pixels come right after the two headers.
    bf.bfOffBits = sizeof bf + sizeof bi;
    bf.bfSize = bf.bfOffBits + static_cast<DWORD>(pixels.size());
    KernelHandle out = platform::AdoptHandle(CreateFileW(Wide(WindowsPath(file)).c_str(), GENERIC_WRITE, 0, nullptr,
                                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD n = 0;
    const bool written = out && WriteFile(out.get(), &bf, sizeof bf, &n, nullptr) &&
                         WriteFile(out.get(), &bi, sizeof bi, &n, nullptr) &&
                         WriteFile(out.get(), pixels.data(), static_cast<DWORD>(pixels.size()), &n, nullptr);
    if (!written) throw StepFailure("cannot write " + file);
}

// With OUT=/work, "${OUT}/a.txt" gives "/work/a.txt". A value is inserted as it stands and is not
// expanded again, and a '$' without '{' is copied unchanged.
std::string Driver::Expand(const std::string& tok) const {
    std::string out;
    size_t i = 0;
    while (i < tok.size()) {
        if (tok.compare(i, 2, "${") != 0) {
            out += tok[i++];
            continue;
        }
        const size_t end = tok.find('}', i);
        if (end == std::string::npos) throw ScriptError("unterminated ${ in " + tok);
        const std::string name = tok.substr(i + 2, end - i - 2);
        auto it = vars_.find(name);
        if (it != vars_.end()) {
            out += it->second;
        } else {
            wchar_t buf[4096];
            const DWORD n = GetEnvironmentVariableW(Wide(name).c_str(), buf, sizeof buf / sizeof buf[0]);
            // An empty environment value, or one that does not fit in 4096 UTF-16 units (when
            // GetEnvironmentVariableW returns the size it needs), is reported as undefined.
            if (n == 0 || n >= sizeof buf / sizeof buf[0]) throw ScriptError("undefined variable " + name);
            out += Utf8(std::wstring_view(buf, n));
        }
        i = end + 1;
    }
    return out;
}

// Ends only programs that are still running, with exit code 99, and waits up to 5 s for each. main
// uses the count to fail a script that leaves programs behind.
int Driver::EndPrograms() {
    int running = 0;
    for (auto& [name, p] : programs_) {
        if (p.process && WaitForSingleObject(p.process.get(), 0) == WAIT_TIMEOUT) {
            ++running;
            TerminateProcess(p.process.get(), 99);
            WaitForSingleObject(p.process.get(), 5000);
        }
    }
    return running;
}

void Driver::CmdSet(const Args& a) {
    // Overrides a -D definition of the same name. Since main expands each line just before running
    // it, only later lines see the new value.
    vars_[a[1]] = a[2];
}

void Driver::CmdTimeout(const Args& a) {
    // atof: "0.5" means half a second; text that is not a number gives 0.
    timeout_ = std::atof(a[1].c_str());
}

void Driver::CmdEcho(const Args& a) {
    std::string line;
    // Arguments are joined with single spaces, and their quoting is lost.
    for (size_t i = 1; i < a.size(); ++i) line += (i > 1 ? " " : "") + a[i];
    std::printf("%s\n", line.c_str());
}

void Driver::CmdSleep(const Args& a) {
    Sleep(static_cast<DWORD>(ToInt(a[1])));
}

void Driver::CmdMakeFolder(const Args& a) {
    const std::string dir = WindowsPath(a[1]);
    // Starts at index 3 to step over "Z:\", then creates each level in turn: "Z:\work\a" creates
    // Z:\work and then Z:\work\a. A level that already exists makes its call fail, which is
    // ignored; only the final check decides.
    for (size_t i = 3; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '\\') CreateDirectoryW(Wide(dir.substr(0, i)).c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(Wide(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw StepFailure("cannot create " + dir);
}

void Driver::CmdRun(const Args& a) {
    if (a.size() < 2) throw ScriptError("run: no program");
    RunHelper(std::vector<std::string>(a.begin() + 1, a.end()));
}

void Driver::CmdLaunch(const Args& a) {
    // Unlike run, the program keeps running and becomes the current program.
    Launch(std::vector<std::string>(a.begin() + 1, a.end()));
}

void Driver::CmdUse(const Args& a) {
    if (!programs_.count(a[1])) throw ScriptError("no program named " + a[1]);
    current_ = a[1];
}

void Driver::CmdRelease(const Args&) {
    // Closes the hold's handle, so the held program can read its own file again.
    Current().held.reset();
}

void Driver::CmdWindow(const Args& a) {
    // Whose windows count: the current program's, those of the programs
    // it started (--spawned), or anybody's (--any).
    enum class Whose { Current, Spawned, Any } whose = Whose::Current;
    // window NAME CLASS CAPTION: "*" matches any class or caption; otherwise the caption must
    // match exactly.
    if (a.size() == 5 && a[4] == "--any")
        whose = Whose::Any;
    else if (a.size() == 5 && a[4] == "--spawned")
        whose = Whose::Spawned;
    else if (a.size() != 4)
        throw ScriptError("window W CLASS CAPTION [--any|--spawned]");
    const DWORD pid = whose == Whose::Any ? 0 : Current().pid;
    // Only for the current program, whose exit ends the wait early. With --spawned, the starter
    // may exit while its child still opens the window, so there is no early stop.
    HANDLE process = whose == Whose::Current ? Current().process.get() : nullptr;
    auto counts = [&](DWORD owner) {
        switch (whose) {
            case Whose::Any: return true;
            case Whose::Current: return owner == pid;
            // A new process snapshot for every window on every poll; only direct children count.
            case Whose::Spawned: return ProcessesStartedBy(pid).count(owner) != 0;
        }
        return false;
    };
    HWND found = nullptr;
    auto match = [&] {
        for (HWND w : TopLevelWindows()) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (!IsWindowVisible(w) || !counts(owner)) continue;
            if (a[2] != "*" && !SameText(ClassOf(w), a[2])) continue;
            if (a[3] != "*" && TextOf(w) != a[3]) continue;
            found = w;
            return true;
        }
        return false;
    };
    // match() runs before the exit check, so a window that appears just as the program exits is
    // still found. An early stop with nothing found is a failure.
    if (!WaitFor([&] { return match() || (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0); }) ||
        !found) {
        // Lists the visible windows of the same owners, to show what was there instead.
        std::string seen;
        for (HWND w : TopLevelWindows()) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (counts(owner) && IsWindowVisible(w)) seen += "\n  " + ClassOf(w) + " " + Quoted(TextOf(w));
        }
        DWORD code = 0;
        // When the program has already ended, its exit code is reported in place of the window
        // list.
        if (process && GetExitCodeProcess(process, &code) && code != STILL_ACTIVE)
            throw StepFailure("the program ended with exit code " + std::to_string(code) + " before showing " +
                              a[2] + " " + Quoted(a[3]));
        throw StepFailure("no window " + a[2] + " " + Quoted(a[3]) + "; visible windows:" +
                          (seen.empty() ? " none" : seen));
    }
    windows_[a[1]] = found;
}

void Driver::CmdNoWindow(const Args& a) {
    // Checked once, with no waiting, on the current program's windows, hidden ones included.
    const DWORD pid = Current().pid;
    for (HWND w : TopLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && (a[1] == "*" || SameText(ClassOf(w), a[1])) && (a[2] == "*" || TextOf(w) == a[2]))
            throw StepFailure("the program has a window " + ClassOf(w) + " " + Quoted(TextOf(w)) +
                              (IsWindowVisible(w) ? " (shown)" : " (hidden)"));
    }
}

void Driver::CmdText(const Args& a) {
    const std::string& cmd = a[0];
    HWND c = Control(WindowNamed(a[1]), a[2]);
    std::string text;
    // expect needs the whole text; contains needs only a part of it. Both wait, and the failure
    // shows the last text read.
    const bool whole = cmd == "expect";
    if (!WaitFor([&] {
            text = TextOf(c);
            return whole ? text == a[3] : text.find(a[3]) != std::string::npos;
        }))
        throw StepFailure("expected " + std::string(whole ? "" : "a text containing ") + Quoted(a[3]) +
                          ", found " + Quoted(text));
}

void Driver::CmdPrint(const Args& a) {
    // Waits for the control to exist, but not for any text.
    std::printf("%s\n", TextOf(Control(WindowNamed(a[1]), a[2])).c_str());
}

void Driver::CmdTextStats(const Args& a) {
    std::string text = TextOf(Control(WindowNamed(a[1]), a[2]));
    // Lines are split at '\n', and one trailing '\r' is dropped from each. "a\r\n\r\nbcd" gives 3
    // lines, 1 blank, longest 3, and "x\n" gives 2 lines, 1 blank. Lengths count UTF-8 bytes.
    int lines = 0, blank = 0, longest = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++lines;
        if (line.empty()) ++blank;
        longest = std::max(longest, static_cast<int>(line.size()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (lines != ToInt(a[3]) || blank != ToInt(a[4]) || longest != ToInt(a[5]))
        throw StepFailure("expected " + a[3] + " lines, " + a[4] + " blank, longest " + a[5] + "; found " +
                          std::to_string(lines) + ", " + std::to_string(blank) + ", " + std::to_string(longest));
}

void Driver::CmdWindowSize(const Args& a) {
    const std::string& cmd = a[0];
    HWND w = WindowNamed(a[1]);
    RECT r{};
    if (!WaitFor([&] {
            // client compares the client area; size compares the whole window, frame included.
            if (cmd == "client") GetClientRect(w, &r);
            else GetWindowRect(w, &r);
            return r.right - r.left == ToInt(a[2]) && r.bottom - r.top == ToInt(a[3]);
        }))
        throw StepFailure("expected " + cmd + " size " + a[2] + " x " + a[3] + ", found " +
                          std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top));
}

void Driver::CmdRect(const Args& a) {
    HWND c = Control(WindowNamed(a[1]), a[2]);
    RECT r{};
    if (!WaitFor([&] {
            GetWindowRect(c, &r);
            // Two points, so the whole rectangle is mapped into the parent's client coordinates.
            MapWindowPoints(nullptr, GetParent(c), reinterpret_cast<POINT*>(&r), 2);
            return r.left == ToInt(a[3]) && r.top == ToInt(a[4]) && r.right - r.left == ToInt(a[5]) &&
                   r.bottom - r.top == ToInt(a[6]);
        }))
        throw StepFailure("expected " + a[3] + "," + a[4] + " " + a[5] + " x " + a[6] + ", found " +
                          std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                          std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top));
}

void Driver::CmdResize(const Args& a) {
    HWND w = WindowNamed(a[1]);
    RECT wr, cr;
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    // The arguments are the client size wanted, and the frame's share is added: a window 816 wide
    // with a client 800 wide, resized to 640, becomes 656 wide. It does not wait; a following
    // client step can check the result.
    SetWindowPos(w, nullptr, 0, 0, ToInt(a[2]) + (wr.right - wr.left) - cr.right,
                 ToInt(a[3]) + (wr.bottom - wr.top) - cr.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Driver::CmdClick(const Args& a) {
    HWND c = Control(WindowNamed(a[1]), a[2]);
    // Only the class "Button" gets BM_CLICK; any other control gets a posted press and release at
    // the centre of its client area.
    if (SameText(ClassOf(c), "Button")) {
        // Posted: the click may open a modal box, which would block a send.
        PostMessageW(c, BM_CLICK, 0, 0);
    } else {
        RECT r;
        GetClientRect(c, &r);
        const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
        PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(c, WM_LBUTTONUP, 0, at);
    }
}

void Driver::CmdSetText(const Args& a) {
    HWND c = Control(WindowNamed(a[1]), a[2]);
    DWORD_PTR r = 0;
    const std::wstring text = Wide(a[3]);
    // Sent rather than posted: the text's pointer points into this process, and the system carries
    // WM_SETTEXT to another process only when it is sent.
    SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &r);
}

void Driver::CmdType(const Args& a) {
    HWND c = Control(WindowNamed(a[1]), a[2]);
    // One UTF-16 unit per message, as the keyboard delivers a character
    // outside the basic plane: its two surrogates one after the other.
    for (wchar_t ch : Wide(a[3])) PostMessageW(c, WM_CHAR, ch, 1);
}

void Driver::CmdClose(const Args& a) {
    // Posted, as if the close box were used; gone can then wait for the window to disappear.
    PostMessageW(WindowNamed(a[1]), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void Driver::CmdGone(const Args& a) {
    HWND w = WindowNamed(a[1]);
    if (!WaitFor([&] { return !IsWindow(w); })) throw StepFailure("the window is still there");
}

void Driver::CmdExit(const Args& a) {
    Program& p = Current();
    // Waits up to the timeout before comparing the exit code, for example exit 3.
    if (WaitForSingleObject(p.process.get(), static_cast<DWORD>(timeout_ * 1000)) != WAIT_OBJECT_0)
        throw StepFailure(p.exe + " is still running");
    DWORD code = 0;
    GetExitCodeProcess(p.process.get(), &code);
    // Once the program has ended, the hold on its file is released.
    p.held.reset();
    if (static_cast<int>(code) != ToInt(a[1]))
        throw StepFailure(p.exe + " ended with exit code " + std::to_string(code) + ", expected " + a[1]);
}

void Driver::CmdFile(const Args& a) {
    if (a.size() != 2 && a.size() != 3) throw ScriptError("file PATH [TEXT]");
    const std::string path = WindowsPath(a[1]);
    std::string content;
    bool exists = false;
    // Waits until the file exists and, when a text is given, until its bytes equal that text
    // exactly.
    if (!WaitFor([&] {
            exists = ReadWholeFile(path, content);
            return exists && (a.size() == 2 || content == a[2]);
        }))
        throw StepFailure(exists ? path + " holds " + Quoted(content) + ", expected " + Quoted(a[2])
                                 : "no file " + path);
}

void Driver::CmdNoFile(const Args& a) {
    const std::string path = WindowsPath(a[1]);
    // Checked once, with no waiting; a folder at the path counts as existing.
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) throw StepFailure(path + " exists");
}

void Driver::CmdMatch(const Args& a) {
    const std::string pattern = WindowsPath(a[1]);
    if (!WaitFor([&] {
            WIN32_FIND_DATAW data;
            // Wildcards as FindFirstFileW reads them; folders match too.
            HANDLE h = FindFirstFileW(Wide(pattern).c_str(), &data);
            if (h == INVALID_HANDLE_VALUE) return false;
            FindClose(h);
            return true;
        }))
        throw StepFailure("no file matches " + pattern);
}

// Opens the file as a running program holds its own image or a document
// it keeps open: others may read it, nobody may write, rename or delete it.
void Driver::CmdLock(const Args& a) {
    const std::string path = WindowsPath(a[1]);
    KernelHandle h = platform::AdoptHandle(
        CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                    nullptr));
    if (!h) throw StepFailure("cannot lock " + path + " (error " + std::to_string(GetLastError()) + ")");
    // Locks are keyed by the converted path; locking the same path again replaces the earlier
    // handle and closes it.
    locks_[path] = std::move(h);
}

void Driver::CmdUnlock(const Args& a) {
    // The path is converted the same way, so /work/x and Z:\work\x name the same lock.
    if (!locks_.erase(WindowsPath(a[1]))) throw ScriptError("unlock: " + a[1] + " is not locked");
}

// Ends the current program at once, as the task manager or a power cut
// would: it runs no code of its own on the way out.
void Driver::CmdKill(const Args&) {
    Program& p = Current();
    TerminateProcess(p.process.get(), 1);
    // The held handle, if any, is kept; release or exit drops it.
    WaitForSingleObject(p.process.get(), static_cast<DWORD>(timeout_ * 1000));
}

void Driver::CmdScreenshot(const Args& a) {
    Screenshot(a[1]);
}

// Every command: its name, how many arguments it takes (-1: it checks them
// itself) and what runs it.
const Driver::Command Driver::kCommands[] = {
    {"set", 2, &Driver::CmdSet},
    {"timeout", 1, &Driver::CmdTimeout},
    {"echo", -1, &Driver::CmdEcho},
    {"sleep", 1, &Driver::CmdSleep},
    {"mkdir", 1, &Driver::CmdMakeFolder},
    {"run", -1, &Driver::CmdRun},
    {"launch", -1, &Driver::CmdLaunch},
    {"use", 1, &Driver::CmdUse},
    {"release", 0, &Driver::CmdRelease},
    {"window", -1, &Driver::CmdWindow},
    {"nowindow", 2, &Driver::CmdNoWindow},
    {"expect", 3, &Driver::CmdText},
    {"contains", 3, &Driver::CmdText},
    {"print", 2, &Driver::CmdPrint},
    {"textstats", 5, &Driver::CmdTextStats},
    {"client", 3, &Driver::CmdWindowSize},
    {"size", 3, &Driver::CmdWindowSize},
    {"rect", 6, &Driver::CmdRect},
    {"resize", 3, &Driver::CmdResize},
    {"click", 2, &Driver::CmdClick},
    {"settext", 3, &Driver::CmdSetText},
    {"type", 3, &Driver::CmdType},
    {"close", 1, &Driver::CmdClose},
    {"gone", 1, &Driver::CmdGone},
    {"exit", 1, &Driver::CmdExit},
    {"file", -1, &Driver::CmdFile},
    {"nofile", 1, &Driver::CmdNoFile},
    {"match", 1, &Driver::CmdMatch},
    {"lock", 1, &Driver::CmdLock},
    {"unlock", 1, &Driver::CmdUnlock},
    {"kill", 0, &Driver::CmdKill},
    {"screenshot", 1, &Driver::CmdScreenshot},
};

void Driver::Run(const Args& a) {
    for (const Command& c : kCommands) {
        if (a[0] != c.name) continue;
        // A fixed count is checked first: "sleep 1 2" fails with "sleep takes 1 argument(s)".
        if (c.arguments >= 0 && a.size() != static_cast<size_t>(c.arguments) + 1)
            throw ScriptError(a[0] + " takes " + std::to_string(c.arguments) + " argument(s)");
        return (this->*c.run)(a);
    }
    throw ScriptError("unknown command " + a[0]);
}

}  // namespace

// The arguments as UTF-8, from the UTF-16 command line: the C runtime's
// own argv holds only what the ANSI code page can spell.
std::vector<std::string> Arguments() {
    // Returns an empty list when CommandLineToArgvW fails, which main reports as a usage error.
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return args;
}

int main() {
    const std::vector<std::string> argv = Arguments();
    if (argv.size() < 2) {
        std::fprintf(stderr, "usage: e2e-driver SCRIPT [-DNAME=VALUE...]\n");
        return 2;
    }
    std::map<std::string, std::string> vars;
    // Definitions follow the script path. "-DA=B=C" defines A as "B=C", split at the first '='.
    for (size_t i = 2; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        const size_t eq = arg.find('=');
        if (arg.rfind("-D", 0) != 0 || eq == std::string::npos) {
            std::fprintf(stderr, "e2e-driver: not a definition: %s\n", arg.c_str());
            return 2;
        }
        vars[arg.substr(2, eq - 2)] = arg.substr(eq + 1);
    }
    // Only opening the file uses the converted path; messages name the script as it was given.
    const std::string scriptPath = WindowsPath(argv[1]);
    std::string script;
    if (!ReadWholeFile(scriptPath, script)) {
        std::fprintf(stderr, "e2e-driver: cannot read %s\n", scriptPath.c_str());
        return 2;
    }
    std::istringstream in(script);
    Driver driver(vars);
    std::string line;
    int number = 0;
    // std::getline splits at '\n'; a '\r' left at the end of a line is dropped by Tokenize.
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> args;
        try {
            args = Tokenize(line);
            // Only the first token is looked at, after tokenizing, so a quoted "#x" also makes the
            // line a comment.
            if (args.empty() || args[0][0] == '#') continue;
            // Expansion comes after tokenizing, so a value that holds blanks stays one argument.
            for (auto& a : args) a = driver.Expand(a);
            std::printf("%s:%d: %s\n", argv[1].c_str(), number, CommandLine(args).c_str());
            // Flushed before the step runs, so the log shows a step that then hangs.
            std::fflush(stdout);
            driver.Run(args);
        } catch (const StepFailure& e) {
            std::fprintf(stderr, "%s:%d: FAILED: %s\n  %s\n", argv[1].c_str(), number, line.c_str(), e.what());
            driver.EndPrograms();
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s:%d: %s: %s\n", argv[1].c_str(), number, line.c_str(), e.what());
            driver.EndPrograms();
            return 2;
        }
    }
    // Programs still running at the end make the run fail, even when every step passed.
    if (int running = driver.EndPrograms()) {
        std::fprintf(stderr, "%s: %d program(s) still running at the end of the script (ended now)\n",
                     argv[1].c_str(), running);
        return 1;
    }
    return 0;
}
