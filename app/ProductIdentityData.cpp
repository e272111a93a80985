// The stub's own identity block. It lives in initialised data directly
// after the marker, and is volatile so the compiler never folds its
// build-time contents into the code: the packer rewrites it in the file.
#include "ProductIdentity.h"

namespace identity {

// Spelled out character by character: the marker text must occur exactly
// once in the executable, and only here.
extern "C" {
__attribute__((used)) volatile IdentityStorage sealbox_identity_storage = {
    {'S', 'E', 'A', 'L', 'B', 'O', 'X', '-', 'I', 'D', 'E', 'N', 'T', 'I', 'T', 'Y'},
    {0},
    0,
};
}

namespace {
const uint8_t* Block() { return const_cast<const uint8_t*>(sealbox_identity_storage.block); }
}  // namespace

std::string ProductName() { return ReadBounded(Block(), kProductName); }
std::string ProductVersion() { return ReadBounded(Block(), kProductVersion); }
std::string MainExeName() { return ReadBounded(Block(), kMainExeName); }
std::string TourProjectName() { return ReadUnbounded(Block(), kTourProjectName); }
std::string TourTargetExe() { return ReadUnbounded(Block(), kTourTargetExe); }

}  // namespace identity
