#include "format.h"

#include "platform/fileutils.h"
#include "platform/sysutils.h"

namespace archive {

std::string VolumeName(const std::string& volumeName, const std::string& digits) {
    return platform::ChangeFileExt(volumeName, "." + digits);
}

std::string NextDiskName(int n) { return platform::Format("%s%03d", kNextDiskPrefix, n); }

}  // namespace archive

#include "platform/streams.h"

namespace archive {

int32_t ReadInt32(platform::TStream& s) {
    uint8_t b[kIntSize];
    s.ReadBuffer(b, kIntSize);
    return GetLE32(b);
}

int64_t Remaining(platform::TStream& s) {
    int64_t pos = s.Position(), size = s.Size();
    return (pos < 0 || size < pos) ? 0 : size - pos;
}

std::string ReadText(platform::TStream& s, int32_t length) {
    if (length < 0 || length > Remaining(s)) throw platform::EStreamError(platform::kStreamReadError);
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0) s.ReadBuffer(&text[0], length);
    return text;
}

}  // namespace archive
