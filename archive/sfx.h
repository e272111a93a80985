// Locating the SfxTrailer of a self-extracting file.
//
// Unsigned: the trailer is the file's last 4 bytes. Signed (Authenticode):
// the signer appends a certificate table named by the PE security data
// directory, after padding the file to 8 bytes with 0-7 zero bytes; the
// trailer then lies right before the table and that padding.
//
//   The PE fields read here are drawn in pe/image.h.
#pragma once

#include <cstdint>

#include "pe/image.h"

namespace platform {
class TStream;
}

namespace archive {

// The file position of the 4 trailer bytes: size - 4 for an unsigned file
// (or anything that is not a PE), the position before the certificate table
// and its zero padding for a signed one. When the padding is ambiguous (the
// trailer's own last bytes are zero), the candidate whose value is the end
// of the image's last section wins, else the one right before the table.
// Returns -1 when the stream is shorter than 4 bytes. Never raises for a
// malformed PE: anything that does not add up means "unsigned". Leaves the
// stream's position undefined.
int64_t SfxTrailerPosition(platform::TStream& s);

// An installer's trailer and the archive offset it names, read the one way
// every reader of installers reads it.
struct SfxTrailer {
    int64_t at = -1;     // where it lies (SfxTrailerPosition); -1: too short to hold one
    int32_t offset = 0;  // the archive's offset, as stored
    // The offset names a position of the file before the trailer; any other
    // offset leads to no archive.
    bool Inside() const { return at >= 0 && offset >= 0 && offset <= at; }
};

// Finds and reads s's trailer (at -1 when s is too short to hold one).
// Raises the stream's read error when the trailer cannot be read. Leaves
// the position undefined.
SfxTrailer ReadSfxTrailer(platform::TStream& s);

// Where a packer should end the trailer so signing adds no padding.
constexpr int64_t kSignAlignment = pe::kSignAlignment;

}  // namespace archive
