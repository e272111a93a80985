#include "image.h"

#include <algorithm>

#include "archive/le.h"
#include "platform/streams.h"

namespace pe {

namespace {

// The window, every read checked against what remains of it.
class Window {
public:
    Window(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // True when n bytes at at lie inside.
    bool Holds(int64_t at, int64_t n) const {
        return at >= 0 && n >= 0 && static_cast<uint64_t>(at) <= size_ &&
               static_cast<uint64_t>(n) <= size_ - static_cast<uint64_t>(at);
    }
    // Callers check Holds first.
    uint16_t U16(int64_t at) const { return archive::GetLE16(data_ + at); }
    uint32_t U32(int64_t at) const { return static_cast<uint32_t>(archive::GetLE32(data_ + at)); }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace

uint32_t Image::LoaderDirectories() const {
    return static_cast<uint32_t>(std::min<size_t>(numberOfRvaAndSizes, directories.size()));
}

int Image::SectionOf(uint32_t rva) const {
    for (size_t i = 0; i < sections.size(); ++i)
        if (rva >= sections[i].address && rva - sections[i].address < sections[i].virtualSize)
            return static_cast<int>(i);
    return -1;
}

int64_t Image::End() const {
    int64_t end = -1;
    for (const Section& s : sections)
        if (s.rawSize != 0) end = std::max<int64_t>(end, int64_t{s.rawPointer} + s.rawSize);
    return end;
}

bool Image::Certificates(int64_t fileSize, CertificateTable& table) const {
    if (directories.size() <= kCertificateDirectory) return false;
    const DataDirectory& d = directories[kCertificateDirectory];
    const int64_t headersEnd = sectionTable + static_cast<int64_t>(sections.size()) * kSectionHeaderSize;
    if (d.size == 0 || int64_t{d.address} + d.size != fileSize || d.address < headersEnd) return false;
    table.offset = d.address;
    table.size = d.size;
    table.entry = d.entry;
    return true;
}

HeaderFault ParseHeaders(const uint8_t* data, size_t size, Image& image) {
    const Window w(data, size);
    // An e_lfanew that leads out of the window finds no signature there: as
    // good as none, for what the window is (a small file, or a DOS program
    // whose e_lfanew holds code).
    if (!w.Holds(0, 2) || data[0] != 'M' || data[1] != 'Z' || !w.Holds(kLfanewOffset, 4)) return HeaderFault::kNotPe;
    const int64_t signature = w.U32(kLfanewOffset);
    const int64_t fileHeader = signature + kSignatureSize;
    const int64_t optional = fileHeader + kFileHeaderSize;
    if (!w.Holds(signature, kSignatureSize + kFileHeaderSize + 2) || w.U32(signature) != kPeSignature)
        return HeaderFault::kNotPe;
    image.magic = w.U16(optional);
    if (image.magic != kMagicPE32 && image.magic != kMagicPE32Plus) return HeaderFault::kNotPe;

    const int64_t optionalSize = w.U16(fileHeader + kSizeOfOptionalHeaderOffset);
    const uint32_t count = w.U16(fileHeader + kNumberOfSectionsOffset);
    const bool plus = image.magic == kMagicPE32Plus;
    const int64_t directories = plus ? kDataDirectoriesPE32Plus : kDataDirectoriesPE32;
    if (optionalSize < directories || count > kMaxSections) return HeaderFault::kMalformed;
    image.optionalHeader = optional;
    image.sectionTable = optional + optionalSize;
    if (!w.Holds(image.sectionTable, count * kSectionHeaderSize)) return HeaderFault::kCutShort;

    image.sectionAlignment = w.U32(optional + kSectionAlignmentOffset);
    image.fileAlignment = w.U32(optional + kFileAlignmentOffset);
    image.numberOfRvaAndSizes = w.U32(optional + (plus ? kNumberOfRvaAndSizesPE32Plus : kNumberOfRvaAndSizesPE32));
    // Sized once and filled in place: the installer links no growing
    // vector for them.
    image.directories = std::vector<DataDirectory>(
        static_cast<size_t>((image.sectionTable - optional - directories) / kDataDirectorySize));
    int64_t at = optional + directories;
    for (DataDirectory& d : image.directories) {
        d = {at, w.U32(at), w.U32(at + 4)};
        at += kDataDirectorySize;
    }
    image.sections = std::vector<Section>(count);
    at = image.sectionTable;
    for (Section& s : image.sections) {
        s = {at, w.U32(at + kVirtualSizeOffset), w.U32(at + kVirtualAddressOffset), w.U32(at + kRawSizeOffset),
             w.U32(at + kRawPointerOffset)};
        at += kSectionHeaderSize;
    }
    return HeaderFault::kNone;
}

HeaderFault ReadHeaders(platform::TStream& s, Image& image) {
    // Headers lie in a program's first kilobyte or two: a small window is
    // read first, and the whole one only for an "MZ" file whose headers run
    // past it. A reader that reads its file once (an installer's check, an
    // extract) then reads little of it twice.
    const int64_t size = s.Size();
    std::vector<uint8_t> window;
    size_t got = 0;
    HeaderFault fault = HeaderFault::kNotPe;
    if (s.Seek(0, platform::SeekOrigin::Beginning) != 0) return fault;
    for (const int64_t want : {kFirstHeaderWindow, kHeaderWindow}) {
        window.resize(static_cast<size_t>(std::clamp<int64_t>(size, 0, want)));
        if (window.size() <= got) break;
        while (got < window.size()) {
            const int32_t r = s.Read(window.data() + got, static_cast<int32_t>(window.size() - got));
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        fault = ParseHeaders(window.data(), got, image);
        if (fault == HeaderFault::kNone || got < 2 || window[0] != 'M' || window[1] != 'Z') break;
    }
    return fault;
}

}  // namespace pe
