// The installer stub as a file: finding its identity block (right after the
// "SEALBOX-IDENTITY" marker, archive/identity.h), filling a new block,
// and copying the stub with the block replaced, all by streaming.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/identity.h"

namespace platform {
class TStream;
}

namespace sealbox {

using IdentityBlock = std::array<uint8_t, identity::kBlockSize>;

// The five values, in the order of identity::kFields.
struct IdentityValues {
    std::string productName, productVersion, mainExeName, tourProjectName, tourTargetExe;
    const std::string& operator[](size_t i) const;
};

// The longest value each field takes when written: its width for the three
// bounded fields, one less for the two tour fields, whose reader needs a
// NUL inside the field.
size_t MaxValueLength(const identity::Field& f);

// Nothing when every value (already in codePage, which the messages name)
// fits its field, else a message for each that does not: too many bytes
// (with the limit) or a NUL inside.
std::vector<std::string> CheckIdentityValues(const IdentityValues& v, int codePage);

// A block holding the values: each value from its field's first byte, a
// NUL after it when it is shorter than the field, every other byte zero.
// The caller has checked the values (CheckIdentityValues).
IdentityBlock MakeIdentityBlock(const IdentityValues& v);

// Where the marker occurs in the first `limit` bytes of s (read from
// offset 0): the offset of its first occurrence and how many there are.
struct MarkerScan {
    int64_t first = -1;
    int count = 0;
};
MarkerScan ScanForMarker(platform::TStream& s, int64_t limit);

// Copies the first `size` bytes of stub to out, with the identity block
// at blockOffset replaced by block. Raises the streams' errors.
void CopyStubWithIdentity(platform::TStream& stub, int64_t size, int64_t blockOffset, const IdentityBlock& block,
                          platform::TStream& out);

}  // namespace sealbox
