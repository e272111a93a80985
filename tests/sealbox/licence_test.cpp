// The publisher's licence in the installer window: a licence file's lines,
// the memo's list in a window design rewritten around them, and the PE
// resource writer that puts the new design into the stub, on a small PE
// built here with a resource tree and base relocations behind it.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.h"
#include "licence.h"
#include "peresource.h"
#include "platform/design.h"

namespace {

using sbtest::Bytes;
using sbtest::Get32At;
using sbtest::Put32At;

// Each case expects LicenceLines to return true exactly when no error is expected: a leading UTF-8
// byte order mark is dropped, LF and CR LF both end lines, a final line end adds no line while a
// blank line before it stays, a lone CR stays inside its line, text that is empty or only blanks
// is refused, and a NUL is reported by its offset (3 in "Nul\0byte").
TEST(Licence, LinesOfAFile) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;  // empty: refused with `error`
        std::string error;
    };
    const Case cases[] = {
        {"One\nTwo\n", {"One", "Two"}, ""},
        {"One\r\nTwo", {"One", "Two"}, ""},
        {"\xEF\xBB\xBFTitle\r\n\r\nText\r\n", {"Title", "", "Text"}, ""},
        {"Ends with a blank line\n\n", {"Ends with a blank line", ""}, ""},
        {"Tab\there, CR\rinside\n", {"Tab\there, CR\rinside"}, ""},
        {"", {}, "is empty"},
        {"\xEF\xBB\xBF\r\n \n", {}, "is empty"},
        {std::string("Nul\0byte", 8), {}, "holds a NUL byte at offset 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::vector<std::string> lines;
        std::string error;
        EXPECT_EQ(sealbox::LicenceLines(c.text, lines, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        // Lines are compared only on success; a refusal promises no content.
        if (c.error.empty()) {
            EXPECT_EQ(lines, c.lines);
        }
    }
}

// A design shaped like the installer's: Memo1's list holds the characters
// that end or join strings, and another component's list comes after it.
const char kDesign[] =
    "object Form1: TForm1\n"
    "  Caption = 'SelfExtractor'\n"
    "  object Memo1: TMemo\n"
    "    Left = 0\n"
    "    Lines.Strings = (\n"
    "      'Sample licence (first line)'\n"
    "      ''\n"
    "      'It''s long, ' +\n"
    "        'split with + and #13: '#13')'\n"
    "      ')')\n"
    "    ReadOnly = True\n"
    "  end\n"
    "  object Other: TMemo\n"
    "    Lines.Strings = (\n"
    "      'not the licence')\n"
    "  end\n"
    "end\n";

TEST(Licence, ReplacedInTheWindowDesign) {
    const std::string design = kDesign;
    // In Memo1's list '' inside quotes is one quote, + joins pieces across lines and #13 outside
    // quotes is a carriage return, so "'split with + and #13: '#13')'" reads as "split with + and
    // #13: \r)"; the last ")" is a string before the closing parenthesis, and Other's list is not
    // read.
    EXPECT_EQ(sealbox::DesignLicence(design),
              (std::vector<std::string>{"Sample licence (first line)", "", "It's long, split with + and #13: \r)", ")"}));

    // The texts carry the characters the design syntax treats specially, a line long enough to be
    // split, bytes above 127 and leading blank lines, each of which must read back unchanged.
    const std::vector<std::vector<std::string>> texts = {
        {"One line"},
        {"Quotes 'single' and \"double\", parens ( ) and + plus", "", "\tTabbed, #9 and #39 as text"},
        {std::string(200, 'x') + " a line longer than the writer's pieces", "Bytes \xE9\xFC\x80\xFF of a code page"},
        {"", "", "blank lines first"},
    };
    // head is where Memo1's list opens and tail the line end before ReadOnly, so everything
    // outside the list can be compared with the original.
    const size_t head = design.find("(\n      'Sample");
    const size_t tail = design.find("\n    ReadOnly");
    for (const std::vector<std::string>& lines : texts) {
        SCOPED_TRACE(testing::PrintToString(lines));
        const std::string replaced = sealbox::ReplaceLicence(design, lines);
        EXPECT_EQ(sealbox::DesignLicence(replaced), lines);
        // Everything around the list stays as it was, byte for byte.
        EXPECT_EQ(replaced.substr(0, head), design.substr(0, head));
        // The tail is taken from the end of replaced, since the list's length changes with the
        // text.
        EXPECT_EQ(replaced.substr(replaced.size() - (design.size() - tail)), design.substr(tail));
        // Printable ASCII only: the design's text never carries raw bytes.
        EXPECT_TRUE(std::all_of(replaced.begin(), replaced.end(),
                                [](char c) { return c == '\n' || (c >= 32 && c < 127); }));
    }

    // No Memo1 at all, a string that never closes, and a Memo1 with no list followed by a
    // component that has one, which must not be taken for the licence.
    for (const char* bad : {"object Form1: TForm1\nend\n",
                            "object Memo1: TMemo\n  Lines.Strings = (\n    'unterminated)\nend\n",
                            "object Memo1: TMemo\nend\nobject Other: TMemo\n  Lines.Strings = (\n    'x')\nend\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(sealbox::ReplaceLicence(bad, {"x"}), platform::EReadError);
    }
}

// --- A PE built here: .text, .rsrc with RCDATA "OTHER" and "TFORM1", then
// .reloc (or another section), file alignment 0x200, sections 0x1000.

constexpr uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000;
// The optional header lies 24 bytes past kPeHeader: the 4-byte PE signature and the 20-byte file
// header.
constexpr size_t kOptional = sbtest::kPeHeader + 24;
constexpr size_t kSections = sbtest::kSectionTable;
constexpr uint32_t kTextRva = 0x1000, kRsrcRva = 0x2000;
// Holds when the headers end at 0x200: .text's 0x180 bytes then fill one file unit, 0x200 to
// 0x400.
constexpr size_t kResourcesAt = 0x400;  // in the file, after the headers and .text

// Rounds v up to a multiple of a, e.g. Align(0x181, 0x200) = 0x200 and Align(0x200, 0x200) =
// 0x200; a must not be zero.
uint32_t Align(size_t v, uint32_t a) { return static_cast<uint32_t>((v + a - 1) / a * a); }

// Little-endian, as PE fields are stored.
void Put16At(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The resource section's bytes, laid out for the RVA kRsrcRva.
Bytes ResourceSection(const std::string& other, const std::string& design) {
    // 0xA4 bytes hold the three directory levels, two 16-byte data entries at 0x68 and 0x78, and
    // the two length-prefixed UTF-16 names, which end at 0xA2; resource data follows.
    Bytes r(0xA4, 0);
    // A directory's counts of named and numbered entries sit at 12 and 14 of its 16-byte header;
    // its 8-byte entries follow directly.
    auto dir = [&](size_t at, uint16_t named, uint16_t ids) {
        Put16At(r, at + 12, named);
        Put16At(r, at + 14, ids);
    };
    dir(0x00, 0, 1);  // root: type 10 (RCDATA)
    Put32At(r, 0x10, 10);
    // The high bit marks an offset to a subdirectory rather than to a data entry.
    Put32At(r, 0x14, 0x80000000u | 0x18);
    dir(0x18, 2, 0);  // names
    // A named entry's first word is its name string's offset with the high bit set; OTHER (0x88)
    // comes before TFORM1 (0x94), keeping the names in order.
    Put32At(r, 0x28, 0x80000000u | 0x88);
    Put32At(r, 0x2C, 0x80000000u | 0x38);
    Put32At(r, 0x30, 0x80000000u | 0x94);
    Put32At(r, 0x34, 0x80000000u | 0x50);
    dir(0x38, 0, 1);  // languages of OTHER, of TFORM1
    // Language 0x409, then the data entry's offset without the high bit, since it is a leaf.
    Put32At(r, 0x48, 0x409);
    Put32At(r, 0x4C, 0x68);
    dir(0x50, 0, 1);
    Put32At(r, 0x60, 0x409);
    Put32At(r, 0x64, 0x78);
    const std::u16string names[] = {u"OTHER", u"TFORM1"};
    size_t at = 0x88;
    // Each name is a 16-bit length and its UTF-16 units: OTHER takes 12 bytes from 0x88, TFORM1 14
    // bytes from 0x94.
    for (const std::u16string& n : names) {
        Put16At(r, at, static_cast<uint16_t>(n.size()));
        for (size_t i = 0; i < n.size(); ++i) Put16At(r, at + 2 + 2 * i, n[i]);
        at += 2 + 2 * n.size();
    }
    size_t entry = 0x68;
    for (const std::string* data : {&other, &design}) {
        // Each resource's data starts on a 4-byte boundary and its entry records the RVA, kRsrcRva
        // plus the offset here, and the size; with the 14-byte "other resource" the data sit at
        // 0xA4 and 0xB4.
        r.resize(Align(r.size(), 4));
        Put32At(r, entry, static_cast<uint32_t>(kRsrcRva + r.size()));
        Put32At(r, entry + 4, static_cast<uint32_t>(data->size()));
        r.insert(r.end(), data->begin(), data->end());
        entry += 16;
    }
    return r;
}

struct PeShape {
    const char* after = ".reloc";  // the section after .rsrc; nullptr: none
    uint32_t relocPage = kTextRva;  // the page the relocation block names
    size_t trailing = 0;            // bytes after the last section
    uint8_t filler = 0xEE;          // what they hold
};

// Lays the sections one after another from the end of the headers, each padded to the file
// alignment, then sets the section count, alignments, 16 data directories, initialised-data size,
// image size, and the resource and relocation directories.
Bytes BuildPe(const std::string& other, const std::string& design, const PeShape& shape = PeShape()) {
    const Bytes text(0x180, 0xC3);
    const Bytes rsrc = ResourceSection(other, design);
    // One relocation block: page RVA, block size 12, one entry 0x3004 (type 3, HIGHLOW, at offset
    // 4 of the page), and two zero bytes of padding.
    Bytes reloc(12, 0);
    Put32At(reloc, 0, shape.relocPage);
    Put32At(reloc, 4, 12);
    Put16At(reloc, 8, 0x3004);
    struct Sec {
        const char* name;
        const Bytes* bytes;
        uint32_t rva, raw;
    };
    std::vector<Sec> secs = {{".text", &text, kTextRva, 0}, {".rsrc", &rsrc, kRsrcRva, 0}};
    // The third section starts at the first page past .rsrc, e.g. 0x3000 while .rsrc is under
    // 0x1000 bytes.
    if (shape.after) secs.push_back({shape.after, &reloc, Align(kRsrcRva + rsrc.size(), kSectionAlign), 0});
    Bytes b = sbtest::MiniPe(0x200);
    // NumberOfSections lies 2 bytes into the file header, which follows the 4-byte signature.
    b[sbtest::kPeHeader + 4 + 2] = static_cast<uint8_t>(secs.size());
    Put32At(b, kOptional + 32, kSectionAlign);
    Put32At(b, kOptional + 36, kFileAlign);
    Put32At(b, kOptional + 92, 16);
    uint32_t initialized = 0;
    for (size_t i = 0; i < secs.size(); ++i) {
        Sec& s = secs[i];
        // Each section's raw offset is the image's current end, already file-aligned by the
        // previous pass.
        s.raw = static_cast<uint32_t>(b.size());
        const size_t h = kSections + 40 * i;
        // A 40-byte section header: name, virtual size, RVA, raw size and raw offset at 0, 8, 12,
        // 16 and 20.
        std::fill(b.begin() + h, b.begin() + h + 40, 0);
        std::copy(s.name, s.name + std::char_traits<char>::length(s.name), b.begin() + h);
        Put32At(b, h + 8, static_cast<uint32_t>(s.bytes->size()));
        Put32At(b, h + 12, s.rva);
        Put32At(b, h + 16, Align(s.bytes->size(), kFileAlign));
        Put32At(b, h + 20, s.raw);
        b.insert(b.end(), s.bytes->begin(), s.bytes->end());
        b.resize(Align(b.size(), kFileAlign));
        // Only the sections after .text count as initialised data.
        if (i > 0) initialized += Align(s.bytes->size(), kFileAlign);
    }
    Put32At(b, kOptional + 8, initialized);
    // SizeOfImage is the last section's end rounded up to the section alignment.
    Put32At(b, kOptional + 56, Align(secs.back().rva + secs.back().bytes->size(), kSectionAlign));
    // Data directory 2 is the resource table and 5 the base relocations, 8 bytes each (RVA, size);
    // only a section named .reloc gets directory 5.
    Put32At(b, kOptional + 96 + 2 * 8, kRsrcRva);
    Put32At(b, kOptional + 96 + 2 * 8 + 4, static_cast<uint32_t>(rsrc.size()));
    if (shape.after && std::string(shape.after) == ".reloc") {
        Put32At(b, kOptional + 96 + 5 * 8, secs.back().rva);
        Put32At(b, kOptional + 96 + 5 * 8 + 4, 12);
    }
    b.resize(b.size() + shape.trailing, shape.filler);
    return b;
}

struct SectionInfo {
    uint32_t virtualSize, rva, rawSize, raw;
};
SectionInfo Section(const Bytes& b, size_t i) {
    const size_t h = kSections + 40 * i;
    return {Get32At(b, h + 8), Get32At(b, h + 12), Get32At(b, h + 16), Get32At(b, h + 20)};
}

// In "grows across several pages" .rsrc goes from 0xB4+300 to 0xB4+9000 = 0x23DC bytes, ending at
// RVA 0x43DC, so the relocations that sat at 0x3000 must now lie on a page at 0x5000 or above.
TEST(PeResource, ReplacesTheDesignAndMovesTheRelocations) {
    const std::string other = "other resource";
    struct Case {
        const char* name;
        size_t before, after;  // design sizes
        const char* following;
        size_t signerPadding;  // zeros a signer put after the sections
    };
    const Case cases[] = {
        {"grows within its file alignment", 100, 150, ".reloc", 0},
        {"grows across several pages", 300, 9000, ".reloc", 0},
        {"shrinks", 5000, 10, ".reloc", 0},
        {"resources last", 300, 9000, nullptr, 0},
        {"a signed stub, its table cut off", 300, 900, ".reloc", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeShape shape;
        shape.after = c.following;
        shape.trailing = c.signerPadding;
        // Zeros, as a signer leaves, unlike the default 0xEE filler that the refusal test depends
        // on.
        shape.filler = 0;
        const Bytes before = BuildPe(other, std::string(c.before, 'd'), shape);
        Bytes image = before;
        const std::string design = sbtest::Text(c.after);
        sealbox::ReplaceRcData(image, "TFORM1", design);

        EXPECT_EQ(sealbox::ReadRcData(image, "TFORM1"), design);
        EXPECT_EQ(sealbox::ReadRcData(image, "OTHER"), other);
        // The headers' sizes agree with the sections as they now lie.
        const size_t count = c.following ? 3 : 2;
        const SectionInfo text = Section(image, 0), rsrc = Section(image, 1), last = Section(image, count - 1);
        // .text's first file unit must stay byte for byte.
        EXPECT_EQ(Bytes(image.begin() + text.raw, image.begin() + text.raw + 0x200),
                  Bytes(before.begin() + text.raw, before.begin() + text.raw + 0x200));
        EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
        EXPECT_EQ(rsrc.rawSize % kFileAlign, 0u);
        EXPECT_EQ(Get32At(image, kOptional + 96 + 2 * 8 + 4), rsrc.virtualSize);
        // The file ends where the last section's raw data ends, so a signer's zeros are not kept.
        EXPECT_EQ(image.size(), size_t{last.raw} + last.rawSize);
        EXPECT_EQ(Get32At(image, kOptional + 56), Align(last.rva + last.virtualSize, kSectionAlign));
        uint32_t initialized = 0;
        for (size_t i = 1; i < count; ++i) initialized += Section(image, i).rawSize;
        EXPECT_EQ(Get32At(image, kOptional + 8), initialized);
        if (c.following) {
            const SectionInfo relocBefore = Section(before, 2);
            EXPECT_GE(last.rva, rsrc.rva + rsrc.virtualSize);
            EXPECT_EQ(last.rva % kSectionAlign, 0u);
            EXPECT_EQ(last.raw % kFileAlign, 0u);
            EXPECT_EQ(Get32At(image, kOptional + 96 + 5 * 8), last.rva);
            // The relocation section's bytes move unchanged; the old copy runs to the old end less
            // the signer's padding.
            EXPECT_EQ(Bytes(image.begin() + last.raw, image.end()),
                      Bytes(before.begin() + relocBefore.raw, before.end() - static_cast<std::ptrdiff_t>(c.signerPadding)));
        }
    }
}

// Relocations that lie before the resources (here inside .text, as a
// stub whose resources were added again last may have them) stay where
// they are when the resources, last, grow.
TEST(PeResource, RelocationsBeforeTheResourcesStay) {
    PeShape shape;
    shape.after = nullptr;
    shape.filler = 0;
    Bytes image = BuildPe("other", std::string(300, 'd'), shape);
    // A relocation block 0x100 into .text, with directory 5 pointed at it and .rsrc last.
    const uint32_t relocAt = kTextRva + 0x100;
    const size_t block = Section(image, 0).raw + 0x100;
    Put32At(image, block, kTextRva);
    Put32At(image, block + 4, 12);
    Put16At(image, block + 8, 0x3004);
    Put16At(image, block + 10, 0);
    Put32At(image, kOptional + 96 + 5 * 8, relocAt);
    Put32At(image, kOptional + 96 + 5 * 8 + 4, 12);
    const std::string design = sbtest::Text(9000);
    sealbox::ReplaceRcData(image, "TFORM1", design);
    EXPECT_EQ(sealbox::ReadRcData(image, "TFORM1"), design);
    EXPECT_EQ(Get32At(image, kOptional + 96 + 5 * 8), relocAt);
}

// Each refusal must leave the image byte for byte as it was and carry the listed fragment in its
// message.
TEST(PeResource, RefusesWhatItCannotGrow) {
    struct Case {
        const char* name;
        Bytes image;
        const char* message;
    };
    PeShape data;
    data.after = ".data";
    PeShape trailing;
    // Seven 0xEE bytes; only zeros pass as a signer's padding.
    trailing.trailing = 7;  // not zeros, so no signer's padding
    PeShape relocatesResources;
    // The block names the page at 0x2000, so its relocation points into .rsrc.
    relocatesResources.relocPage = kRsrcRva;
    Bytes noDesign = BuildPe("x", "y");
    // 0x94 is TFORM1's length word, +2 its first unit, +2*5 its sixth, the '1'.
    noDesign[kResourcesAt + 0x94 + 2 + 2 * 5] = '2';  // TFORM1 becomes TFORM2
    const Case cases[] = {
        {"not a PE", Bytes(4096, 'M'), "no 32-bit Windows program"},
        {"no such resource", noDesign, "has no RCDATA resource TFORM1"},
        {"another section follows", BuildPe("x", "y", data), "a section other than the base relocations"},
        {"data after the sections", BuildPe("x", "y", trailing), "7 bytes of other data"},
        {"relocations into the resources", BuildPe("x", "y", relocatesResources), "base relocations name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = c.image;
        try {
            sealbox::ReplaceRcData(image, "TFORM1", "new");
            ADD_FAILURE() << "accepted";
        } catch (const sealbox::PeError& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
        // Checked after a refusal as well as after the failure above.
        EXPECT_EQ(image, c.image);
    }
}

}  // namespace
