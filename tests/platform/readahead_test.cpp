// The read-ahead wrapper must be invisible: every read and seek gives what
// the wrapped stream gives, and the wrapped stream ends where reading
// stopped.
#include <gtest/gtest.h>

#include <algorithm>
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

// Stands for a reader that looks ahead: reads ahead at every move, checks
// that the window only lets go of bytes behind the position, and that the
// window's bytes are the source's.
class Follower : public TWindowObserver {
public:
    Follower(TReadAheadStream& w, const std::vector<uint8_t>& data) : w_(w), data_(data) {}
    void Recycling(int64_t end) override {
        ++recycled;
        EXPECT_LE(end, w_.Position());
        EXPECT_GT(end, w_.WindowStart());
    }
    void Dropping() override { ++dropped; }
    void Moved(bool) override {
        w_.FillAhead();
        const int64_t from = w_.WindowStart(), to = w_.WindowEnd();
        ASSERT_LE(from, w_.Position());
        ASSERT_LE(w_.Position(), to);
        if (to == from) return;  // empty, perhaps past the source's end
        ASSERT_LE(to, static_cast<int64_t>(data_.size()));
        std::vector<uint8_t> got(static_cast<size_t>(to - from));
        w_.Copy(from, static_cast<int32_t>(got.size()), got.data());
        ASSERT_TRUE(std::equal(got.begin(), got.end(), data_.begin() + from));
    }
    int recycled = 0, dropped = 0;

private:
    TReadAheadStream& w_;
    const std::vector<uint8_t>& data_;
};

TEST(ReadAhead, BehavesLikeTheWrappedStreamUnderRandomReadsAndSeeks) {
    const std::vector<uint8_t> data = Bytes(5000);
    struct Case {
        int32_t chunk, chunks;
        bool follow;
    };
    for (const Case& k : {Case{1, 1, false}, Case{7, 1, false}, Case{64, 1, false}, Case{4096, 1, false},
                          Case{10000, 1, false}, Case{7, 3, true}, Case{64, 4, true}, Case{700, 2, true}}) {
        std::mt19937 rng(static_cast<unsigned>(k.chunk * 10 + k.chunks));
        TMemoryStream plain(data), wrapped(data);
        plain.SetPosition(3);
        wrapped.SetPosition(3);
        {
            TReadAheadStream ahead(wrapped, k.chunk, k.chunks);
            Follower follower(ahead, data);
            if (k.follow) ahead.SetObserver(&follower);
            for (int step = 0; step < 2000; ++step) {
                SCOPED_TRACE(testing::Message() << "chunk " << k.chunk << " x" << k.chunks << " step " << step);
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
            if (k.follow) {
                EXPECT_GT(follower.recycled, 0);
                EXPECT_GT(follower.dropped, 0);
            }
        }
        EXPECT_EQ(wrapped.Position(), plain.Position()) << "chunk " << k.chunk;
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

// A source that fails on reading any byte at or past `bad` (a disk that
// gives way): reading ahead into it must cost nothing, and the read that
// needs those bytes meets the failure itself.
class FailingSource : public TMemoryStream {
public:
    FailingSource(std::vector<uint8_t> data, int64_t bad) : TMemoryStream(std::move(data)), bad_(bad) {}
    int32_t Read(void* buffer, int32_t count) override {
        if (Position() + count > bad_) throw EStreamError("Stream read error");
        return TMemoryStream::Read(buffer, count);
    }

private:
    int64_t bad_;
};

TEST(ReadAhead, AFailureMetWhileReadingAheadRaisesOnlyForTheBytesItHides) {
    const std::vector<uint8_t> data = Bytes(5000);
    FailingSource source(data, 3000);
    TReadAheadStream ahead(source, 1000, 4);
    Follower follower(ahead, data);
    ahead.SetObserver(&follower);
    std::vector<uint8_t> got(1000);
    ASSERT_EQ(ahead.Read(got.data(), 100), 100);  // the look-ahead has met the failure by now
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, data.begin()));
    EXPECT_TRUE(ahead.Exhausted());
    for (int i = 0; i < 29; ++i) ASSERT_EQ(ahead.Read(got.data(), 100), 100);  // up to the failing byte
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, data.begin() + 2900));
    EXPECT_THROW(ahead.Read(got.data(), 1), EStreamError);
    EXPECT_EQ(ahead.Position(), 3000);
    // A move back into the window and a read from there still serve it.
    EXPECT_EQ(ahead.Seek(2000, SeekOrigin::Beginning), 2000);
    ASSERT_EQ(ahead.Read(got.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 1000, data.begin() + 2000));
}
