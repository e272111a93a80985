/*
 * Implements the Windows side of the file helpers. It reads a file's last write time either as a
 * packed DOS date-time in local time or as Unix seconds in UTC, and it can set that time back on
 * an open stream. It also tests for and creates directories and finds the running executable's
 * path. Each path is turned to UTF-16 with Wide before it reaches a wide API, and the executable's
 * path is turned back with Utf8.
 */
#include <windows.h>

#include "platform/fileutils.h"
#include "platform/win32/wide.h"

namespace platform {

std::string NativePath(const std::string& path) { return path; }

namespace {

// Gives -1 for a directory, the same value FileAge gives for a path it cannot query.
int32_t AgeOf(const WIN32_FILE_ATTRIBUTE_DATA& data) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    // FileTimeToDosDateTime refuses dates before 1980; such a file still
    // exists, so its date is clamped instead.
    FILETIME local;
    SYSTEMTIME st;
    // A failed conversion gives the earliest DOS date instead of -1, so -1 still means only a
    // missing file or a directory.
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &st))
        return PackDosDateTime(1980, 1, 1, 0, 0, 0);
    std::tm t{};
    // SYSTEMTIME counts months from 1 and full years, while std::tm counts months from 0 and years
    // from 1900; a wMonth of 1 becomes tm_mon 0.
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    return TmToDosDateTimeClamped(t);
}

}  // namespace

int32_t FileAge(const std::string& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(fileName).c_str(), GetFileExInfoStandard, &data)) return -1;
    return AgeOf(data);
}

bool FileWrittenUtc(const std::string& fileName, int64_t& seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(Wide(fileName).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // 100-nanosecond steps since 1601.
    constexpr int64_t kStepsPerSecond = 10000000, kSecondsFrom1601To1970 = 11644473600;
    // The two 32-bit halves form one 100-nanosecond count. The division drops the fraction of a
    // second, then the 1601 epoch is moved to 1970: a count of 116444736000000000 gives
    // 11644473600 seconds, so 0 seconds.
    const int64_t steps = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);
    seconds = steps / kStepsPerSecond - kSecondsFrom1601To1970;
    return true;
}

bool DirectoryExists(const std::string& dirName) {
    DWORD a = GetFileAttributesW(Wide(dirName).c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, including the directory bit, so a missing path
    // must be ruled out before the bit is tested.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int FileSetDate(TFileStream& file, int32_t dosDateTime) {
    FILETIME local, utc;
    uint32_t v = static_cast<uint32_t>(dosDateTime);
    // The high 16 bits of a DOS value hold the date and the low 16 bits the time. The value is
    // read as local time and turned into UTC before it is written.
    if (!DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v & 0xFFFF), &local) ||
        !LocalFileTimeToFileTime(&local, &utc))
        return static_cast<int>(GetLastError());
    // Only the last write time changes, because the creation and access times are passed as null.
    // The result is 0 on success, otherwise the Windows error code.
    if (!SetFileTime(reinterpret_cast<HANDLE>(file.Handle()), nullptr, nullptr, &utc))
        return static_cast<int>(GetLastError());
    return 0;
}

// False when the directory already exists or cannot be made; parent directories are not created.
bool CreateDir(const std::string& dirName) { return CreateDirectoryW(Wide(dirName).c_str(), nullptr) != 0; }

std::string ApplicationExeName() {
    // A path may be longer than MAX_PATH ("\\?\" names); a result that
    // fills the buffer may have been cut, so the buffer grows until it does
    // not.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // A result shorter than the buffer is complete. A result that fills the buffer may have
        // been cut, so the loop tries again with a bigger one.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::string();
        if (n < buf.size()) return Utf8(std::wstring_view(buf.data(), n));
        // The buffer stops growing at 32768 characters, the longest extended path, and the result
        // is then empty. Sizes run 260, 520, 1040 and so on.
        if (buf.size() >= 32768) return std::string();
        buf.resize(buf.size() * 2);
    }
}

}  // namespace platform
