#include "peresource.h"

#include <algorithm>

#include "archive/le.h"
#include "pe/image.h"
#include "platform/streams.h"

namespace sealbox {

namespace {

using pe::Image;
using pe::Section;

constexpr size_t kResourceDirectoryHeaderSize = 16;
constexpr size_t kNamedEntriesOffset = 12;
constexpr size_t kIdEntriesOffset = 14;
constexpr size_t kResourceEntrySize = 8;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kRtRcData = 10;
constexpr size_t kRelocationBlockHeaderSize = 8;
constexpr uint32_t kDataAlignment = 4;

using Bytes = std::vector<uint8_t>;

uint32_t AlignUp(uint32_t v, uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

size_t Need(const Bytes& b, size_t at, size_t n) {
    if (at > b.size() || n > b.size() - at) throw PeError("the image is cut short in its headers or resources");
    return at;
}
uint32_t U32(const Bytes& b, size_t at) { return static_cast<uint32_t>(archive::GetLE32(&b[Need(b, at, 4)])); }
uint16_t U16(const Bytes& b, size_t at) { return archive::GetLE16(&b[Need(b, at, 2)]); }
void Put32(Bytes& b, size_t at, uint32_t v) { archive::PutLE32(&b[Need(b, at, 4)], static_cast<int32_t>(v)); }

// The file offset of n bytes at rva, all within one section's raw data.
size_t FileOffset(const Image& im, uint32_t rva, uint32_t n) {
    const int i = im.SectionOf(rva);
    if (i < 0) throw PeError("a resource lies outside every section");
    const Section& s = im.sections[static_cast<size_t>(i)];
    const uint32_t into = rva - s.address;
    if (into > s.rawSize || n > s.rawSize - into || uint64_t{s.rawPointer} + into > SIZE_MAX)
        throw PeError("a resource lies outside its section's data");
    return s.rawPointer + into;
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The whole file is the window: the resources lie far past the headers.
Image ParseImage(const Bytes& b) {
    Image im;
    switch (pe::ParseHeaders(b.data(), b.size(), im)) {
        case pe::HeaderFault::kNone:
            break;
        case pe::HeaderFault::kNotPe:
            throw PeError("it is no 32-bit Windows program (PE32)");
        case pe::HeaderFault::kCutShort:
            throw PeError("the image is cut short in its headers or resources");
        case pe::HeaderFault::kMalformed:
            throw PeError("its PE headers are malformed");
    }
    if (!im.IsPE32()) throw PeError("it is no 32-bit Windows program (PE32)");
    if (!IsPowerOfTwo(im.sectionAlignment) || !IsPowerOfTwo(im.fileAlignment))
        throw PeError("its section or file alignment is no power of two");
    return im;
}

// The resource directory's file offset and where its entries' offsets
// count from.
struct ResourceTree {
    size_t base;  // file offset of the root directory
    uint32_t rva;
    uint32_t size;
};

ResourceTree FindTree(const Image& im) {
    if (im.LoaderDirectories() <= pe::kResourceDirectory) throw PeError("it has no resources");
    const uint32_t rva = im.directories[pe::kResourceDirectory].address;
    const uint32_t size = im.directories[pe::kResourceDirectory].size;
    if (rva == 0 || size == 0) throw PeError("it has no resources");
    return {FileOffset(im, rva, size), rva, size};
}

// The entry of directory `dir` (an offset from the tree's base) whose ID
// is id, or whose name is name when name is not empty; the entry's second
// word, or throws when there is none.
uint32_t FindEntry(const Bytes& b, const ResourceTree& t, uint32_t dir, uint32_t id, const std::string& name,
                   const std::string& what) {
    if (dir > t.size || t.size - dir < kResourceDirectoryHeaderSize) throw PeError("its resource tree is malformed");
    const size_t at = t.base + dir;
    const uint32_t named = U16(b, at + kNamedEntriesOffset), ids = U16(b, at + kIdEntriesOffset);
    if ((named + ids) * kResourceEntrySize > t.size - dir - kResourceDirectoryHeaderSize)
        throw PeError("its resource tree is malformed");
    for (uint32_t i = 0; i < named + ids; ++i) {
        const size_t e = at + kResourceDirectoryHeaderSize + i * kResourceEntrySize;
        const uint32_t key = U32(b, e);
        bool match;
        if (name.empty()) {
            match = !(key & kHighBit) && key == id;
        } else {
            match = false;
            if (key & kHighBit) {
                const uint32_t off = key & ~kHighBit;
                if (off > t.size || t.size - off < 2) throw PeError("its resource tree is malformed");
                const size_t length = U16(b, t.base + off);
                if (length == name.size() && (t.size - off - 2) / 2 >= length) {
                    match = true;
                    for (size_t k = 0; k < length; ++k)
                        if (U16(b, t.base + off + 2 + 2 * k) != static_cast<unsigned char>(name[k])) match = false;
                }
            }
        }
        if (match) return U32(b, e + 4);
    }
    throw PeError("it has no " + what);
}

// The file offset of the data entry of RCDATA `name`.
size_t FindDataEntry(const Bytes& b, const ResourceTree& t, const std::string& name) {
    const std::string what = "RCDATA resource " + name;
    const uint32_t types = FindEntry(b, t, 0, kRtRcData, std::string(), what);
    if (!(types & kHighBit)) throw PeError("its resource tree is malformed");
    const uint32_t names = FindEntry(b, t, types & ~kHighBit, 0, name, what);
    if (!(names & kHighBit)) throw PeError("its resource tree is malformed");
    // The first language, whatever it is: the stub's loader asks for none.
    const uint32_t dir = names & ~kHighBit;
    if (dir > t.size || t.size - dir < kResourceDirectoryHeaderSize + kResourceEntrySize)
        throw PeError("its resource tree is malformed");
    const size_t at = t.base + dir;
    if (U16(b, at + kNamedEntriesOffset) + U16(b, at + kIdEntriesOffset) == 0) throw PeError("it has no " + what);
    const uint32_t data = U32(b, at + kResourceDirectoryHeaderSize + 4);
    if ((data & kHighBit) || data > t.size || t.size - data < 16) throw PeError("its resource tree is malformed");
    return t.base + data;
}

// The base relocations name pages; one inside or after the resource
// section would name something that moves.
void CheckRelocationPages(const Bytes& b, const Section& relocs, uint32_t limit) {
    size_t at = relocs.rawPointer, end = relocs.rawPointer + std::min(relocs.virtualSize, relocs.rawSize);
    while (end - at >= kRelocationBlockHeaderSize) {
        const uint32_t page = U32(b, at), size = U32(b, at + 4);
        if (size < kRelocationBlockHeaderSize) break;  // the loader stops here too
        if (page >= limit) throw PeError("its base relocations name the resources or what follows them");
        if (size > end - at) break;
        at += size;
    }
}

}  // namespace

std::string ReadRcData(const Bytes& image, const std::string& name) {
    const Image im = ParseImage(image);
    const size_t entry = FindDataEntry(image, FindTree(im), name);
    const uint32_t rva = U32(image, entry), size = U32(image, entry + 4);
    const size_t at = Need(image, FileOffset(im, rva, size), size);
    return std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                       image.begin() + static_cast<std::ptrdiff_t>(at + size));
}

namespace {

// Checks that the resource section (im.sections[r]) can grow: what follows
// it can move (only the base relocations, last, may), and the sections end
// where the file does (but for a signer's zero padding). Returns where the
// sections end and, in relocRva, the address of base relocations that
// follow the resources and so move with their growth (0 for none).
// Raises PeError naming what stands in the way.
size_t CheckResourcesCanGrow(const Bytes& image, const Image& im, size_t r, uint32_t& relocRva) {
    const Section& rsrc = im.sections[r];
    // What follows the resource section must be able to move.
    relocRva = 0;
    const uint32_t directories = im.LoaderDirectories();
    if (directories > pe::kBaseRelocationDirectory) relocRva = im.directories[pe::kBaseRelocationDirectory].address;
    for (size_t i = r + 1; i < im.sections.size(); ++i)
        if (i != r + 1 || relocRva != im.sections[i].address)
            throw PeError("a section other than the base relocations follows its resource section");
    // Resources last: relocations before them stay where they are.
    if (r + 1 == im.sections.size()) relocRva = 0;
    for (uint32_t d = 0; d < directories; ++d) {
        if (d != pe::kResourceDirectory && d != pe::kCertificateDirectory && d != pe::kBaseRelocationDirectory &&
            im.directories[d].address >= rsrc.address)
            throw PeError("data that cannot move follows its resources");
    }
    // In 64 bits: sealbox.exe is a 32-bit program, and a section's end may
    // lie past 4 GB.
    const uint64_t sectionsEnd = static_cast<uint64_t>(std::max<int64_t>(im.End(), 0));
    if (sectionsEnd > image.size()) throw PeError("its sections run past the end of the file");
    const size_t imageEnd = static_cast<size_t>(sectionsEnd);
    // A signer pads the file with up to 7 zero bytes before its table;
    // they go, as the table went, and the archive follows the sections.
    const bool padding = image.size() >= imageEnd &&
                         image.size() - imageEnd < static_cast<size_t>(pe::kSignAlignment) &&
                         std::all_of(image.begin() + static_cast<std::ptrdiff_t>(imageEnd), image.end(),
                                     [](uint8_t b) { return b == 0; });
    if (imageEnd < image.size() && !padding)
        throw PeError("its sections do not end where the file does (" + std::to_string(image.size() - imageEnd) +
                      " bytes of other data follow them)");
    if (r + 1 < im.sections.size()) {
        const Section& relocs = im.sections[r + 1];
        if (relocs.rawPointer < size_t{rsrc.rawPointer} + rsrc.rawSize || relocs.address < rsrc.address)
            throw PeError("its base relocations lie before its resources in the file");
        CheckRelocationPages(image, relocs, rsrc.address);
    }
    return imageEnd;
}

}  // namespace

void ReplaceRcData(Bytes& image, const std::string& name, const std::string& data) {
    const Image im = ParseImage(image);
    const ResourceTree tree = FindTree(im);
    const size_t entry = FindDataEntry(image, tree, name);
    const size_t r = static_cast<size_t>(im.SectionOf(tree.rva));
    const Section& rsrc = im.sections[r];
    if (rsrc.virtualSize > rsrc.rawSize) throw PeError("its resource section is larger in memory than in the file");

    uint32_t relocRva = 0;
    const size_t imageEnd = CheckResourcesCanGrow(image, im, r, relocRva);
    const auto end = image.begin() + static_cast<std::ptrdiff_t>(imageEnd);

    const uint32_t dataRva = AlignUp(rsrc.address + rsrc.virtualSize, kDataAlignment);
    const uint64_t grownVirtual = uint64_t{dataRva - rsrc.address} + data.size();
    if (grownVirtual > UINT32_MAX / 2) throw PeError("the resource would be too large");
    const uint32_t virtualSize = static_cast<uint32_t>(grownVirtual);
    // Never smaller in the file than it was, so nothing there shrinks.
    const uint32_t rawSize = std::max(rsrc.rawSize, AlignUp(virtualSize, im.fileAlignment));
    // What follows moves by whole alignment units, keeping any gap it had.
    const uint32_t shift = AlignUp(rsrc.address + virtualSize, im.sectionAlignment) -
                           AlignUp(rsrc.address + rsrc.virtualSize, im.sectionAlignment);
    const uint32_t fileShift = AlignUp(rsrc.rawPointer + rawSize, im.fileAlignment) -
                               AlignUp(rsrc.rawPointer + rsrc.rawSize, im.fileAlignment);

    Bytes out(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(rsrc.rawPointer + rsrc.virtualSize));
    out.resize(rsrc.rawPointer + (dataRva - rsrc.address));
    out.insert(out.end(), data.begin(), data.end());
    out.resize(size_t{rsrc.rawPointer} + rawSize);
    if (r + 1 < im.sections.size()) {
        const size_t from = im.sections[r + 1].rawPointer;
        out.resize(from + fileShift);
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(from), end);
    }

    Put32(out, rsrc.header + pe::kVirtualSizeOffset, virtualSize);
    Put32(out, rsrc.header + pe::kRawSizeOffset, rawSize);
    uint32_t imageSize = 0;
    for (size_t i = 0; i < im.sections.size(); ++i) {
        Section s = im.sections[i];
        if (i > r) {
            s.address += shift;
            s.rawPointer += fileShift;
            Put32(out, s.header + pe::kVirtualAddressOffset, s.address);
            Put32(out, s.header + pe::kRawPointerOffset, s.rawPointer);
        } else if (i == r) {
            s.virtualSize = virtualSize;
        }
        imageSize = std::max(imageSize, AlignUp(s.address + std::max(s.virtualSize, s.rawSize), im.sectionAlignment));
    }
    Put32(out, im.SizeOfImageField(), imageSize);
    Put32(out, im.SizeOfInitializedDataField(), U32(out, im.SizeOfInitializedDataField()) + (rawSize - rsrc.rawSize));
    Put32(out, im.directories[pe::kResourceDirectory].entry + 4, rsrc.address + virtualSize - tree.rva);
    if (relocRva) Put32(out, im.directories[pe::kBaseRelocationDirectory].entry, relocRva + shift);
    Put32(out, entry, dataRva);
    Put32(out, entry + 4, static_cast<uint32_t>(data.size()));
    image.swap(out);
}

void WritePeChecksum(platform::TStream& s, int64_t fieldOffset) {
    constexpr int32_t kChunk = 1 << 16;  // even, so words never straddle chunks
    std::vector<uint8_t> buf(kChunk);
    uint64_t sum = 0;
    int64_t at = 0;
    const int64_t size = s.Size();
    s.SetPosition(0);
    while (at < size) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kChunk, size - at));
        s.ReadBuffer(buf.data(), n);
        if (n & 1) buf[static_cast<size_t>(n)] = 0;
        for (int32_t i = 0; i < n; i += 2) {
            const int64_t word = at + i;
            if (word == fieldOffset || word == fieldOffset + 2) continue;
            sum += archive::GetLE16(&buf[static_cast<size_t>(i)]);
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        at += n;
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    uint8_t field[4];
    archive::PutLE32(field, static_cast<int32_t>(static_cast<uint32_t>(sum + static_cast<uint64_t>(size))));
    s.SetPosition(fieldOffset);
    s.WriteBuffer(field, 4);
}

}  // namespace sealbox
