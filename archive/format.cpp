/*
 * Implements the format's shared helpers: naming continuation volumes, reading integers and
 * length-prefixed texts from a platform::TStream, comparing stamps, writing FILE:LIST lines, and
 * judging names before they are stored or restored. Text reads check a length against Remaining
 * before they allocate or read, so a corrupt length raises the stream's read error. The name
 * checks nest. UnsafeNameReason checks the drive and the total length, then passes the rest to
 * UnsafeRelativeNameReason. UnsafePlacementReason passes the part below targetDir. Both walk the
 * name one component at a time, with IsDeviceName judging each one.
 */
#include "format.h"

#include "platform/fileutils.h"
#include "platform/sysutils.h"

namespace archive {

std::string VolumeName(const std::string& volumeName, const std::string& digits) {
    // digits is used as given, so "002" yields the extension ".002".
    return platform::ChangeFileExt(volumeName, "." + digits);
}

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
    // A negative position, or one past the end, gives 0 rather than a negative count: position 10
    // in a 4-byte stream leaves 0.
    return (pos < 0 || size < pos) ? 0 : size - pos;
}

std::string ReadTextCapped(platform::TStream& s, int32_t length, int32_t cap) {
    if (length < 0 || length > Remaining(s)) throw platform::EStreamError(platform::kStreamReadError);
    if (length <= cap) return ReadText(s, length);
    std::string text = ReadText(s, cap);
    // The length check above guarantees that the skipped length - cap bytes lie inside the stream:
    // length 100 with cap 30 reads 30 bytes and moves 70 forward.
    s.Seek(length - cap, platform::SeekOrigin::Current);
    return text;
}

std::string ReadText(platform::TStream& s, int32_t length) {
    if (length < 0 || length > Remaining(s)) throw platform::EStreamError(platform::kStreamReadError);
    std::string text(static_cast<size_t>(length), '\0');
    // A zero length reads nothing and returns an empty string.
    if (length > 0) s.ReadBuffer(&text[0], length);
    return text;
}

}  // namespace archive

#include <cctype>
#include <cstring>
#include <cinttypes>

namespace archive {

// Example: 0x80000000 (negative as an int32) beats 0x7FFFFFFF here, where a signed comparison
// would pick the other.
int32_t LaterStamp(int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b) ? b : a; }

bool IsFileListName(const std::string& name) { return name == kFileListName; }


std::string FileListLine(const std::string& name, int32_t stamp, int64_t size) {
    // Stamps from 2044 on have the top bit set; they are written unsigned,
    // as the line has no room for a sign.
    return name + platform::Format("\t%" PRIu32 "=%" PRId64 "\r\n", static_cast<uint32_t>(stamp), size);
}

namespace {

bool IsDeviceName(std::string component) {
    // "nul.txt" and "NUL " open the device just as "NUL" does.
    size_t dot = component.find('.');
    // Only the part before the first dot counts, so "com1.txt.bak" is judged as "COM1".
    if (dot != std::string::npos) component.resize(dot);
    while (!component.empty() && component.back() == ' ') component.pop_back();
    for (char& c : component) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
        if (component == d) return true;
    // Beyond the fixed names, a name counts only as COM or LPT followed by exactly one digit 1-9
    // or one superscript form, so "COM0", "COM10" and a bare "COM" are not devices.
    if (component.compare(0, 3, "COM") != 0 && component.compare(0, 3, "LPT") != 0) return false;
    const std::string n = component.substr(3);
    if (n.size() == 1 && n[0] >= '1' && n[0] <= '9') return true;
    // Windows takes the superscripts 1, 2 and 3 for port numbers as well: in
    // UTF-8, as names are judged once read, and as the bytes of the ANSI
    // code pages, as a name is judged where no code page is known.
    static const char* const kSuperscripts[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3", "\xB9", "\xB2", "\xB3"};
    for (const char* s : kSuperscripts)
        if (n == s) return true;
    return false;
}

}  // namespace

std::string UnsafeRelativeNameReason(const std::string& relative) {
    if (relative.empty()) return "is empty";
    if (relative.size() > static_cast<size_t>(kMaxNameLength))
        return platform::Format("is longer than %d characters", static_cast<int>(kMaxNameLength));
    size_t start = 0;
    // The bound is <= so that a trailing separator yields a final empty component: "a\" fails for
    // an empty component, while in "a\b" the last component ends at the string's end and moves
    // start past it.
    while (start <= relative.size()) {
        size_t end = start;
        while (end < relative.size() && !platform::IsPathDelimiter(relative[end])) ++end;
        const std::string component = relative.substr(start, end - start);
        if (component.empty())
            return start == 0 ? "is absolute (begins with a separator)" : "has an empty path component";
        if (component == "." || component == "..") return "has a path component \"" + component + "\"";
        // Windows drops trailing dots and blanks, so ".. " would climb too.
        if (component.back() == '.' || component.back() == ' ')
            return "has a path component ending in a dot or a blank";
        for (unsigned char c : component) {
            // Control characters are tested first, which also keeps NUL away from strchr, whose
            // search would match the set's own terminator.
            if (c < 0x20 || c == 0x7F) return "contains a control character";
            if (std::strchr("<>:\"|?*", c)) return platform::Format("contains the character '%c'", c);
        }
        if (IsDeviceName(component)) return "names the Windows device \"" + component + "\"";
        start = end + 1;
    }
    return std::string();
}

std::string UnsafePlacementReason(const std::string& targetDir, const std::string& path) {
    // A path outside targetDir, or any path when targetDir is empty, is not judged and gives "".
    if (targetDir.empty() || path.compare(0, targetDir.size(), targetDir) != 0) return std::string();
    return UnsafeRelativeNameReason(path.substr(targetDir.size()));
}

std::string UnsafeNameReason(const std::string& name) {
    // A drive and separator alone (3 characters) fail here too, so at least one character must
    // follow "c:\".
    if (name.size() < 4 || !std::isalpha(static_cast<unsigned char>(name[0])) || name[1] != ':' ||
        !platform::IsPathDelimiter(name[2]))
        return "does not begin with a drive (c:\\)";
    if (name.size() > static_cast<size_t>(kMaxNameLength))
        return platform::Format("is longer than %d characters", static_cast<int>(kMaxNameLength));
    // The part after "c:\" is judged as a restore would judge it below its target directory.
    return UnsafeRelativeNameReason(name.substr(3));
}

}  // namespace archive
