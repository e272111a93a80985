// Where the installer puts an extracted file: the OnRestoreFile behaviour of
// the self-extractor's main window, shared with `sealbox extract
// --installer` so a publisher sees on any machine what the installer will
// write.
#pragma once

#include <string>

namespace archive {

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

}  // namespace archive
