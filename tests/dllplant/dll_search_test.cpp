// The installer's DLL search defences, each on its own, against DLLs
// planted beside the program that asks for them: dllplant-probe, copied
// into a fresh folder with the marker DLL under system DLL names, loads them
// by bare name after one defence. The marker records every load beside
// itself ("<name>.loaded").
//
// Wine loads its own built-in DLL before a same-named file in the program's
// folder, unlike Windows; a DLL override "native,builtin" for the probe
// makes it prefer the folder's file for that name, as Windows does for any
// DLL that is not a known DLL. A name wine has no DLL of at all
// (cryptbase.dll) is found in the program's folder with no override, as on
// a Windows that lacks it.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/win32/handles.h"
#include "sealbox/helpers.h"

namespace {

using support::TempDir;

std::string BinDir() { return platform::ExtractFilePath(platform::ApplicationExeName()); }

std::string SystemDir() {
    char dir[MAX_PATH];
    const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    return std::string(dir, n < MAX_PATH ? n : 0);
}

std::string Lower(std::string s) {
    if (!s.empty()) CharLowerBuffA(&s[0], static_cast<DWORD>(s.size()));
    return s;
}

// Wine loads its built-in DLL before a same-named file in the program's
// folder unless told otherwise for that program; Windows needs no telling.
// The setting is kept for the probe's name only, so it can stay for the
// next run and touches no other program.
void PreferNativeUnderWine(const char* program, const std::vector<std::string>& dlls) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return;
    const std::string key = std::string("Software\\Wine\\AppDefaults\\") + program + "\\DllOverrides";
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    for (const std::string& dll : dlls) {
        const std::string name = dll.substr(0, dll.rfind('.'));
        static const char kOrder[] = "native,builtin";
        EXPECT_EQ(RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kOrder), sizeof kOrder),
                  ERROR_SUCCESS);
    }
    RegCloseKey(h);
}

struct Probe {
    int code = -1;
    std::vector<std::string> loaded;  // one module path (or "-") per name
};

// Copies the probe and the marker (under each of planted) into dir and runs
// the probe there in mode over names, with wine told to prefer the folder's
// file for each of nativeFirst.
Probe RunProbe(const TempDir& dir, const std::string& mode, const std::vector<std::string>& planted,
               const std::vector<std::string>& nativeFirst, const std::vector<std::string>& names) {
    Probe r;
    const std::string probe = dir / "dllplant-probe.exe";
    EXPECT_TRUE(CopyFileA((BinDir() + "dllplant-probe.exe").c_str(), probe.c_str(), FALSE));
    for (const std::string& name : planted)
        EXPECT_TRUE(CopyFileA((BinDir() + "dllplant-marker.dll").c_str(), (dir / name).c_str(), FALSE)) << name;

    PreferNativeUnderWine("dllplant-probe.exe", nativeFirst);

    std::string cmd = "\"" + probe + "\" " + mode;
    for (const std::string& name : names) cmd += " " + name;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const std::string outFile = dir / "probe.out";
    platform::KernelHandle out = platform::AdoptHandle(
        CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out.get();
    si.hStdError = out.get();
    PROCESS_INFORMATION pi{};
    // The probe's folder is its current directory too, as when a user
    // opens a download from its folder.
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, dir.Native().string().c_str(), &si,
                        &pi)) {
        ADD_FAILURE() << "cannot start " << cmd;
        return r;
    }
    platform::KernelHandle process(pi.hProcess), thread(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        ADD_FAILURE() << "the probe did not end: " << cmd;
        return r;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.code = static_cast<int>(code);
    out.reset();
    std::istringstream lines(support::ReadFile(outFile).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        r.loaded.push_back(line);
    }
    return r;
}

// True when the marker planted as name was loaded by some process.
bool MarkerLoaded(const TempDir& dir, const std::string& name) {
    return sbtest::fs::exists(dir.Native() / (name + ".loaded"));
}

bool InSystemDir(const std::string& path) { return Lower(path).rfind(Lower(SystemDir()) + "\\", 0) == 0; }

// Planted under every name: uxtheme.dll (loaded by user32 for the first
// window), msimg32.dll (loaded by uxtheme), oledlg.dll (on no preload
// list), cryptbase.dll (loaded by advapi32 on Windows; wine has none).
const std::vector<std::string> kPlanted = {"uxtheme.dll", "msimg32.dll", "oledlg.dll", "cryptbase.dll"};
const std::vector<std::string> kNativeFirst = {"uxtheme.dll", "msimg32.dll", "oledlg.dll"};

// Without a defence the planted files are what the program gets: wine can
// show the attack, so the cases below can fail.
TEST(DllPlanting, UnprotectedProgramLoadsPlantedDlls) {
    TempDir dir;
    const Probe p = RunProbe(dir, "none", kPlanted, kNativeFirst, {"uxtheme.dll", "cryptbase.dll"});
    ASSERT_EQ(p.code, 0);
    EXPECT_TRUE(MarkerLoaded(dir, "uxtheme.dll")) << "a name wine has built in, preferred native";
    EXPECT_TRUE(MarkerLoaded(dir, "cryptbase.dll")) << "a name wine has no DLL of";
}

// Each defence on its own, and the two as the installer applies them: no
// planted file is loaded, and what the system has still loads, from the
// system directory. Preloading alone cannot cover a name the system lacks
// (cryptbase.dll under wine), so that name is asked for only where the
// search is limited.
TEST(DllPlanting, DefencesKeepPlantedDllsOut) {
    struct Case {
        const char* mode;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"search", {"uxtheme.dll", "msimg32.dll", "oledlg.dll", "cryptbase.dll"}},
        {"preload", {"uxtheme.dll", "msimg32.dll"}},
        {"both", {"uxtheme.dll", "msimg32.dll", "oledlg.dll", "cryptbase.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const Probe p = RunProbe(dir, c.mode, kPlanted, kNativeFirst, c.names);
        ASSERT_EQ(p.code, 0);
        ASSERT_EQ(p.loaded.size(), c.names.size());
        for (const std::string& name : kPlanted) EXPECT_FALSE(MarkerLoaded(dir, name)) << name << " was loaded";
        for (size_t i = 0; i < c.names.size(); ++i) {
            const std::string& name = c.names[i];
            const bool systemHasIt = sbtest::fs::exists(SystemDir() + "\\" + name);
            if (systemHasIt)
                EXPECT_TRUE(InSystemDir(p.loaded[i])) << name << " came from " << p.loaded[i];
            else
                EXPECT_EQ(p.loaded[i], "-") << name;
        }
    }
}

}  // namespace
