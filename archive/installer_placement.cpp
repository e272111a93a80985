#include "installer_placement.h"

#include "platform/fileutils.h"

namespace archive {

void InstallerPlaceFile(std::string& extractDir, std::string& filename, bool& doRestore) {
    doRestore = true;
    if (!extractDir.empty() && extractDir.back() != '\\') extractDir += '\\';
    // ExtractFileName splits at "\", "/" and ":" alike.
    filename = extractDir + platform::ExtractFileName(filename);
}

}  // namespace archive
