// TFileStream over Win32 file handles. The open modes map onto CreateFileW
// access and share flags the way the platform defines them.
#include <windows.h>

#include "platform/fault_of.h"
#include "platform/streams.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

// Bits 0xF0 of the mode choose what others may do while the file is open: fmShareDenyWrite, for
// one, still lets them read.
DWORD ShareFlags(uint16_t mode) {
    switch (mode & 0xF0) {
        case fmShareExclusive: return 0;
        case fmShareDenyWrite: return FILE_SHARE_READ;
        case fmShareDenyRead: return FILE_SHARE_WRITE;
        case fmShareDenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
        default: return 0;  // compatibility mode: treated as exclusive
    }
}

}  // namespace

// Groups Win32 error codes into the platform's fault kinds; codes not listed become kOther.
FileFault FaultOf(unsigned long error) {
    switch (error) {
        case ERROR_SUCCESS: return FileFault::kNone;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return FileFault::kDiskFull;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return FileFault::kAccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return FileFault::kInUse;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW: return FileFault::kPathTooLong;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return FileFault::kNotFound;
        default: return FileFault::kOther;
    }
}

namespace {

// In the user's language, whatever script it is written in.
std::string LastErrorText() {
    wchar_t buf[256] = {0};
    // Language 0 lets the system choose; on failure n is 0 and the text is "".
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0,
                             buf, sizeof buf / sizeof buf[0], nullptr);
    while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r' || buf[n - 1] == L' ')) --n;
    return Utf8(std::wstring_view(buf, n));
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : fileName_(fileName), handle_(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE)) {
    const std::wstring wideName = Wide(fileName);
    HANDLE h;
    if (mode == fmCreate) {
        // CREATE_ALWAYS empties an existing file, and share 0 keeps others out while it is open.
        h = CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // The fault is read from the error code before the message is built.
            const FileFault fault = FaultOf(GetLastError());
            throw EStreamError(Format("Cannot create file \"%s\". %s", fileName.c_str(), LastErrorText().c_str()),
                               fault);
        }
    } else {
        // Indexed by mode & 3: 0 read, 1 write, 2 read and write, and 3 falls back to read.
        static const DWORD access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE, GENERIC_READ};
        h = CreateFileW(wideName.c_str(), access[mode & 3], ShareFlags(mode), nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const FileFault fault = FaultOf(GetLastError());
            throw EStreamError(Format("Cannot open file \"%s\". %s", fileName.c_str(), LastErrorText().c_str()),
                               fault);
        }
    }
    handle_ = reinterpret_cast<intptr_t>(h);
}

TFileStream::~TFileStream() {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // The handle stays INVALID_HANDLE_VALUE only if the constructor threw.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    DWORD n = 0;
    // A count of zero or less and a failed read both return 0, the same as end of file.
    if (count <= 0 || !ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(count), &n, nullptr))
        return 0;
    return static_cast<int32_t>(n);
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    DWORD n = 0;
    if (count <= 0) return 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), buffer, static_cast<DWORD>(count), &n, nullptr) || n == 0) {
        // A full disk refuses the write outright or writes nothing.
        const DWORD error = GetLastError();
        // A call that reports success yet writes nothing counts as a full disk; other failures
        // keep their own fault.
        writeFault_ = error == ERROR_SUCCESS ? FileFault::kDiskFull : FaultOf(error);
        return 0;
    }
    return static_cast<int32_t>(n);
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    LARGE_INTEGER dist, out;
    dist.QuadPart = offset;
    DWORD how = origin == SeekOrigin::Beginning ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    // Returns the new position from the file's start, or -1 on failure.
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), dist, &out, how)) return -1;
    return out.QuadPart;
}

int64_t TFileStream::Size() {
    LARGE_INTEGER size;
    // -1 when the size cannot be read.
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return -1;
    return size.QuadPart;
}

}  // namespace platform
