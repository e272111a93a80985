// The archives of the tests and the fuzzers' seeds, one builder for all:
// put together record by record over le.h (Builder), so that a test can
// break any rule on purpose (a bad Signature, a cut block, an oversized
// length) where the packer's writer would refuse; or whole, through the
// packer's own writer (BuildArchive, BuildVolumes); and the worked example
// byte for byte. No test framework here: the fuzzers' tools use it too.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/le.h"
#include "archive/writer.h"
#include "platform/streams.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

// 15 January 2001 10:30:00, the worked example's Stamp.
constexpr int32_t kStamp = 0x2A2F53C0;

inline std::string Deflate(const std::string& data, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Bytes of an archive, appended in the order the calls are made: to its
// own bytes, or to the vector it was given.
class Builder {
public:
    Builder() = default;
    explicit Builder(Bytes& onto) : onto_(&onto) {}

    Builder& Int(int32_t v) {
        uint8_t b[4];
        archive::PutLE32(b, v);
        Out().insert(Out().end(), b, b + 4);
        return *this;
    }
    Builder& Raw(const std::string& s) {
        Out().insert(Out().end(), s.begin(), s.end());
        return *this;
    }
    Builder& Text(const std::string& s) { return Int(static_cast<int32_t>(s.size())).Raw(s); }
    Builder& Header(int32_t totalBytes, int32_t fileCount, const std::string& title = "") {
        return Text(title).Int(totalBytes).Int(fileCount);
    }
    Builder& Signature() { return Raw(std::string("EC2\0", 4)); }
    // NameLength, EntryName, Stamp and Signature: the block list follows.
    Builder& Entry(const std::string& name, int32_t stamp = kStamp) { return Text(name).Int(stamp).Signature(); }
    Builder& Stored(const std::string& data) { return Int(-static_cast<int32_t>(data.size())).Raw(data); }
    Builder& Zlib(const std::string& data, int level = 6) {
        std::string z = Deflate(data, level);
        return Int(static_cast<int32_t>(z.size())).Raw(z);
    }
    Builder& EndList() { return Int(0); }
    Builder& End() { return Int(0); }
    Builder& NextDisk(const std::string& name = "NEXT:DISK002") { return Text(name); }
    // A whole file entry as the packer writes it: 16,384-byte chunks, each
    // one zlib block (stored when asked), then the end of the list.
    Builder& File(const std::string& name, const std::string& data, int32_t stamp = kStamp, bool store = false) {
        Entry(name, stamp);
        for (size_t at = 0; at < data.size(); at += backup::kBlockSize) {
            std::string chunk = data.substr(at, backup::kBlockSize);
            store ? Stored(chunk) : Zlib(chunk);
        }
        return EndList();
    }
    Bytes bytes;

private:
    Bytes& Out() { return onto_ ? *onto_ : bytes; }
    Bytes* onto_ = nullptr;
};

// The FILE:LIST line of one entry.
inline std::string ListLine(const std::string& name, int32_t stamp, size_t size) {
    return name + "\t" + std::to_string(static_cast<uint32_t>(stamp)) + "=" + std::to_string(size) + "\r\n";
}

// Data that does not compress: a deterministic pseudo-random byte string.
inline std::string Noise(size_t n, uint32_t seed = 1) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

// Text that compresses nearly six to one (under 3 KB for a block of
// 16 KB), different for every seed.
inline std::string Words(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"archive",   "block",  "stream",  "window", "volume", "entry",
                                         "signature", "length", "restore", "thread", "decode", "ahead",
                                         "file",      "list",   "stamp",   "marker"};
    std::string s;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        s += kWords[(seed >> 16) % 16];
        s += (seed >> 8) % 7 == 0 ? ".\n" : " ";
    }
    s.resize(n);
    return s;
}

// The worked example: 116 bytes, a stored c:\demo\notes.txt holding "abc",
// stamped kStamp, behind its file list. Written out byte for byte, so it
// checks the writer and the builder rather than repeating them.
inline Bytes WorkedExample() {
    static const char kBytes[] =
        "\x00\x00\x00\x00"
        "\x22\x00\x00\x00"
        "\x01\x00\x00\x00"
        "\x09\x00\x00\x00"
        "FILE:LIST"
        "\xC0\x53\x2F\x2A"
        "EC2\x00"
        "\xE1\xFF\xFF\xFF"
        "c:\\demo\\notes.txt\t707744704=3\r\n"
        "\x00\x00\x00\x00"
        "\x11\x00\x00\x00"
        "c:\\demo\\notes.txt"
        "\xC0\x53\x2F\x2A"
        "EC2\x00"
        "\xFD\xFF\xFF\xFF"
        "abc"
        "\x00\x00\x00\x00"
        "\x00\x00\x00\x00";
    return Bytes(kBytes, kBytes + sizeof kBytes - 1);
}

// An installer as the packer lays it out: a stub of stub bytes (not a PE:
// its trailer is the last four bytes), the archive with its records, the
// signing padding, the trailer naming the archive's start.
inline Bytes Installer(const Bytes& archive, size_t padding, size_t stub) {
    Bytes b(stub + archive.size() + padding + archive::kTrailerSize, 0);
    std::fill_n(b.begin(), stub, uint8_t{0x90});
    b[0] = 'M';
    b[1] = 'Z';
    std::copy(archive.begin(), archive.end(), b.begin() + static_cast<std::ptrdiff_t>(stub));
    archive::PutLE32(&b[b.size() - archive::kTrailerSize], static_cast<int32_t>(stub));
    return b;
}

// ---- Whole archives through the packer's writer ----

// One file of an in-memory archive.
struct MemoryFile {
    std::string name;
    int32_t stamp = 0;
    std::string bytes;
};

struct BuildOptions {
    std::string title;
    archive::WriterOptions writer;  // volumeSize/nextVolume are ignored: see BuildVolumes
    bool fileList = true;           // write the "FILE:LIST" entry first
    // The "FILE:LIST" entry's stamp; by default the latest of the files'
    // stamps (kDefaultStamp when there are none), as the packer does.
    std::optional<int32_t> fileListStamp;
};

namespace detail {
inline void WriteFiles(archive::ArchiveWriter& w, const std::vector<MemoryFile>& files, const BuildOptions& options) {
    archive::FileListBuilder list;
    for (const MemoryFile& f : files) list.Add(f.name, f.stamp, static_cast<int64_t>(f.bytes.size()));
    const int64_t total = options.fileList ? list.TotalBytes() : list.DataBytes();
    w.WriteHeader(options.title, static_cast<int32_t>(total), static_cast<int32_t>(files.size()));
    if (options.fileList) {
        w.BeginEntry(archive::kFileListName, options.fileListStamp.value_or(list.Stamp()));
        w.WriteData(list.Text().data(), list.Text().size());
        w.EndEntry();
    }
    for (const MemoryFile& f : files) {
        w.BeginEntry(f.name, f.stamp);
        w.WriteData(f.bytes.data(), f.bytes.size());
        w.EndEntry();
    }
    w.EndArchive();
}
}  // namespace detail

// An archive with the given files, in order, with the "FILE:LIST" entry
// first (unless options say otherwise), TotalBytes and FileCount filled in.
inline Bytes BuildArchive(const std::vector<MemoryFile>& files, const BuildOptions& options = {}) {
    platform::TMemoryStream out;
    archive::WriterOptions wo = options.writer;
    wo.volumeSize = 0;
    wo.nextVolume = nullptr;
    archive::ArchiveWriter w(out, wo);
    detail::WriteFiles(w, files, options);
    return std::move(out.Data());
}

// The same archive split into volumes of at most volumeSize bytes; the
// first element is the first volume. Raises archive::WriterError as
// ArchiveWriter does.
inline std::vector<Bytes> BuildVolumes(const std::vector<MemoryFile>& files, int64_t volumeSize,
                                       const BuildOptions& options = {}) {
    std::vector<std::unique_ptr<platform::TMemoryStream>> streams;
    streams.push_back(std::make_unique<platform::TMemoryStream>());
    archive::WriterOptions wo = options.writer;
    wo.volumeSize = volumeSize;
    wo.nextVolume = [&streams](int) -> platform::TStream& {
        streams.push_back(std::make_unique<platform::TMemoryStream>());
        return *streams.back();
    };
    archive::ArchiveWriter w(*streams.front(), wo);
    detail::WriteFiles(w, files, options);
    std::vector<Bytes> volumes;
    for (auto& s : streams) volumes.push_back(std::move(s->Data()));
    return volumes;
}

}  // namespace fixture
