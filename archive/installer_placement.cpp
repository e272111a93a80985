/*
 * Rewrites an extracted file's path so it lies directly in the target directory, keeping only its
 * last name part. Writing is allowed only when that part passes UnsafeRelativeNameReason.
 */
#include "installer_placement.h"

#include "format.h"
#include "platform/fileutils.h"

namespace archive {

void InstallerPlaceFile(std::string& extractDir, std::string& filename, bool& doRestore) {
    if (!extractDir.empty() && extractDir.back() != '\\') extractDir += '\\';
    // ExtractFileName splits at "\", "/" and ":" alike.
    const std::string leaf = platform::ExtractFileName(filename);
    filename = extractDir + leaf;
    doRestore = UnsafeRelativeNameReason(leaf).empty();
}

}  // namespace archive
