#include "format.h"

#include "platform/fileutils.h"
#include "platform/sysutils.h"

namespace archive {

std::string VolumeName(const std::string& volumeName, const std::string& digits) {
    return platform::ChangeFileExt(volumeName, "." + digits);
}

std::string NextDiskName(int n) { return platform::Format("%s%03d", kNextDiskPrefix, n); }

}  // namespace archive
