// Writes one shortcut through CreateShellLink, for lnkinfo_check.sh to read
// back with a reader of the ".lnk" format that is not the shell's:
//   shelllink_write LINK DESCRIPTION TARGET ICON WORKDIR ARGUMENTS ICONINDEX SHOWMODE
// LINK is the shortcut's full path without ".lnk". It is written with a
// folder id outside the folder table; that id's registry value (the unnamed
// default of "Shell Folders") must be absent or empty so that LINK is used
// whole. Exit code 0 when written, 1 with the error's message on stderr when
// CreateShellLink raised, 2 on bad use.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/ShellLink.h"

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: shelllink_write LINK DESCRIPTION TARGET ICON WORKDIR ARGUMENTS ICONINDEX SHOWMODE\n");
        return 2;
    }
    constexpr int32_t kUnlistedFolder = 99;
    try {
        const std::string folder = sfxmain::GetShellFolderPath(kUnlistedFolder);
        if (!folder.empty()) {
            std::fprintf(stderr, "shelllink_write: the default value of the shell-folder key is set (%s)\n",
                         folder.c_str());
            return 2;
        }
        sfxmain::CreateShellLink(argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], std::atoi(argv[7]),
                                 std::atoi(argv[8]), kUnlistedFolder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
