// Where the installer puts an extracted file: the OnRestoreFile behaviour of
// the self-extractor's main window, shared with `sealbox extract
// --installer` so a publisher sees on any machine what the installer will
// write.
#pragma once

#include <string>

namespace archive {

// Forces doRestore to true (every offered file is written, replacing an
// existing one), appends a backslash to extractDir itself when its last
// byte is not one, and replaces filename with extractDir followed by the
// file-name part of filename: everything after its last "\", "/" or ":".
// "/" counts as a separator too, because Windows takes it as one: a stored
// name "c:\x/../../evil.exe" must not climb out of extractDir. An empty
// extractDir is left empty (the file name then stands alone) rather than
// becoming "\", the root of the drive. Raises nothing.
void InstallerPlaceFile(std::string& extractDir, std::string& filename, bool& doRestore);

}  // namespace archive
