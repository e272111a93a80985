/*
 * Converts between calendar fields and packed DOS date-times, and cuts paths apart at the last
 * "\", "/" or ":". Packing shifts the fields into a 16-bit date and a 16-bit time, and the tm
 * converters add or remove the struct's 1900-year and one-month offsets. Every path helper finds
 * its cut through LastDelimiter. ForceDirectories recurses on ExtractFilePath until it reaches a
 * folder that exists or a root-like name.
 */
#include "fileutils.h"

namespace platform {

// Only the year is checked; month, day and time are shifted in as given. Example: 2024-03-15
// 14:30:47 gives date (44<<9)|(3<<5)|15 = 22639 and time (14<<11)|(30<<5)|23 = 29655, with the odd
// second lost to halving.
int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107) return -1;
    uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(month) << 5) |
                    static_cast<uint32_t>(day);
    uint32_t time = (static_cast<uint32_t>(hour) << 11) | (static_cast<uint32_t>(minute) << 5) |
                    static_cast<uint32_t>(second / 2);
    // From 2044 on, the year field reaches bit 31, so a valid value can be negative; only -1 means
    // out of range.
    return static_cast<int32_t>((date << 16) | time);
}

bool UnpackDosDateTime(int32_t dos, std::tm& out) {
    uint32_t v = static_cast<uint32_t>(dos);
    uint32_t date = v >> 16, time = v & 0xFFFF;
    int day = date & 31, month = (date >> 5) & 15, year = static_cast<int>(date >> 9) + 1980;
    int sec = static_cast<int>(time & 31) * 2, min = (time >> 5) & 63, hour = static_cast<int>(time >> 11);
    // Day is not checked against the month's length, so 31 February passes; stored seconds of 30
    // or 31 unpack to 60 or 62 and fail.
    if (day < 1 || month < 1 || month > 12 || hour > 23 || min > 59 || sec > 59) return false;
    out = std::tm{};
    out.tm_year = year - 1900;
    out.tm_mon = month - 1;
    out.tm_mday = day;
    out.tm_hour = hour;
    out.tm_min = min;
    out.tm_sec = sec;
    out.tm_isdst = -1;
    return true;
}

int32_t TmToDosDateTime(const std::tm& t) {
    return PackDosDateTime(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

int32_t TmToDosDateTimeClamped(const std::tm& t) {
    int year = t.tm_year + 1900;
    if (year < 1980) return PackDosDateTime(1980, 1, 1, 0, 0, 0);
    // 58, not 59, because seconds are stored in two-second steps.
    if (year > 2107) return PackDosDateTime(2107, 12, 31, 23, 59, 58);
    return TmToDosDateTime(t);
}

bool FileExists(const std::string& fileName) { return FileAge(fileName) != -1; }

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

namespace {
size_t LastDelimiter(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (IsPathDelimiter(c) || c == ':') return i - 1;
    }
    return std::string::npos;
}
}  // namespace

std::string ExtractFileName(const std::string& path) {
    size_t i = LastDelimiter(path);
    return i == std::string::npos ? path : path.substr(i + 1);
}

std::string ExtractFilePath(const std::string& path) {
    size_t i = LastDelimiter(path);
    return i == std::string::npos ? std::string() : path.substr(0, i + 1);
}

std::string ExtractFileDir(const std::string& path) {
    size_t i = LastDelimiter(path);
    if (i == std::string::npos) return std::string();
    // Keep the separator right after a drive ("c:\") or after another one.
    if (i > 0 && IsPathDelimiter(path[i]) && !(IsPathDelimiter(path[i - 1]) || path[i - 1] == ':'))
        return path.substr(0, i);
    return path.substr(0, i + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    size_t start = LastDelimiter(path);
    start = start == std::string::npos ? 0 : start + 1;
    // A dot before the final component's start belongs to a folder, so "a.d\file" gets ext
    // appended whole.
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) return path + ext;
    return path.substr(0, dot) + ext;
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && IsPathDelimiter(path.back())) return path.substr(0, path.size() - 1);
    return path;
}

void ForceDirectories(std::string dirName) {
    if (dirName.empty()) throw EInOutError("Unable to create directory");
    dirName = ExcludeTrailingPathDelimiter(dirName);
    if (dirName.size() < 3 || DirectoryExists(dirName) || ExtractFilePath(dirName) == dirName) return;
    // Example: "abc\d" recurses to "abc\", trimmed to "abc"; if that is missing, its path is "",
    // and that empty call raises.
    ForceDirectories(ExtractFilePath(dirName));
    CreateDir(dirName);
}

}  // namespace platform
