// Portable executables for tests and fuzz seeds, as far as installers and
// signing concern them: a minimal PE32 and an Authenticode-like signature
// appended to it. No test framework here: the fuzzer's seeds use it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support::pe {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPeHeader = 0x40;                           // e_lfanew
constexpr size_t kSecurityEntry = kPeHeader + 24 + 128;      // PE32 security directory
constexpr size_t kSectionTable = kPeHeader + 24 + 224;

inline void Put32At(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32At(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A PE32 file of `size` bytes (at least 0x200) whose one section holds
// everything from 0x200 to the end; `body` is placed at 0x200.
inline Bytes MiniPe(size_t size, const std::string& body = std::string()) {
    Bytes b(size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32At(b, 0x3C, kPeHeader);
    Put32At(b, kPeHeader, 0x00004550);
    b[kPeHeader + 4 + 2] = 1;    // NumberOfSections
    b[kPeHeader + 4 + 16] = 224;  // SizeOfOptionalHeader
    b[kPeHeader + 24] = 0x0B;     // magic 0x10B
    b[kPeHeader + 25] = 0x01;
    Put32At(b, kSectionTable + 16, static_cast<uint32_t>(size - 0x200));
    Put32At(b, kSectionTable + 20, 0x200);
    std::copy(body.begin(), body.end(), b.begin() + 0x200);
    return b;
}

constexpr size_t kCheckSumField = kPeHeader + 24 + 64;

// The PE checksum of a whole file, as the image help library computes it:
// the one's-complement sum of its 16-bit words, the checksum field counted
// as zero, folded to 16 bits, plus the file's length.
inline uint32_t PeChecksum(const Bytes& b) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        if (i == kCheckSumField || i == kCheckSumField + 2) continue;
        sum += b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + static_cast<uint32_t>(b.size());
}

// Signs like an Authenticode signer, as far as the layout goes: zero
// padding to a multiple of 8, then a certificate table (recognisable
// filler) named by the security directory. Returns the padding added.
inline size_t SignLikeASigner(Bytes& b) {
    const size_t before = b.size();
    while (b.size() % 8) b.push_back(0);
    const size_t padding = b.size() - before;
    const uint32_t table = static_cast<uint32_t>(b.size());
    for (int i = 0; i < 40; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
    Put32At(b, kSecurityEntry, table);
    Put32At(b, kSecurityEntry + 4, 40);
    return padding;
}

}  // namespace support::pe
