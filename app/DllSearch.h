// Where the installer loads DLLs from. An installer is started from a
// Downloads folder that anybody's files may share; Windows looks for a DLL
// requested by bare name in the program's own folder first, so a file
// dropped there under a system DLL's name would run with the user's rights.
// These routines take the program's folder and the current directory out of
// that search before anything loads a DLL at run time.
#pragma once

namespace sfxmain {

// Restricts DLL loading by bare name: removes the current directory from
// the search, limits the search to the system directory where the system
// offers that (SearchSystemDirectoryOnly), and preloads from the system
// directory the DLLs that the shell, COM and the system's dialogs load by
// name (PreloadSystemDlls). The preloads are the whole defence where the
// search cannot be limited, and they also cover loads that do not go
// through that search: wine resolves the delay-loaded imports of its own
// DLLs from the program's folder whatever the process asked for. Call
// first thing in the program entry. Reports no error: each step that the
// system lacks or refuses is passed over, and the program runs on as
// before.
void RestrictDllSearch();

// Makes the system directory the only place searched for DLLs requested
// by bare name (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32,
// looked up at run time: Windows 8 and later, Windows 7 with update
// KB2533623). Returns false when the system lacks the call or refuses it;
// the search is then unchanged.
bool SearchSystemDirectoryOnly();

// Loads each DLL of SystemDllsToPreload from the system directory by its
// full path, its own dependencies searched from there too, and keeps it
// loaded until the process ends: a later request by bare name then finds
// the loaded module before it searches any folder. Names the system does
// not have are passed over. Returns how many were loaded.
int PreloadSystemDlls();

// The names PreloadSystemDlls loads, ending with a null pointer.
extern const wchar_t* const SystemDllsToPreload[];

}  // namespace sfxmain
