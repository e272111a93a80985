// Finding the trailer of a self-extracting file, signed or not, over PE
// images built here byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "archive/le.h"
#include "archive/sfx.h"
#include "pe/image.h"
#include "platform/streams.h"

namespace {

constexpr uint32_t kLfanew = 0x40;
constexpr uint32_t kImageEnd = 0x400;

struct Image {
    std::vector<uint8_t> bytes;
    void Put32(size_t at, uint32_t v) { archive::PutLE32(&bytes[at], static_cast<int32_t>(v)); }
    void Put16(size_t at, uint16_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Append(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
    void Append32(uint32_t v) {
        bytes.resize(bytes.size() + 4);
        Put32(bytes.size() - 4, v);
    }
};

// A PE32 image of one section ending at kImageEnd, then an archive stand-in
// and the trailer holding trailerValue.
Image MakeStub(uint32_t trailerValue, uint16_t magic = 0x10B) {
    Image im;
    im.bytes.assign(kImageEnd, 0);
    im.bytes[0] = 'M';
    im.bytes[1] = 'Z';
    im.Put32(0x3C, kLfanew);
    im.Put32(kLfanew, 0x00004550);
    const uint16_t optSize = magic == 0x10B ? 224 : 240;
    im.Put16(kLfanew + 4 + 2, 1);
    im.Put16(kLfanew + 4 + 16, optSize);
    im.Put16(kLfanew + 24, magic);
    const size_t section = kLfanew + 24 + optSize;
    im.Put32(section + 16, 0x200);
    im.Put32(section + 20, 0x200);
    im.Append({0, 0, 0, 0, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // a header-only archive
    im.Append32(trailerValue);
    return im;
}

// Signs the image the way a signer does: zero padding to 8 bytes, then a
// certificate table named by the security directory.
void Sign(Image& im, uint16_t magic = 0x10B) {
    while (im.bytes.size() % 8) im.bytes.push_back(0);
    const uint32_t table = static_cast<uint32_t>(im.bytes.size());
    for (int i = 0; i < 24; ++i) im.bytes.push_back(static_cast<uint8_t>(0xA0 + i));
    const size_t dir = kLfanew + 24 + (magic == 0x10B ? 128 : 144);
    im.Put32(dir, table);
    im.Put32(dir + 4, 24);
}

int64_t Locate(const Image& im) {
    platform::TMemoryStream s(im.bytes);
    return archive::SfxTrailerPosition(s);
}

int32_t TrailerAt(const Image& im, int64_t pos) { return archive::GetLE32(&im.bytes[static_cast<size_t>(pos)]); }

}  // namespace

TEST(SfxTrailer, UnsignedIsTheLastFourBytes) {
    Image im = MakeStub(kImageEnd);
    EXPECT_EQ(Locate(im), static_cast<int64_t>(im.bytes.size()) - 4);
}

TEST(SfxTrailer, SignedFindsTheTrailerBeforeTheTableWhateverThePadding) {
    // Archive lengths that leave every padding length from 0 to 7.
    for (int extra = 0; extra < 8; ++extra) {
        for (uint16_t magic : {uint16_t(0x10B), uint16_t(0x20B)}) {
            SCOPED_TRACE(testing::Message() << "extra " << extra << " magic " << magic);
            Image im = MakeStub(kImageEnd, magic);
            // Lengthen the archive stand-in in front of the trailer.
            im.bytes.insert(im.bytes.end() - 4, static_cast<size_t>(extra), uint8_t(0x55));
            const int64_t expected = static_cast<int64_t>(im.bytes.size()) - 4;
            Sign(im, magic);
            const int64_t pos = Locate(im);
            EXPECT_EQ(pos, expected);
            EXPECT_EQ(TrailerAt(im, pos), static_cast<int32_t>(kImageEnd));
        }
    }
}

TEST(SfxTrailer, TrailerEndingInZeroBytesIsNotTakenForPadding) {
    // 0x400 ends in two zero bytes (00 04 00 00): with 3 bytes of padding the
    // zero run is 5 long; the value that names the image end wins.
    Image im = MakeStub(kImageEnd);
    im.bytes.insert(im.bytes.end() - 4, 5, uint8_t(0x55));
    const int64_t expected = static_cast<int64_t>(im.bytes.size()) - 4;
    Sign(im);
    EXPECT_EQ(Locate(im), expected);
}

// A malformed signature is none: the trailer is the last four bytes, and
// the packer finds no signature to cut off a stub.
TEST(SfxTrailer, MalformedOrOtherFilesFallBackToTheLastFourBytes) {
    struct Case {
        const char* what;
        void (*damage)(Image&);
    } cases[] = {
        {"not MZ", [](Image& im) { im.bytes[0] = 'X'; }},
        {"e_lfanew past the end", [](Image& im) { im.Put32(0x3C, 0x7FFFFFF0); }},
        {"no PE signature", [](Image& im) { im.Put32(kLfanew, 0x12345678); }},
        {"unknown magic", [](Image& im) { im.Put16(kLfanew + 24, 0x999); }},
        {"optional header too short", [](Image& im) { im.Put16(kLfanew + 4 + 16, 64); }},
        {"table not at the end", [](Image& im) { im.bytes.push_back(1); }},
        {"table size zero", [](Image& im) { im.Put32(kLfanew + 24 + 128 + 4, 0); }},
        {"table inside the headers",
         [](Image& im) {
             im.Put32(kLfanew + 24 + 128, kLfanew);
             im.Put32(kLfanew + 24 + 128 + 4, static_cast<uint32_t>(im.bytes.size()) - kLfanew);
         }},
        {"table from the file's start",
         [](Image& im) {
             im.Put32(kLfanew + 24 + 128, 0);
             im.Put32(kLfanew + 24 + 128 + 4, static_cast<uint32_t>(im.bytes.size()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image im = MakeStub(kImageEnd);
        Sign(im);
        c.damage(im);
        EXPECT_EQ(Locate(im), static_cast<int64_t>(im.bytes.size()) - 4);
        platform::TMemoryStream s(im.bytes);
        pe::Image image;
        pe::CertificateTable table;
        EXPECT_FALSE(pe::ReadHeaders(s, image) == pe::HeaderFault::kNone &&
                     image.Certificates(static_cast<int64_t>(im.bytes.size()), table))
            << "no signature for the packer to cut off";
    }
}

TEST(SfxTrailer, TooShortAndTinyFiles) {
    Image empty;
    EXPECT_EQ(Locate(empty), -1);
    Image three;
    three.bytes = {'M', 'Z', 0};
    EXPECT_EQ(Locate(three), -1);
    Image four;
    four.bytes = {'M', 'Z', 0, 0};
    EXPECT_EQ(Locate(four), 0);
}
