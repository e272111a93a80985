// File utilities: DOS date-times, existence tests, folder creation and the
// path-part helpers. Both "\" and "/" separate path components on every
// build, so an archive's stored names ("c:\demo\notes.txt") are handled the
// same way natively and on Windows; natively, paths are converted to "/"
// only when they reach the operating system (NativePath). On Windows every
// name is UTF-8, whatever the system's ANSI code page.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "streams.h"

namespace platform {

// --- DOS date-time: high word date (year-1980:7, month:4, day:5), low word
// time (hour:5, minute:6, second/2:5), local time.
int32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);
// Unpacks into a struct tm (local time fields, tm_isdst = -1). Returns
// false when the value names no valid date.
bool UnpackDosDateTime(int32_t dos, std::tm& out);
// The DOS value for a broken-down local time; -1 when it is outside
// 1980..2107.
int32_t TmToDosDateTime(const std::tm& t);
// The same, but a time before 1980 gives the earliest DOS value (1 January
// 1980 00:00:00) and one after 2107 the latest, so an existing file always
// has an age.
int32_t TmToDosDateTimeClamped(const std::tm& t);

// --- Existence and dates
// The last-write time of a regular file, local time, as a DosDateTime; -1
// when there is no such file (a folder of that name counts as none). A date
// outside the DOS range is clamped to its nearest end: a file dated 1970
// still exists for the restore modes (it must not be overwritten as if it
// were missing) and counts as older than any archive entry.
int32_t FileAge(const std::string& fileName);
// The last-write time of a regular file in seconds since 1970 UTC, however
// far from now (before 1970 negative); false when there is no such file.
bool FileWrittenUtc(const std::string& fileName, int64_t& seconds);
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dirName);
// Sets the last-write time of an open file from a local DosDateTime.
// Returns 0 on success, otherwise a system error code.
int FileSetDate(TFileStream& file, int32_t dosDateTime);
// Creates one folder; false on failure.
bool CreateDir(const std::string& dirName);

// Creates a folder and its missing parents: an empty name raises
// EInOutError("Unable to create directory"); one trailing separator is
// dropped; names shorter than three characters, existing folders and names
// equal to their own parent path are left alone; otherwise the parent path
// is forced first and the folder is then created, failures ignored. A
// relative name whose top folder does not exist therefore raises the error.
void ForceDirectories(std::string dirName);

// --- Path parts ("\", "/" and ":" delimit)
bool IsPathDelimiter(char c);
// Everything after the last "\", "/" or ":" (all of it when none).
std::string ExtractFileName(const std::string& path);
// Everything up to and including the last "\", "/" or ":".
std::string ExtractFilePath(const std::string& path);
// The folder part: before the last separator, which stays when it follows
// the drive ("c:\x" -> "c:\").
std::string ExtractFileDir(const std::string& path);
// Replaces the extension of the final component (from its last dot), or
// appends ext when there is none. ext includes its dot.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// Drops one trailing "\" or "/".
std::string ExcludeTrailingPathDelimiter(const std::string& path);

// The path as the operating system wants it: "\" becomes "/" natively,
// unchanged on Windows.
std::string NativePath(const std::string& path);

// Full path of the running program's executable file.
std::string ApplicationExeName();

}  // namespace platform
