// One resource of a 32-bit PE image, read and replaced: the packer puts
// the publisher's licence into the installer window's design, which the
// stub reads from its RCDATA resource "TFORM1".
//
// The new data goes at the end of the resource section, which grows; the
// old data stays where it was, unused, so nothing else in the resource
// tree moves. Only the base relocation section may follow the resource
// section: nothing points into it but its data directory entry, so it can
// move up. Any other section there, or bytes after the last section, make
// the image refused rather than patched into something that may not load.
//
// Layout (offsets in bytes, every integer little-endian):
//
//   The PE headers and section headers: pe/image.h. The rest:
//   resource directory (16 bytes): +12 named entries, +14 ID entries (16-bit),
//         then 8-byte entries: Name or ID (high bit: offset of a name),
//         offset (high bit: a subdirectory; else a data entry); offsets are
//         from the directory's start. A name: 16-bit length, UTF-16 units.
//   resource data entry (16 bytes): +0 RVA of the data, +4 its size
//   base relocation block: +0 page RVA, +4 block size (header included)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sysutils.h"

namespace platform {
class TStream;
}

namespace sealbox {

// An image that is no 32-bit PE, is malformed, lacks the resource, or
// whose layout does not let its resource section grow; the message says
// which.
class PeError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

// The bytes of the RCDATA resource `name` (upper case, as resource
// compilers store names), its first language. Raises PeError.
std::string ReadRcData(const std::vector<uint8_t>& image, const std::string& name);

// Replaces the RCDATA resource `name` with data, growing the resource
// section and moving a base relocation section behind it; SizeOfImage,
// SizeOfInitializedData, the sections' sizes and addresses and the data
// directory entries follow. The checksum is left alone: it covers the
// whole file, so it is set once the file is complete (WritePeChecksum).
// Raises PeError, leaving image unchanged.
void ReplaceRcData(std::vector<uint8_t>& image, const std::string& name, const std::string& data);

// Sets the CheckSum at fieldOffset of the file s to the PE checksum of all
// of s (the 16-bit one's-complement sum of its words, the field counted
// as zero, plus the file's length). Raises the stream's errors.
void WritePeChecksum(platform::TStream& s, int64_t fieldOffset);

}  // namespace sealbox
