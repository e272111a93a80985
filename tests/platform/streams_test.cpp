/*
 * Checks two TMemoryStream edges: ReadBuffer raises EStreamError reading exactly "Stream read
 * error" when fewer bytes remain than asked (one left, two wanted), and a seek before the start
 * returns -1 and keeps the position.
 */
#include <gtest/gtest.h>

#include "platform/streams.h"

using namespace platform;

TEST(MemoryStream, ExactReadsRaiseAtTheEnd) {
    TMemoryStream s({1, 2, 3});
    uint8_t buf[4];
    s.ReadBuffer(buf, 2);
    EXPECT_EQ(buf[1], 2);
    try {
        s.ReadBuffer(buf, 2);
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}

TEST(MemoryStream, NegativeSeekIsRefusedAndKeepsThePosition) {
    TMemoryStream s({1, 2, 3, 4});
    s.SetPosition(4);
    EXPECT_EQ(s.Seek(-5, SeekOrigin::Current), -1);
    EXPECT_EQ(s.Position(), 4);
}
