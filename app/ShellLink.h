// The installer's shortcut routines (unit SFXMain): where one of the current
// user's shell folders lies, joining a folder and a file name, and writing a
// ".lnk" shortcut through the shell's link object. Windows only; every text
// is UTF-8.
//
// Folder ids and the value each one reads under ShellFoldersKey
// (HKEY_CURRENT_USER):
//   2 "Programs", 7 "StartUp", 8 "Recent", 11 "Start Menu", 16 "Desktop";
//   any other id reads the key's unnamed default value.
#pragma once

#include <cstdint>
#include <string>

namespace sfxmain {

// The key below HKEY_CURRENT_USER whose values name the shell folders.
extern const char ShellFoldersKey[];

// The value name that FolderId reads: one of the five names above, or ""
// (the unnamed default value) for any other id. Never fails.
std::string ShellFolderValueName(int32_t FolderId);

// The path of shell folder FolderId, in UTF-8: the value
// ShellFolderValueName(FolderId) of ShellFoldersKey, read as text and taken
// as stored (REG_EXPAND_SZ data is
// not expanded). Returns "" when the key cannot be opened with full access,
// the value is missing or its data is empty.
// Throws platform::ERegistryException "Invalid data type for '<name>'" for a
// value that is not REG_SZ or REG_EXPAND_SZ, and "Failed to get data for
// '<name>'" when the data cannot be read after its size was found.
std::string GetShellFolderPath(int32_t FolderId);

// GetShellFolderPath over another key below HKEY_CURRENT_USER (keyPath),
// with the same value names, results and errors. GetShellFolderPath is this
// over ShellFoldersKey; tests point it at a key of their own.
std::string ReadShellFolderPath(const std::string& keyPath, int32_t FolderId);

// Dir and Leaf joined by exactly one backslash: Leaf alone when Dir is empty,
// Dir + Leaf when Dir already ends with a backslash, else Dir + "\" + Leaf.
// Both are UTF-8, whose characters never hold the byte of a backslash, so
// the system's code page plays no part. Leaf is used as it is (a leading
// backslash stays). Never fails.
std::string JoinPath(const std::string& Dir, const std::string& Leaf);

// Writes the shortcut JoinPath(GetShellFolderPath(FolderId), LinkName) +
// ".lnk" through the shell-link object, setting in this order: Description;
// TargetPath (the running program's own executable when empty); IconPath
// (the target path when empty) with IconIndex; WorkingDir and Arguments (set
// even when empty); the show command for ShowMode 0, 1, 2 (SW_SHOWNORMAL,
// SW_SHOWMINNOACTIVE, SW_SHOWMAXIMIZED; any other value keeps the object's
// default). Results of those setters are not examined. COM is initialised on
// the calling thread on every call and never uninitialised.
// Errors, nothing of the shortcut written in each case:
// - the errors of GetShellFolderPath pass unchanged;
// - platform::Exception "IShellLink initialization error!" when the
//   shell-link object cannot be created;
// - platform::Exception "IPersistFile initialization error!" when it has no
//   IPersistFile interface;
// - platform::Exception "IPersistFile.Save - Link creation error!\rFile Name
//   \"<link file>\"" when saving fails; a link file name longer than 511
//   UTF-16 characters is always refused this way.
void CreateShellLink(const std::string& LinkName, const std::string& Description, const std::string& TargetPath,
                     const std::string& IconPath, const std::string& WorkingDir, const std::string& Arguments,
                     int32_t IconIndex, int32_t ShowMode, int32_t FolderId);

}  // namespace sfxmain
