// The PE header parser over images built here byte by byte: what it reads
// from a sound PE32 and PE32+, and each way a window fails to hold one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pe/image.h"
#include "platform/streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The headers sit at 0x80, so the optional header starts 24 bytes later (a 4-byte signature plus a
// 20-byte file header), at 0x98.
constexpr uint32_t kLfanew = 0x80;
constexpr uint32_t kOptional = kLfanew + 24;

// Writes little-endian, low byte first: 0x1234 becomes 0x34 then 0x12. There is no bounds check,
// so at + 1 must lie inside b.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Same little-endian order over four bytes: byte i takes bits 8*i to 8*i+7.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fields Build varies. The defaults give a PE32 declaring 16 directories, with three sections
// whose raw data ends at 0x700, the size of Build's buffer.
struct Shape {
    uint16_t magic = pe::kMagicPE32;
    uint32_t numberOfRvaAndSizes = 16;
    // (raw pointer, raw size) per section; the second is empty in the file.
    std::vector<std::pair<uint32_t, uint32_t>> sections = {{0x400, 0x200}, {0, 0}, {0x600, 0x100}};
};

// This is the SizeOfOptionalHeader Build writes. The section table follows right after it, and
// ReadsPE32AndPE32Plus expects 16 directories from either size.
uint16_t OptionalSize(uint16_t magic) { return magic == pe::kMagicPE32Plus ? 240 : 224; }
// File offset of directory 0. NumberOfRvaAndSizes is written into the 4 bytes just before it.
uint32_t Directories(uint16_t magic) {
    return kOptional + (magic == pe::kMagicPE32Plus ? pe::kDataDirectoriesPE32Plus : pe::kDataDirectoriesPE32);
}
// 0x98 + 224 = 0x178 for PE32, and 0x98 + 240 = 0x188 for PE32+.
uint32_t SectionTable(uint16_t magic) { return kOptional + OptionalSize(magic); }

// An image of headers and sections, each directory i holding (0x1000 * i,
// 0x10 + i), each section i at VirtualAddress 0x1000 * (i + 1).
Bytes Build(const Shape& shape = Shape()) {
    // A zeroed 0x700-byte buffer. Section 2's raw data, 0x600 + 0x100, ends exactly at the
    // buffer's end, which End() is checked against.
    Bytes b(0x700, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, pe::kLfanewOffset, kLfanew);
    Put32(b, kLfanew, pe::kPeSignature);
    // The + 4 skips the PE signature to reach the file header's fields.
    Put16(b, kLfanew + 4 + pe::kNumberOfSectionsOffset, static_cast<uint16_t>(shape.sections.size()));
    Put16(b, kLfanew + 4 + pe::kSizeOfOptionalHeaderOffset, OptionalSize(shape.magic));
    Put16(b, kOptional, shape.magic);
    Put32(b, kOptional + pe::kSectionAlignmentOffset, 0x1000);
    Put32(b, kOptional + pe::kFileAlignmentOffset, 0x200);
    // The declared count is written apart from the entries, so tests can declare fewer or more
    // directories than the 16 always written.
    Put32(b, Directories(shape.magic) - 4, shape.numberOfRvaAndSizes);
    for (uint32_t i = 0; i < 16; ++i) {
        Put32(b, Directories(shape.magic) + 8 * i, 0x1000 * i);
        Put32(b, Directories(shape.magic) + 8 * i + 4, 0x10 + i);
    }
    for (size_t i = 0; i < shape.sections.size(); ++i) {
        // Each section header takes 40 bytes, so section 2's header lies 80 bytes into the table.
        const size_t h = SectionTable(shape.magic) + 40 * i;
        // With a virtual size of 0x800, section 2 covers RVAs 0x3000 to 0x37FF, which the
        // SectionOf checks probe at both edges.
        Put32(b, h + pe::kVirtualSizeOffset, 0x800);
        Put32(b, h + pe::kVirtualAddressOffset, static_cast<uint32_t>(0x1000 * (i + 1)));
        Put32(b, h + pe::kRawSizeOffset, shape.sections[i].second);
        Put32(b, h + pe::kRawPointerOffset, shape.sections[i].first);
    }
    return b;
}

// Adapts a byte vector to ParseHeaders' pointer-and-size form.
pe::HeaderFault Parse(const Bytes& b, pe::Image& image) { return pe::ParseHeaders(b.data(), b.size(), image); }

TEST(PeImage, ReadsPE32AndPE32Plus) {
    for (uint16_t magic : {pe::kMagicPE32, pe::kMagicPE32Plus}) {
        SCOPED_TRACE(magic);
        Shape shape;
        shape.magic = magic;
        pe::Image image;
        ASSERT_EQ(Parse(Build(shape), image), pe::HeaderFault::kNone);
        EXPECT_EQ(image.IsPE32(), magic == pe::kMagicPE32);
        EXPECT_EQ(image.optionalHeader, kOptional);
        EXPECT_EQ(image.sectionTable, SectionTable(magic));
        // The checksum field lies 64 bytes into the optional header for both magics.
        EXPECT_EQ(image.ChecksumField(), kOptional + 64);
        EXPECT_EQ(image.sectionAlignment, 0x1000u);
        EXPECT_EQ(image.fileAlignment, 0x200u);
        ASSERT_EQ(image.directories.size(), 16u);
        // The entry is the file offset of the directory's 8-byte slot: 5 * 8 = 40 bytes past
        // directory 0.
        EXPECT_EQ(image.directories[5].entry, Directories(magic) + 40);
        EXPECT_EQ(image.directories[5].address, 0x5000u);
        EXPECT_EQ(image.directories[5].size, 0x15u);
        ASSERT_EQ(image.sections.size(), 3u);
        EXPECT_EQ(image.sections[2].header, SectionTable(magic) + 80);
        EXPECT_EQ(image.sections[2].address, 0x3000u);
        EXPECT_EQ(image.sections[2].rawPointer, 0x600u);
        // 0x37FF is section 2's last byte. 0x3800 lies past every section, so it maps to -1.
        EXPECT_EQ(image.SectionOf(0x37FF), 2);
        EXPECT_EQ(image.SectionOf(0x3800), -1);
        // The section empty in the file counts for nothing.
        EXPECT_EQ(image.End(), 0x700);
    }
}

TEST(PeImage, TheLoaderReadsOnlyTheDirectoriesItIsTold) {
    // directories keeps all 16 written entries whatever is declared. LoaderDirectories clamps the
    // declared count, so 0xFFFFFFFF gives 16 and 0 gives 0.
    for (uint32_t declared : {0u, 5u, 16u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(declared);
        Shape shape;
        shape.numberOfRvaAndSizes = declared;
        pe::Image image;
        ASSERT_EQ(Parse(Build(shape), image), pe::HeaderFault::kNone);
        EXPECT_EQ(image.directories.size(), 16u);
        EXPECT_EQ(image.LoaderDirectories(), std::min(declared, 16u));
    }
}

TEST(PeImage, NoSectionWithDataHasNoEnd) {
    Shape shape;
    // A section with a raw pointer but no raw size has no data in the file. End() then gives -1,
    // just as it does with no sections at all.
    shape.sections = {{0x400, 0}};
    pe::Image image;
    ASSERT_EQ(Parse(Build(shape), image), pe::HeaderFault::kNone);
    EXPECT_EQ(image.End(), -1);
    shape.sections.clear();
    ASSERT_EQ(Parse(Build(shape), image), pe::HeaderFault::kNone);
    EXPECT_EQ(image.End(), -1);
}

// The certificates' entry (directory 4) names a table in the file, not in
// memory: only one that ends the file and follows the headers is a table.
TEST(PeImage, CertificateTable) {
    struct Case {
        const char* what;
        uint32_t offset, size;
        int64_t fileSize;
        bool found;
    };
    // The end of the default three-section table: 0x178 + 120 = 0x1F0.
    const uint32_t table = SectionTable(pe::kMagicPE32) + 3 * 40;
    // A table counts only when offset + size equals the file size exactly, as 0x728 against 0x727
    // and 0x729 shows. The last case ends at 0x100000010, and it expects true, so the sum must not
    // wrap at 32 bits.
    const Case cases[] = {
        {"ends the file", 0x700, 0x28, 0x728, true},
        {"right after the section table", table, 0x700 - table, 0x700, true},
        {"empty", 0x700, 0, 0x700, false},
        {"short of the end", 0x700, 0x28, 0x729, false},
        {"past the end", 0x700, 0x28, 0x727, false},
        {"inside the section table", table - 1, 0x701 - table, 0x700, false},
        {"from the file's start", 0, 0x700, 0x700, false},
        {"ending past 4 GB", 0xFFFFFFF0u, 0x20, int64_t{0xFFFFFFF0u} + 0x20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = Build();
        // This overwrites directory 4, where Build wrote (0x4000, 0x14).
        Put32(b, Directories(pe::kMagicPE32) + 8 * pe::kCertificateDirectory, c.offset);
        Put32(b, Directories(pe::kMagicPE32) + 8 * pe::kCertificateDirectory + 4, c.size);
        pe::Image image;
        ASSERT_EQ(Parse(b, image), pe::HeaderFault::kNone);
        pe::CertificateTable t;
        ASSERT_EQ(image.Certificates(c.fileSize, t), c.found);
        if (c.found) {
            EXPECT_EQ(t.offset, c.offset);
            EXPECT_EQ(t.size, c.size);
            EXPECT_EQ(t.entry, Directories(pe::kMagicPE32) + 8 * pe::kCertificateDirectory);
        }
    }
}

TEST(PeImage, AnOptionalHeaderWithoutRoomForTheCertificatesHasNone) {
    Bytes b = Build();
    // Room for directories 0-3 only; the section table moves up with it.
    const uint16_t optionalSize = pe::kDataDirectoriesPE32 + 4 * 8;
    Put16(b, kLfanew + 4 + pe::kSizeOfOptionalHeaderOffset, optionalSize);
    Put32(b, Directories(pe::kMagicPE32) + 8 * pe::kCertificateDirectory, 0x700);
    pe::Image image;
    ASSERT_EQ(Parse(b, image), pe::HeaderFault::kNone);
    EXPECT_EQ(image.directories.size(), 4u);
    pe::CertificateTable t;
    EXPECT_FALSE(image.Certificates(0x728, t));
}

// Each case damages a fresh Build. A missing or unknown structure gives kNotPe, inconsistent
// header sizes or counts give kMalformed, and a declared size running past the bytes gives
// kCutShort.
TEST(PeImage, RefusesWhatHoldsNoImage) {
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
        pe::HeaderFault fault;
    };
    const Case cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, pe::HeaderFault::kNotPe},
        {"only MZ", [](Bytes& b) { b.resize(2); }, pe::HeaderFault::kNotPe},
        {"not MZ", [](Bytes& b) { b[1] = 'X'; }, pe::HeaderFault::kNotPe},
        {"cut inside e_lfanew", [](Bytes& b) { b.resize(pe::kLfanewOffset + 3); }, pe::HeaderFault::kNotPe},
        {"e_lfanew past the end", [](Bytes& b) { Put32(b, pe::kLfanewOffset, 0x7FFFFFF0); }, pe::HeaderFault::kNotPe},
        {"e_lfanew wraps", [](Bytes& b) { Put32(b, pe::kLfanewOffset, 0xFFFFFFFE); }, pe::HeaderFault::kNotPe},
        {"cut inside the file header", [](Bytes& b) { b.resize(kLfanew + 20); }, pe::HeaderFault::kNotPe},
        {"no PE signature", [](Bytes& b) { Put32(b, kLfanew, 0x00004551); }, pe::HeaderFault::kNotPe},
        {"unknown magic", [](Bytes& b) { Put16(b, kOptional, 0x107); }, pe::HeaderFault::kNotPe},
        {"optional header too short for its directories",
         [](Bytes& b) { Put16(b, kLfanew + 4 + pe::kSizeOfOptionalHeaderOffset, pe::kDataDirectoriesPE32 - 1); },
         pe::HeaderFault::kMalformed},
        {"PE32+ with a PE32's directory offset",
         [](Bytes& b) {
             Put16(b, kOptional, pe::kMagicPE32Plus);
             // This is one directory entry less than the PE32+ directory offset, so no directory
             // fits.
             Put16(b, kLfanew + 4 + pe::kSizeOfOptionalHeaderOffset, pe::kDataDirectoriesPE32Plus - 8);
         },
         pe::HeaderFault::kMalformed},
        {"more sections than the loader takes",
         [](Bytes& b) { Put16(b, kLfanew + 4 + pe::kNumberOfSectionsOffset, pe::kMaxSections + 1); },
         pe::HeaderFault::kMalformed},
        {"cut inside the optional header", [](Bytes& b) { b.resize(kOptional + 100); }, pe::HeaderFault::kCutShort},
        {"cut inside the section table", [](Bytes& b) { b.resize(SectionTable(pe::kMagicPE32) + 3 * 40 - 1); },
         pe::HeaderFault::kCutShort},
        {"optional header runs past the end",
         [](Bytes& b) { Put16(b, kLfanew + 4 + pe::kSizeOfOptionalHeaderOffset, 0xFFFF); },
         pe::HeaderFault::kCutShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = Build();
        c.damage(b);
        pe::Image image;
        EXPECT_EQ(Parse(b, image), c.fault);
    }
}

// A stream is read through a window of its first bytes only.
TEST(PeImage, ReadHeadersFromAStream) {
    // ReadHeaders reads only the first kHeaderWindow bytes of the stream. In the second case the
    // 24 + 224 + 120 header bytes end exactly at the window. One byte later the section table
    // crosses it and gives kCutShort, and at the window itself not even the signature is read,
    // which gives kNotPe.
    struct Case {
        const char* what;
        uint32_t lfanew;
        pe::HeaderFault fault;
    };
    const Case cases[] = {
        {"headers at the start", kLfanew, pe::HeaderFault::kNone},
        {"headers ending at the window's end", pe::kHeaderWindow - 24 - 224 - 3 * 40, pe::HeaderFault::kNone},
        {"section table past the window", pe::kHeaderWindow - 24 - 224 - 3 * 40 + 1, pe::HeaderFault::kCutShort},
        {"signature past the window", pe::kHeaderWindow, pe::HeaderFault::kNotPe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes headers = Build();
        // The same headers moved to c.lfanew, in a file reaching well past
        // the window.
        Bytes b(pe::kHeaderWindow + 0x1000, 0);
        std::memcpy(b.data(), headers.data(), 0x40);
        std::memcpy(b.data() + c.lfanew, headers.data() + kLfanew, 24 + 224 + 3 * 40);
        Put32(b, pe::kLfanewOffset, c.lfanew);
        platform::TMemoryStream s(b);
        pe::Image image;
        EXPECT_EQ(pe::ReadHeaders(s, image), c.fault);
        if (c.fault == pe::HeaderFault::kNone) {
            // The section table follows the 24-byte signature and file header and the 224-byte
            // PE32 optional header.
            EXPECT_EQ(image.sectionTable, c.lfanew + 24 + 224);
        }
    }
    // An empty stream has no MZ to read, so it gives kNotPe.
    platform::TMemoryStream empty{Bytes()};
    pe::Image image;
    EXPECT_EQ(pe::ReadHeaders(empty, image), pe::HeaderFault::kNotPe);
}

}  // namespace
