#include <windows.h>
#include <restartmanager.h>

#include <cwchar>
#include <vector>

#include "platform/fault_of.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "platform/win32/wide.h"

namespace platform {

FileFault RenameFile(const std::string& from, const std::string& to) {
    // No MOVEFILE_REPLACE_EXISTING: an existing target makes it fail.
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) ? FileFault::kNone : FaultOf(GetLastError());
}

FileFault RenameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) ? FileFault::kNone
                                                                                         : FaultOf(GetLastError());
}

FileFault LinkFile(const std::string& existing, const std::string& link) {
    return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr) ? FileFault::kNone
                                                                                 : FaultOf(GetLastError());
}

namespace {

// The volume and the file's number on it; false when it cannot be opened.
// No access is asked for, so a file that a program holds (a running
// program's image) is looked at all the same.
bool FileIdentity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

// The C++ library here does not tell links from files; the system's
// listing gives a reparse point's tag. Only a symbolic link counts: a
// synchronised cloud file is a reparse point of another tag.
bool IsSymbolicLink(const std::string& name) {
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(name).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && data.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return FileIdentity(a, ia) && FileIdentity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

FileFault RemoveFile(const std::string& name) {
    const std::wstring wide = Wide(name);
    if (DeleteFileW(wide.c_str())) return FileFault::kNone;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return FileFault::kNone;
    // A read-only file is deleted as Windows Installer deletes it: the
    // attribute goes first. What we delete is ours (written aside, or a
    // replaced file kept only until the new ones are in place).
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (DeleteFileW(wide.c_str())) return FileFault::kNone;
        error = GetLastError();
        SetFileAttributesW(wide.c_str(), attributes);
    }
    return FaultOf(error);
}

FileFault MakeFolder(const std::string& name) {
    return CreateDirectoryW(Wide(name).c_str(), nullptr) ? FileFault::kNone : FaultOf(GetLastError());
}

bool RemoveEmptyDir(const std::string& name) { return RemoveDirectoryW(Wide(name).c_str()) != 0; }

bool PathExists(const std::string& name) {
    return GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

DiskSpace FreeSpace(const std::string& path) {
    DiskSpace space;
    const std::wstring wide = Wide(path.empty() ? std::string_view(".") : std::string_view(path));
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return space;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (n == 0 || n >= size) return space;
    // The drive's root ("C:\", "\\server\share\"): what the user knows the
    // drive by, and where the cluster size is asked. It is no longer than
    // the full path it is part of.
    std::wstring root(size + 1, L'\0');
    if (!GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size()))) return space;
    root.resize(std::char_traits<wchar_t>::length(root.c_str()));
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return space;
    space.free = static_cast<int64_t>(available.QuadPart);
    space.drive = Utf8(root);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        space.cluster = static_cast<int64_t>(sectorsPerCluster) * bytesPerSector;
    return space;
}

namespace {

// The name of a program that holds the file open, as the Restart Manager
// tells it (Windows Vista on); "" when it cannot. Loaded from the system
// folder when needed: a program that finds no file in use never loads it,
// and no DLL beside the installer can stand in for it.
std::string HolderOf(const std::string& name) {
    HMODULE rm = LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!rm) return std::string();
    using Start = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using Register = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using List = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
    using End = DWORD(WINAPI*)(DWORD);
    const auto start = reinterpret_cast<Start>(reinterpret_cast<void*>(GetProcAddress(rm, "RmStartSession")));
    const auto add = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(rm, "RmRegisterResources")));
    const auto list = reinterpret_cast<List>(reinterpret_cast<void*>(GetProcAddress(rm, "RmGetList")));
    const auto end = reinterpret_cast<End>(reinterpret_cast<void*>(GetProcAddress(rm, "RmEndSession")));
    std::string holder;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start && add && list && end && start(&session, 0, key) == ERROR_SUCCESS) {
        const std::wstring wide = Wide(name);
        LPCWSTR files[] = {wide.c_str()};
        // Room for a few: with more holders than room the system names
        // none, and the box then says "another program".
        RM_PROCESS_INFO info[4] = {};
        UINT needed = 0, count = sizeof info / sizeof info[0];
        DWORD reasons = 0;
        const DWORD r = add(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS
                            ? list(session, &needed, &count, info, &reasons)
                            : ERROR_INVALID_PARAMETER;
        if (r == ERROR_SUCCESS && count > 0 && info[0].strAppName[0]) {
            // The system need not end a name that fills the field.
            const wchar_t* const app = info[0].strAppName;
            holder = Utf8(std::wstring_view(app, wcsnlen(app, sizeof info[0].strAppName / sizeof app[0])));
        }
        end(session);
    }
    FreeLibrary(rm);
    return holder;
}

}  // namespace

FileFault ProbeReplace(const std::string& name, std::string* holder) {
    if (holder) holder->clear();
    const std::wstring wide = Wide(name);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileFault::kNone;
    // What the swap needs of the file: to move it aside (DELETE) and, with
    // it, to replace its content (GENERIC_WRITE, which a running program's
    // image refuses). Every sharing is offered, so only a program that
    // denies it makes this fail.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const FileFault fault = FaultOf(GetLastError());
        if (fault == FileFault::kInUse && holder) *holder = HolderOf(name);
        return fault;
    }
    CloseHandle(h);
    return FileFault::kNone;
}

std::vector<std::string> ListFolder(const std::string& dir) {
    std::vector<std::string> names;
    std::string pattern = dir;
    if (!pattern.empty() && !IsPathDelimiter(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view n = data.cFileName;
        if (n != L"." && n != L"..") names.push_back(Utf8(n));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

// The system's own upper-casing of UTF-16, the rule the file system follows
// for these names; it covers every script, not just the ANSI code page's.
std::string FileNameKey(const std::string& name) {
    std::wstring key = Wide(name);
    if (!key.empty()) CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return Utf8(key);
}

bool SyncFile(TFileStream& file) { return FlushFileBuffers(reinterpret_cast<HANDLE>(file.Handle())) != 0; }

// The claim is a named mutex of the user's session, named after the
// folder's full path in capitals: the system gives it up with a process
// that dies holding it (the next owner sees it abandoned, and takes it).
InstallClaim::InstallClaim(const std::string& folder) {
    const std::wstring wide = Wide(folder.empty() ? std::string_view(".") : std::string_view(folder));
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (n == 0 || n >= size) return;
    full.resize(n);
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    const std::string name =
        Format("Local\\SealboxInstall-%016llx", static_cast<unsigned long long>(HashText(FileNameKey(Utf8(full)))));
    HANDLE h = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    if (!h) return;
    const DWORD w = WaitForSingleObject(h, 0);
    if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) {
        held_ = w != WAIT_TIMEOUT;
        CloseHandle(h);
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
}

InstallClaim::~InstallClaim() {
    if (handle_ == -1) return;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(h);
    CloseHandle(h);
}

}  // namespace platform
