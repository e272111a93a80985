#include <windows.h>

#include "platform/fault_of.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"

namespace platform {

FileFault RenameFile(const std::string& from, const std::string& to) {
    // No MOVEFILE_REPLACE_EXISTING: an existing target makes it fail.
    return MoveFileExA(from.c_str(), to.c_str(), 0) ? FileFault::kNone : FaultOf(GetLastError());
}

FileFault RemoveFile(const std::string& name) {
    if (DeleteFileA(name.c_str())) return FileFault::kNone;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return FileFault::kNone;
    // A read-only file is deleted as Windows Installer deletes it: the
    // attribute goes first. What we delete is ours (written aside, or a
    // replaced file kept only until the new ones are in place).
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesA(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        if (DeleteFileA(name.c_str())) return FileFault::kNone;
        error = GetLastError();
        SetFileAttributesA(name.c_str(), attributes);
    }
    return FaultOf(error);
}

bool RemoveEmptyDir(const std::string& name) { return RemoveDirectoryA(name.c_str()) != 0; }

bool PathExists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

DiskSpace FreeSpace(const std::string& path) {
    DiskSpace space;
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.empty() ? "." : path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return space;
    // The drive's root ("C:\", "\\server\share\"): what the user knows the
    // drive by, and where the cluster size is asked.
    char root[MAX_PATH * 2];
    if (!GetVolumePathNameA(full, root, sizeof root)) return space;
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(root, &available, nullptr, nullptr)) return space;
    space.free = static_cast<int64_t>(available.QuadPart);
    space.drive = root;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        space.cluster = static_cast<int64_t>(sectorsPerCluster) * bytesPerSector;
    return space;
}

FileFault ProbeReplace(const std::string& name, std::string* holder) {
    if (holder) holder->clear();
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileFault::kNone;
    // What the swap needs of the file: to move it aside (DELETE) and, with
    // it, to replace its content (GENERIC_WRITE, which a running program's
    // image refuses). Every sharing is offered, so only a program that
    // denies it makes this fail.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FaultOf(GetLastError());
    CloseHandle(h);
    return FileFault::kNone;
}

std::vector<std::string> ListFolder(const std::string& dir) {
    std::vector<std::string> names;
    std::string pattern = dir;
    if (!pattern.empty() && !IsPathDelimiter(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string n = data.cFileName;
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(h, &data));
    FindClose(h);
    return names;
}

// The system's own upper-casing of the ANSI code page, which is the rule
// the file system follows for these names.
std::string FileNameKey(const std::string& name) {
    std::string key = name;
    if (!key.empty()) CharUpperBuffA(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

bool SyncFile(TFileStream& file) { return FlushFileBuffers(reinterpret_cast<HANDLE>(file.Handle())) != 0; }

}  // namespace platform
