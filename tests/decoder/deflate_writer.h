// Hand-made zlib streams for the decoder tests: a bit writer and blocks
// built from explicit code lengths, so a test can write what no encoder
// writes (a 288-symbol literal code, a repeat past the last length, a
// one-codeword code, the fixed code's symbols 286 and 287) with a correct
// Adler-32, where the two decoders part ways.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace deflate_writer {

// Bits, least significant first, as deflate packs them.
class BitWriter {
public:
    void Put(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (bits_ % 8 == 0) bytes_.push_back('\0');
            if ((value >> i) & 1u) bytes_.back() = static_cast<char>(bytes_.back() | (1 << (bits_ % 8)));
            ++bits_;
        }
    }
    // A Huffman codeword: sent from its most significant bit.
    void PutCode(uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) Put((code >> i) & 1u, 1);
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    size_t bits_ = 0;
};

// The canonical codewords of a code given by its lengths (0 = unused).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[16] = {}, next[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    for (unsigned l = 1, code = 0; l < 16; ++l) next[l] = code = (code + count[l - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// One symbol of a block's data: a literal (0..255), the end of block
// (256), or a length symbol (257..287) with its extra bits and a distance
// symbol with its extra bits. A codeword of 0 or 1 sends that one bit in
// place of the symbol's own codeword: the unused half of a code that has
// a single codeword of one bit.
struct Symbol {
    unsigned litlen;
    unsigned lengthExtra = 0, lengthExtraBits = 0;
    int distance = -1;
    unsigned distanceExtra = 0, distanceExtraBits = 0;
    int litlenCodeword = -1;
    int distanceCodeword = -1;
};

// A dynamic block from explicit code lengths. The code lengths are sent
// as precode symbols lengthSymbols (each: symbol 0..18 and, for 16-18, its
// repeat field); by default each length literally.
struct DynamicBlock {
    std::vector<uint8_t> litlen;  // 257..288 lengths (HLIT)
    std::vector<uint8_t> dist;    // 1..32 lengths (HDIST)
    // Precode lengths in symbol order (19); the default is complete: 3 bits
    // for 0, 1, 2, 3, 4, 16, 17, 18.
    std::vector<uint8_t> precode = {3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3};
    std::vector<std::pair<unsigned, unsigned>> lengthSymbols;  // empty: one per length
    std::vector<Symbol> data;

    void Write(BitWriter& w, bool final = true) const {
        w.Put(final ? 1 : 0, 1);
        w.Put(2, 2);
        w.Put(static_cast<uint32_t>(litlen.size() - 257), 5);
        w.Put(static_cast<uint32_t>(dist.size() - 1), 5);
        static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        w.Put(19 - 4, 4);
        for (uint8_t sym : kOrder) w.Put(precode[sym], 3);
        const std::vector<uint32_t> pre = CanonicalCodes(precode);
        std::vector<std::pair<unsigned, unsigned>> seq = lengthSymbols;
        if (seq.empty()) {
            for (uint8_t l : litlen) seq.push_back({l, 0});
            for (uint8_t l : dist) seq.push_back({l, 0});
        }
        for (auto [sym, field] : seq) {
            w.PutCode(pre[sym], precode[sym]);
            if (sym == 16) w.Put(field, 2);
            if (sym == 17) w.Put(field, 3);
            if (sym == 18) w.Put(field, 7);
        }
        const std::vector<uint32_t> lc = CanonicalCodes(litlen), dc = CanonicalCodes(dist);
        for (const Symbol& s : data) {
            if (s.litlenCodeword >= 0)
                w.Put(static_cast<uint32_t>(s.litlenCodeword), 1);
            else
                w.PutCode(lc[s.litlen], litlen[s.litlen]);
            w.Put(s.lengthExtra, s.lengthExtraBits);
            if (s.distance >= 0) {
                if (s.distanceCodeword >= 0)
                    w.Put(static_cast<uint32_t>(s.distanceCodeword), 1);
                else
                    w.PutCode(dc[static_cast<size_t>(s.distance)], dist[static_cast<size_t>(s.distance)]);
                w.Put(s.distanceExtra, s.distanceExtraBits);
            }
        }
    }
};

// A fixed-code block: literals, lengths 257..287 (no extra bits are sent
// for 286 and 287), distance codes 0..31.
inline void WriteFixedBlock(BitWriter& w, const std::vector<Symbol>& data, bool final = true) {
    w.Put(final ? 1 : 0, 1);
    w.Put(1, 2);
    for (const Symbol& s : data) {
        const unsigned v = s.litlen;
        if (v < 144)
            w.PutCode(0x30 + v, 8);
        else if (v < 256)
            w.PutCode(0x190 + (v - 144), 9);
        else if (v < 280)
            w.PutCode(v - 256, 7);
        else
            w.PutCode(0xC0 + (v - 280), 8);
        w.Put(s.lengthExtra, s.lengthExtraBits);
        if (s.distance >= 0) {
            w.PutCode(static_cast<uint32_t>(s.distance), 5);
            w.Put(s.distanceExtra, s.distanceExtraBits);
        }
    }
}

// A whole zlib stream around deflate data: header 78 01, the data, the
// Adler-32 of what it is meant to decode to.
inline std::string ZlibStream(const std::string& deflate, const std::string& decoded) {
    uLong adler = adler32(1, reinterpret_cast<const Bytef*>(decoded.data()), static_cast<uInt>(decoded.size()));
    std::string s = "\x78\x01" + deflate;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((adler >> shift) & 0xFF);
    return s;
}

}  // namespace deflate_writer
