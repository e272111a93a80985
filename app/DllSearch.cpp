#include "app/DllSearch.h"

#include <windows.h>

namespace sfxmain {

// Loaded by name at run time by user32 and uxtheme (the first window),
// the shell (shortcut saving, ShellExecute's compatibility check, the
// folder and property lookups), COM object creation and the security calls
// behind file and registry access. Known DLLs among them come from the
// system directory anyway; the others would be searched for.
const wchar_t* const SystemDllsToPreload[] = {
    L"apphelp.dll", L"clbcatq.dll", L"cryptbase.dll", L"cscapi.dll", L"dwmapi.dll",  L"imm32.dll",
    L"linkinfo.dll", L"msimg32.dll", L"ntmarta.dll",  L"ntshrui.dll", L"oleacc.dll", L"profapi.dll",
    L"propsys.dll", L"secur32.dll", L"srvcli.dll",    L"sspicli.dll", L"userenv.dll", L"uxtheme.dll",
    L"version.dll", nullptr,
};

namespace {

// A function of kernel32 as type Fn, or null where this system lacks it.
// Kernel32 is mapped into every process before its entry runs, so asking
// for it loads nothing.
template <class Fn>
Fn Kernel32Function(const char* name) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel32 ? GetProcAddress(kernel32, name) : nullptr;
    // Through the generic function type, which converts to any other.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

bool SearchSystemDirectoryOnly() {
    const auto setDefault = Kernel32Function<BOOL(WINAPI*)(DWORD)>("SetDefaultDllDirectories");
    return setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

int PreloadSystemDlls() {
    wchar_t dir[MAX_PATH];
    const UINT length = GetSystemDirectoryW(dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    int loaded = 0;
    for (const wchar_t* const* name = SystemDllsToPreload; *name; ++name) {
        wchar_t path[MAX_PATH];
        if (length + 1 + lstrlenW(*name) >= MAX_PATH) continue;
        lstrcpyW(path, dir);
        lstrcatW(path, L"\\");
        lstrcatW(path, *name);
        // Never freed: the module has to stay loaded for a later request by
        // bare name to find it, and the process ends with the installer.
        if (LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) ++loaded;
    }
    return loaded;
}

void RestrictDllSearch() {
    // Windows XP SP1 and later; an empty string drops the current directory.
    if (const auto setDllDirectory = Kernel32Function<BOOL(WINAPI*)(LPCWSTR)>("SetDllDirectoryW"))
        setDllDirectory(L"");
    SearchSystemDirectoryOnly();
    PreloadSystemDlls();
}

}  // namespace sfxmain
