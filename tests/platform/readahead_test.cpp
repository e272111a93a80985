// The read-ahead wrapper must be invisible: every read and seek gives what
// the wrapped stream gives, and the wrapped stream ends where reading
// stopped.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/readahead.h"

using namespace platform;

namespace {
std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return v;
}
}  // namespace

TEST(ReadAhead, BehavesLikeTheWrappedStreamUnderRandomReadsAndSeeks) {
    const std::vector<uint8_t> data = Bytes(5000);
    for (int32_t chunk : {1, 7, 64, 4096, 10000}) {
        std::mt19937 rng(static_cast<unsigned>(chunk));
        TMemoryStream plain(data), wrapped(data);
        plain.SetPosition(3);
        wrapped.SetPosition(3);
        {
            TReadAheadStream ahead(wrapped, chunk);
            for (int step = 0; step < 2000; ++step) {
                SCOPED_TRACE(testing::Message() << "chunk " << chunk << " step " << step);
                switch (rng() % 4) {
                    case 0:
                    case 1: {
                        int32_t n = static_cast<int32_t>(rng() % 300);
                        std::vector<uint8_t> a(n), b(n);
                        ASSERT_EQ(plain.Read(a.data(), n), ahead.Read(b.data(), n));
                        ASSERT_EQ(a, b);
                        break;
                    }
                    case 2: {
                        int64_t off = static_cast<int64_t>(rng() % 400) - 100;
                        ASSERT_EQ(plain.Seek(off, SeekOrigin::Current), ahead.Seek(off, SeekOrigin::Current));
                        break;
                    }
                    default: {
                        int64_t to = static_cast<int64_t>(rng() % 5200);
                        ASSERT_EQ(plain.Seek(to, SeekOrigin::Beginning), ahead.Seek(to, SeekOrigin::Beginning));
                    }
                }
                ASSERT_EQ(plain.Position(), ahead.Position());
            }
        }
        EXPECT_EQ(wrapped.Position(), plain.Position()) << "chunk " << chunk;
    }
}

TEST(ReadAhead, ExactReadsRaiseAtTheEndAndLeaveTheSourceAtTheStop) {
    TMemoryStream source(Bytes(10));
    {
        TReadAheadStream ahead(source, 64);
        uint8_t buf[8];
        ahead.ReadBuffer(buf, 8);
        EXPECT_THROW(ahead.ReadBuffer(buf, 4), EStreamError);
    }
    EXPECT_EQ(source.Position(), 10);

    TMemoryStream other(Bytes(100));
    other.SetPosition(20);
    {
        TReadAheadStream ahead(other, 64);
        uint8_t buf[5];
        ahead.ReadBuffer(buf, 5);
        EXPECT_EQ(buf[0], Bytes(100)[20]);
        EXPECT_EQ(other.Position(), 84);  // read ahead while in use
        EXPECT_EQ(ahead.Seek(-30, SeekOrigin::Current), -1);
        EXPECT_EQ(ahead.Position(), 25);
    }
    EXPECT_EQ(other.Position(), 25);  // put back where reading stopped
}
