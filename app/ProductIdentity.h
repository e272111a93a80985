// The stub's own identity block, read with the block's format
// (archive/identity.h), which the packer shares.
#pragma once

#include <cstdint>
#include <string>

#include "archive/identity.h"

namespace identity {

// The stub's own block (ProductIdentityData.cpp): the marker, the block
// right after it, and a zero byte that is never rewritten.
struct IdentityStorage {
    char marker[kMarkerSize];
    uint8_t block[kBlockSize];
    // An unbounded read of a tour field whose NUL a damaged block lacks
    // still stops here.
    uint8_t guard;
};
static_assert(sizeof(IdentityStorage) == kMarkerSize + kBlockSize + 1, "the block follows the marker directly");
// Defined by the stub only; tests of the stub's window may rewrite it as
// the packer does.
extern "C" volatile IdentityStorage sealbox_identity_storage;

// The stub's five read operations over its own block.
std::string ProductName();
std::string ProductVersion();
std::string MainExeName();
std::string TourProjectName();
std::string TourTargetExe();

}  // namespace identity
