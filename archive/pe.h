// The parts of the PE (Windows executable) layout that the trailer search
// and the packer read, drawn once. Offsets in bytes, integers little-endian:
//
//   0x3C          int32  e_lfanew: offset of "PE\0\0"
//   e_lfanew+4    20     file header: +2 NumberOfSections (16 bit),
//                                     +16 SizeOfOptionalHeader (16 bit)
//   e_lfanew+24   opt.   optional header: +0 magic 0x10B (PE32) or 0x20B
//                        (PE32+); for PE32: +8 SizeOfInitializedData,
//                        +32 SectionAlignment, +36 FileAlignment,
//                        +56 SizeOfImage, +64 CheckSum, +92
//                        NumberOfRvaAndSizes, +96 the data directories,
//                        8 bytes each (RVA, size): 2 resources, 4
//                        certificates (a file offset: security directory at
//                        +128, +144 for PE32+), 5 base relocations
//   then 40-byte section headers: +0 Name (8), +8 VirtualSize,
//                        +12 VirtualAddress, +16 SizeOfRawData,
//                        +20 PointerToRawData
#pragma once

#include <cstdint>

namespace archive::pe {

constexpr int64_t kLfanewOffset = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr int64_t kFileHeaderSize = 20;
constexpr int64_t kNumberOfSectionsOffset = 2;
constexpr int64_t kSizeOfOptionalHeaderOffset = 16;
constexpr uint16_t kMagicPE32 = 0x10B;
constexpr uint16_t kMagicPE32Plus = 0x20B;
constexpr int64_t kSecurityDirPE32 = 128;
constexpr int64_t kSecurityDirPE32Plus = 144;
constexpr int64_t kSizeOfInitializedDataOffset = 8;
constexpr int64_t kSectionAlignmentOffset = 32;
constexpr int64_t kFileAlignmentOffset = 36;
constexpr int64_t kSizeOfImageOffset = 56;
constexpr int64_t kCheckSumOffset = 64;
constexpr int64_t kNumberOfRvaAndSizesOffset = 92;
constexpr int64_t kDataDirectoriesOffset = 96;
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

}  // namespace archive::pe
