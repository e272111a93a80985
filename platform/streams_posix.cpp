// TFileStream over POSIX file descriptors. Sharing modes have no meaning
// here and are ignored; fmCreate truncates or creates with mode 0644.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fault_of.h"
#include "fileutils.h"
#include "streams.h"

namespace platform {

// Maps an errno value to the reason a user is told; a file too large for the system counts as a
// full disk, and unlisted codes as kOther.
FileFault FaultOf(int error) {
    switch (error) {
        case 0: return FileFault::kNone;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return FileFault::kDiskFull;
        case EACCES:
        case EPERM:
        case EROFS: return FileFault::kAccessDenied;
        case ETXTBSY:
        case EBUSY: return FileFault::kInUse;
        case ENAMETOOLONG: return FileFault::kPathTooLong;
        case ENOENT:
        case ENOTDIR: return FileFault::kNotFound;
        default: return FileFault::kOther;
    }
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName), handle_(-1) {
    int fd;
    // fmCreate is compared whole, since its value has the access and share bits set too; the other
    // modes keep their access in the low two bits, and share bits are ignored.
    if (mode == fmCreate) {
        // O_CLOEXEC keeps the descriptor out of programs this process starts.
        fd = ::open(NativePath(fileName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw EStreamError(Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(errno)),
                               FaultOf(errno));
    } else {
        int access = mode & 3;
        int flags = access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;
        fd = ::open(NativePath(fileName).c_str(), flags | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            // A folder opens fine on POSIX; a file stream over it is refused
            // as it is on Windows.
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                ::close(fd);
                fd = -1;
                // EISDIR makes the message carry the system's text for a folder and FaultOf report
                // kOther.
                errno = EISDIR;
            }
        }
        if (fd < 0)
            throw EStreamError(Format("Cannot open file \"%s\". %s", fileName.c_str(), std::strerror(errno)),
                               FaultOf(errno));
    }
    handle_ = fd;
}

TFileStream::~TFileStream() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    ssize_t n;
    do {
        // A read cut short by a signal is retried; any other failure returns 0 like the end, so
        // ReadBuffer raises its read error.
        n = ::read(static_cast<int>(handle_), buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    ssize_t n;
    do {
        n = ::write(static_cast<int>(handle_), buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // A write of no bytes without an error is reported as a full disk; the fault is kept for
        // LastWriteFault, which WriteBuffer reads before it raises.
        writeFault_ = n < 0 ? FaultOf(errno) : FileFault::kDiskFull;
        return 0;
    }
    return static_cast<int32_t>(n);
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Beginning ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    // lseek refuses a negative target and leaves the offset unchanged, which matches the -1
    // contract of Seek.
    off_t r = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
    struct stat st;
    // Asks the system for the size, so the position is not disturbed; -1 when that fails.
    if (::fstat(static_cast<int>(handle_), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace platform
