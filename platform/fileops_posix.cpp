#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "fault_of.h"
#include "fileops.h"
#include "fileutils.h"
#include "streams.h"

namespace platform {

FileFault RenameFile(const std::string& from, const std::string& to) {
    const std::string f = NativePath(from), t = NativePath(to);
    // RENAME_NOREPLACE makes "never replaces" one step; a file system that
    // lacks it gets the test and the rename, which only a program racing
    // us in the installation folder could slip between.
    if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) == 0) return FileFault::kNone;
    if (errno == EEXIST) return FileFault::kOther;
    if (errno != EINVAL && errno != ENOSYS) return FaultOf(errno);
    struct stat st;
    if (::lstat(t.c_str(), &st) == 0) return FileFault::kOther;
    return ::rename(f.c_str(), t.c_str()) == 0 ? FileFault::kNone : FaultOf(errno);
}

FileFault RenameReplacing(const std::string& from, const std::string& to) {
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0 ? FileFault::kNone : FaultOf(errno);
}

FileFault LinkFile(const std::string& existing, const std::string& link) {
    return ::link(NativePath(existing).c_str(), NativePath(link).c_str()) == 0 ? FileFault::kNone : FaultOf(errno);
}

bool IsSymbolicLink(const std::string& name) {
    struct stat st;
    return ::lstat(NativePath(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::lstat(NativePath(a).c_str(), &sa) == 0 && ::lstat(NativePath(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FileFault RemoveFile(const std::string& name) {
    if (::unlink(NativePath(name).c_str()) == 0 || errno == ENOENT) return FileFault::kNone;
    return FaultOf(errno);
}

FileFault MakeFolder(const std::string& name) {
    return ::mkdir(NativePath(name).c_str(), 0755) == 0 ? FileFault::kNone : FaultOf(errno);
}

bool RemoveEmptyDir(const std::string& name) { return ::rmdir(NativePath(name).c_str()) == 0; }

bool PathExists(const std::string& name) {
    struct stat st;
    return ::lstat(NativePath(name).c_str(), &st) == 0;
}

DiskSpace FreeSpace(const std::string& path) {
    DiskSpace space;
    std::string at = ExcludeTrailingPathDelimiter(path);
    while (!at.empty() && !DirectoryExists(at)) {
        const std::string up = ExcludeTrailingPathDelimiter(ExtractFilePath(at));
        if (up == at) break;
        at = up;
    }
    if (at.empty()) at = ".";
    struct statvfs fs;
    if (::statvfs(NativePath(at).c_str(), &fs) != 0) return space;
    space.free = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
    space.cluster = static_cast<int64_t>(fs.f_bsize);
    space.drive = at;
    return space;
}

// POSIX has no mandatory locks: an open file never stops a rename. Only
// the folder's permission does.
FileFault ProbeReplace(const std::string& name, std::string* holder) {
    if (holder) holder->clear();
    const std::string n = NativePath(name);
    struct stat st;
    if (::lstat(n.c_str(), &st) != 0) return FileFault::kNone;
    std::string dir = ExtractFileDir(name);
    if (dir.empty()) dir = ".";
    return ::access(NativePath(dir).c_str(), W_OK | X_OK) == 0 ? FileFault::kNone : FaultOf(errno);
}

std::vector<std::string> ListFolder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(NativePath(dir.empty() ? std::string(".") : dir).c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    return names;
}

std::string FileNameKey(const std::string& name) { return name; }

bool SyncFile(TFileStream& file) { return ::fsync(static_cast<int>(file.Handle())) == 0; }

// The lock is a file in the temporary folder named after the folder's
// absolute path: it outlives no process (the system drops a dead one's
// lock) and needs nothing of the folder, which may not exist yet. It is
// never deleted: deleting would let a third run lock a new file of the
// same name while the second still holds the old one.
InstallClaim::InstallClaim(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(NativePath(folder), ec).lexically_normal();
    if (ec) return;
    std::string key = full.string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    const char* tmp = std::getenv("TMPDIR");
    const std::string lock = Format("%s/sealbox-install-%016llx.lock", tmp && *tmp ? tmp : "/tmp",
                                    static_cast<unsigned long long>(HashText(key)));
    // Read-only: a lock file another user made can still be locked.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held_ = errno != EWOULDBLOCK;
        ::close(fd);
        return;
    }
    handle_ = fd;
}

InstallClaim::~InstallClaim() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace platform
