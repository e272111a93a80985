// The headers of a PE image (a Windows executable, 32 or 64-bit), read
// once over a window of the file's first bytes: its sections, its data
// directories, the Authenticode certificate table and where the image
// ends. The installer's trailer search, the packer's stub checks and its
// resource writer all read a stub through this one parser.
//
// Layout (offsets in bytes, every integer little-endian):
//
//   0x3C          int32  e_lfanew: offset of the signature "PE\0\0"
//   e_lfanew+4    20     file header: +2 NumberOfSections (16 bit),
//                                     +16 SizeOfOptionalHeader (16 bit)
//   e_lfanew+24   opt.   optional header: +0 magic 0x10B (PE32) or 0x20B
//                        (PE32+); for both: +8 SizeOfInitializedData,
//                        +32 SectionAlignment, +36 FileAlignment,
//                        +56 SizeOfImage, +64 CheckSum; then
//                        NumberOfRvaAndSizes and the data directories,
//                        8 bytes each (RVA, size), at +92 and +96 (PE32)
//                        or +108 and +112 (PE32+): 2 resources,
//                        4 certificates (a file offset, not an RVA),
//                        5 base relocations
//   then 40-byte section headers: +0 Name (8), +8 VirtualSize,
//                        +12 VirtualAddress, +16 SizeOfRawData,
//                        +20 PointerToRawData
//
// A signer pads the signed file with 0-7 zero bytes to a multiple of
// kSignAlignment, then appends the certificate table and names it in the
// certificates directory; the table ends the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class TStream;
}

namespace pe {

constexpr int64_t kLfanewOffset = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr int64_t kSignatureSize = 4;
constexpr int64_t kFileHeaderSize = 20;
constexpr int64_t kNumberOfSectionsOffset = 2;
constexpr int64_t kSizeOfOptionalHeaderOffset = 16;
constexpr uint16_t kMagicPE32 = 0x10B;
constexpr uint16_t kMagicPE32Plus = 0x20B;
constexpr int64_t kSizeOfInitializedDataOffset = 8;
constexpr int64_t kSectionAlignmentOffset = 32;
constexpr int64_t kFileAlignmentOffset = 36;
constexpr int64_t kSizeOfImageOffset = 56;
constexpr int64_t kCheckSumOffset = 64;
constexpr int64_t kNumberOfRvaAndSizesPE32 = 92;
constexpr int64_t kDataDirectoriesPE32 = 96;
constexpr int64_t kNumberOfRvaAndSizesPE32Plus = 108;
constexpr int64_t kDataDirectoriesPE32Plus = 112;
constexpr int64_t kDataDirectorySize = 8;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kCertificateDirectory = 4;
constexpr uint32_t kBaseRelocationDirectory = 5;
constexpr int64_t kSectionHeaderSize = 40;
constexpr int64_t kVirtualSizeOffset = 8;
constexpr int64_t kVirtualAddressOffset = 12;
constexpr int64_t kRawSizeOffset = 16;
constexpr int64_t kRawPointerOffset = 20;
constexpr int kMaxSections = 96;  // the PE loader's own limit

// The multiple of bytes a signer pads a file to before its certificate
// table.
constexpr int64_t kSignAlignment = 8;

// How much of a file ReadHeaders reads. A linker puts every header in the
// first page; 64 KB also holds the largest optional header its 16-bit size
// allows. An image whose headers lie further in is taken for no PE.
constexpr int64_t kHeaderWindow = 64 * 1024;
// What is read first: the headers of any program a linker wrote fit in it.
constexpr int64_t kFirstHeaderWindow = 4 * 1024;

struct Section {
    int64_t header = 0;  // file offset of its 40-byte header
    uint32_t virtualSize = 0, address = 0, rawSize = 0, rawPointer = 0;
};

struct DataDirectory {
    int64_t entry = 0;     // file offset of its 8-byte entry
    uint32_t address = 0;  // an RVA; for the certificates a file offset
    uint32_t size = 0;
};

// Where a signature lies: the table ends the file, and the signed content
// ends where it begins.
struct CertificateTable {
    int64_t offset = 0;
    int64_t size = 0;
    int64_t entry = 0;  // file offset of the directory entry naming it
};

struct Image {
    uint16_t magic = 0;           // kMagicPE32 or kMagicPE32Plus
    int64_t optionalHeader = 0;   // file offset of the optional header
    int64_t sectionTable = 0;     // file offset of the first section header
    uint32_t sectionAlignment = 0, fileAlignment = 0;
    // Every directory entry the optional header has room for. The loader
    // reads only the first NumberOfRvaAndSizes of them (LoaderDirectories);
    // signers read the certificates' entry wherever there is room for it.
    std::vector<DataDirectory> directories;
    uint32_t numberOfRvaAndSizes = 0;
    std::vector<Section> sections;

    bool IsPE32() const { return magic == kMagicPE32; }
    // File offsets of the optional header's fields a packer rewrites.
    int64_t ChecksumField() const { return optionalHeader + kCheckSumOffset; }
    int64_t SizeOfImageField() const { return optionalHeader + kSizeOfImageOffset; }
    int64_t SizeOfInitializedDataField() const { return optionalHeader + kSizeOfInitializedDataOffset; }
    // How many directories the loader reads: NumberOfRvaAndSizes, at most
    // as many as the optional header holds.
    uint32_t LoaderDirectories() const;
    // The index of the section whose memory holds rva, or -1.
    int SectionOf(uint32_t rva) const;
    // The end of the last section's data in the file (where an installer's
    // archive begins); -1 when no section has data in the file.
    int64_t End() const;
    // True when the certificates' entry names a non-empty table that ends
    // exactly at fileSize and begins after the section table; fills table. A
    // table that would begin inside the headers that name it (at 0, say)
    // is damage: cutting the file there would cut the image.
    bool Certificates(int64_t fileSize, CertificateTable& table) const;
};

// Why a window holds no image.
enum class HeaderFault {
    kNone,
    kNotPe,      // no "MZ", no PE signature (or none inside the window), or
                 // a magic other than PE32 and PE32+
    kCutShort,   // the optional header or the section table runs past the window
    kMalformed,  // an optional header too short for its directories, or more sections than the loader takes
};

// Parses the headers in window[0, size): the file's first size bytes, or
// all of it. Fills image and returns kNone, or returns the fault, leaving
// image unspecified. Reads nothing outside the window; never raises.
HeaderFault ParseHeaders(const uint8_t* window, size_t size, Image& image);

// ParseHeaders over the first kHeaderWindow bytes of s (all of s when it is
// shorter), read as far as the headers need: the first kFirstHeaderWindow
// bytes, and the rest of the window only for an "MZ" file whose headers
// those do not hold. A read that fails or comes short leaves a shorter
// window.
// Raises only what s raises on reading; leaves the position undefined.
HeaderFault ReadHeaders(platform::TStream& s, Image& image);

}  // namespace pe
