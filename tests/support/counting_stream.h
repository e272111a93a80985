// A stream read through a count: the bytes read in all and, when asked,
// how often each byte was read. What tests and benches use to show how
// many times a reader reads its file, where strace would count it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/streams.h"

namespace support {

class CountingStream : public platform::TStream {
public:
    // eachByte: keep a count per byte of inner (as large as inner is).
    explicit CountingStream(platform::TStream& inner, bool eachByte = false) : inner_(inner) {
        if (eachByte) reads.assign(static_cast<size_t>(inner.Size()), 0);
    }
    int32_t Read(void* buffer, int32_t count) override {
        const int64_t at = reads.empty() ? 0 : inner_.Position();
        const int32_t n = inner_.Read(buffer, count);
        for (int32_t i = 0; i < n && !reads.empty(); ++i) ++reads[static_cast<size_t>(at + i)];
        if (n > 0) total += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, platform::SeekOrigin origin) override { return inner_.Seek(offset, origin); }
    int64_t Size() override { return inner_.Size(); }

    // The fewest and the most reads of a byte in [from, to) (eachByte).
    std::pair<int, int> ReadsOf(size_t from, size_t to) const {
        const auto [lo, hi] = std::minmax_element(reads.begin() + static_cast<std::ptrdiff_t>(from),
                                                  reads.begin() + static_cast<std::ptrdiff_t>(to));
        return {*lo, *hi};
    }

    // Counts from here on: what was read before (the trailer, read when the
    // installer starts) is left out.
    void Forget() {
        std::fill(reads.begin(), reads.end(), 0);
        total = 0;
    }

    std::vector<int> reads;  // per byte, with eachByte
    int64_t total = 0;       // bytes read in all

private:
    platform::TStream& inner_;
};

}  // namespace support
