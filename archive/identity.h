// The product identity block: 188 bytes of fixed-width 8-bit text fields
// that the packer writes into the stub's initialised data, right after the
// 16-byte marker "SEALBOX-IDENTITY" (which occurs once in sfx.exe).
//
//   offset width field            read as
//   0      50    ProductName      up to the first NUL, at most 50 chars
//   50     2     gap              never read
//   52     10    ProductVersion   up to the first NUL, at most 10 chars
//   62     2     gap
//   64     20    MainExeName      up to the first NUL, at most 20 chars
//   84     2     gap
//   86     50    TourProjectName  up to the first NUL, unbounded
//   136    2     gap
//   138    50    TourTargetExe    up to the first NUL, unbounded
//
// Bytes after a value's NUL and the gaps are undefined. The two tour fields
// are read without a bound, as the stub always has; their writer keeps a
// NUL inside the field (at most 49 characters).
//
// Portable: the stub reads its own block with these functions
// (app/ProductIdentity.h) and the packer reads and writes the block in a
// stub file with the same ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace identity {

constexpr char kMarker[] = "SEALBOX-IDENTITY";
constexpr size_t kMarkerSize = 16;
constexpr size_t kBlockSize = 188;

struct Field {
    const char* name;  // as the packer's listing names it
    size_t offset;
    size_t width;
    bool bounded;      // read with the width as the bound
};

constexpr Field kProductName{"ProductName", 0, 50, true};
constexpr Field kProductVersion{"ProductVersion", 52, 10, true};
constexpr Field kMainExeName{"MainExeName", 64, 20, true};
constexpr Field kTourProjectName{"TourProjectName", 86, 50, false};
constexpr Field kTourTargetExe{"TourTargetExe", 138, 50, false};
constexpr const Field* kFields[] = {&kProductName, &kProductVersion, &kMainExeName, &kTourProjectName,
                                    &kTourTargetExe};

// Bounded read: the bytes before the first NUL within the field's width, or
// all width bytes when there is none.
std::string ReadBounded(const uint8_t* block, const Field& f);
// Unbounded read: the bytes up to the first NUL. The caller guarantees a NUL
// follows (the stub: the block lies in its data; the packer reads with
// ReadFieldSafe).
std::string ReadUnbounded(const uint8_t* block, const Field& f);
// A field by its own rule; never reads past the end of [block, end): an
// unbounded field with no NUL before end stops there.
std::string ReadFieldSafe(const uint8_t* block, const uint8_t* end, const Field& f);

}  // namespace identity
