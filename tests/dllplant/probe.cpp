// dllplant-probe: loads DLLs by bare name the way system libraries do, after
// one of the installer's defences, and prints where each came from.
//
//   dllplant-probe MODE NAME...
//
// MODE: "none" (the unprotected search), "search" (SearchSystemDirectoryOnly
// alone), "preload" (PreloadSystemDlls alone, the defence of systems that
// cannot limit the search), "both" (RestrictDllSearch, as the installer).
// Prints one line per name: the loaded module's full path, or "-" when the
// load failed. Exit code 0, 2 for a bad call, 3 when the mode's defence
// reports that it could not be applied.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "app/DllSearch.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dllplant-probe none|search|preload|both NAME...\n");
        return 2;
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "search") == 0) {
        if (!sfxmain::SearchSystemDirectoryOnly()) return 3;
    } else if (std::strcmp(mode, "preload") == 0) {
        if (sfxmain::PreloadSystemDlls() == 0) return 3;
    } else if (std::strcmp(mode, "both") == 0) {
        sfxmain::RestrictDllSearch();
    } else if (std::strcmp(mode, "none") != 0) {
        std::fprintf(stderr, "dllplant-probe: unknown mode %s\n", mode);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        char path[MAX_PATH] = "-";
        if (HMODULE module = LoadLibraryA(argv[i])) GetModuleFileNameA(module, path, MAX_PATH);
        std::printf("%s\n", path);
    }
    return 0;
}
