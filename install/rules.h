// The installer's rules, in one place for the stub that follows them and
// the packer that predicts them (`sealbox pack` warns by them, `sealbox
// extract --installer` runs by them): the default folder, where each file
// lands, the names the run opens afterwards, the shortcut's texts, and the
// Windows path limits a placement must keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/check.h"

namespace install {

// The folder the input box proposes: "C:\Keltaro\" + the product name.
constexpr char kDefaultFolderParent[] = "C:\\Keltaro\\";
std::string DefaultFolder(const std::string& productName);

// The files the run opens after the restore, from the folder.
constexpr char kReadmeName[] = "readme.txt";
constexpr char kViewerName[] = "qtour.exe";

// The shortcut icon's base name: mainExeName before its first "."; empty
// when it has none or begins with one.
std::string IconBaseName(const std::string& mainExeName);
// The icon file's name: the base name + ".ico".
std::string IconName(const std::string& mainExeName);

// "Extraction was completed. You can click on the " + productName +
// " icon on the desktop to execute it".
std::string CompletionMessage(const std::string& productName);

// The Windows path limits that the installer's placement must keep: a
// whole path (MAX_PATH less its terminating NUL), and a folder (which must
// leave room for an 8.3 name). Lengths count what Windows counts: UTF-16
// units (platform::Utf16Length), whatever the names' code page.
constexpr int32_t kWindowsMaxPath = 259;
constexpr int32_t kWindowsMaxFolder = 247;

// Appends a backslash to extractDir itself when its last byte is not one,
// and replaces filename with extractDir followed by the file-name part of
// filename: everything after its last "\", "/" or ":" ("/" counts too,
// because Windows takes it as a separator: "c:\x/../../evil.exe" must not
// climb out of extractDir). doRestore becomes true (every offered file is
// written, replacing an existing one) unless that file-name part is no
// clean file name by UnsafeRelativeNameReason ("..", "nul.txt", "a.", "",
// a control character ...): such a file would land outside extractDir, on
// a device or nowhere, so doRestore becomes false and nothing is written.
// filename still names it below extractDir, where the restore component,
// which judges every path placed in its target directory, reports it as
// an unsafe name. An empty extractDir is left empty (the file name then
// stands alone) rather than becoming "\", the root of the drive. Raises
// nothing.
void InstallerPlaceFile(std::string& extractDir, std::string& filename, bool& doRestore);

// The folder as the user entered it, judged before anything is written:
// kNameTooLong when, without its trailing backslash, it passes
// kWindowsMaxFolder; nullopt when it may be used.
std::optional<archive::CheckProblem> JudgeFolder(const std::string& folder);

// True when a file name is one the installer gives its own files and
// folders while it works (replace.h), in any case: a product's file of
// that name would be taken for one of them.
bool IsOwnName(const std::string& leaf);
// How a problem says so, after the name.
extern const char kOwnNameReason[];

// The name the installer gives the file stored as storedName: its bytes
// read from codePage (the archive's) into UTF-8, or as stored when
// codePage is 0; nullopt when a byte is no character in that code page.
std::optional<std::string> InstalledName(const std::string& storedName, int codePage);

// Where the installer would write the file it names name (InstalledName),
// in folder as the user entered it: kUnsafeName when its file-name part is
// no clean name or one of the installer's own, kNameTooLong when its path
// there passes kWindowsMaxPath; nullopt when it may be written.
std::optional<archive::CheckProblem> JudgePlacement(const std::string& folder, const std::string& name);

// The same for a stored name, read from codePage first: a name that is no
// text there is kUnsafeName, shown with its odd bytes as "\xNN".
std::optional<archive::CheckProblem> JudgeStoredPlacement(const std::string& folder, const std::string& storedName,
                                                          int codePage);

}  // namespace install
