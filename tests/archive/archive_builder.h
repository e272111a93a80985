// Archives put together record by record over le.h, so that a test (or
// the fuzzer's seed writer) can break any rule on purpose (a bad Signature,
// a cut block, an oversized length) where the packer's writer would refuse.
// No test framework here: the fuzzer's tools use it too.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/le.h"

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

// Bytes of an archive, appended in the order the calls are made.
class Builder {
public:
    Builder& Int(int32_t v) {
        uint8_t b[4];
        archive::PutLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    Builder& Raw(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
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

}  // namespace fixture
