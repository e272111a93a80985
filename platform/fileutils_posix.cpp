/*
 * Implements the system-facing file utilities for POSIX. Every name passes through NativePath,
 * which turns "\" into "/", before it reaches stat, mkdir or futimens. FileAge and FileSetDate
 * work as inverses over local time: one breaks st_mtime down with localtime_r and packs it, the
 * other unpacks a DOS value and rebuilds seconds with mktime.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "fileutils.h"

namespace platform {

std::string NativePath(const std::string& path) {
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

int32_t FileAge(const std::string& fileName) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as that file, while folders
    // and devices count as missing.
    if (::stat(NativePath(fileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    std::tm t{};
    time_t secs = st.st_mtime;
    // A file whose time cannot be broken down still exists: give it the
    // earliest date rather than calling it missing.
    if (!localtime_r(&secs, &t)) return PackDosDateTime(1980, 1, 1, 0, 0, 0);
    return TmToDosDateTimeClamped(t);
}

bool FileWrittenUtc(const std::string& fileName, int64_t& seconds) {
    struct stat st;
    if (::stat(NativePath(fileName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    seconds = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool DirectoryExists(const std::string& dirName) {
    struct stat st;
    return ::stat(NativePath(dirName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FileSetDate(TFileStream& file, int32_t dosDateTime) {
    std::tm t;
    if (!UnpackDosDateTime(dosDateTime, t)) return EINVAL;
    time_t secs = mktime(&t);
    if (secs == static_cast<time_t>(-1)) return EINVAL;
    struct timespec times[2];
    times[0].tv_sec = secs;  // access time follows the write time
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::futimens(static_cast<int>(file.Handle()), times) == 0 ? 0 : errno;
}

bool CreateDir(const std::string& dirName) { return ::mkdir(NativePath(dirName).c_str(), 0755) == 0; }

std::string ApplicationExeName() {
    char buf[PATH_MAX];
    // readlink does not terminate the text, so n is taken as the length; an error gives an empty
    // name.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace platform
