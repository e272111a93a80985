// The one reader of the record grammar: the kinds of names and the block
// bound at their edges, and the two ways of reading the same records.
#include <climits>

#include "archive/records.h"
#include "fixture.h"

using archive::NameKind;
using fixture::Builder;

namespace {

TEST(Records, KindsOfNamesAndBlocksAtTheirEdges) {
    const struct {
        int32_t length;
        std::string head;
        NameKind kind;
    } names[] = {
        {0, "", NameKind::kEnd},
        {-1, "", NameKind::kNone},
        {INT_MIN, "", NameKind::kNone},
        {12, "NEXT:DISK002", NameKind::kContinuation},
        {9, "NEXT:DISK", NameKind::kContinuation},  // no digits: still the marker
        {8, "NEXT:DIS", NameKind::kFile},
        {12, "next:disk002", NameKind::kFile},  // case counts
        {5000, "NEXT:DISK003", NameKind::kContinuation},
        {9, "FILE:LIST", NameKind::kFileList},
        {10, "FILE:LISTS", NameKind::kFile},
        {archive::kMaxNameLength, "c:\\a", NameKind::kFile},
        {archive::kMaxNameLength + 1, "c:\\a", NameKind::kLongName},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.head + " " + std::to_string(n.length));
        EXPECT_EQ(archive::KindOfName(n.length, reinterpret_cast<const uint8_t*>(n.head.data()),
                                      static_cast<int32_t>(n.head.size())),
                  n.kind);
    }
    const struct {
        int32_t length, size;
    } blocks[] = {{0, 0}, {1, 1}, {-1, 1}, {16384, 16384}, {-16384, 16384}, {16385, -1},
                  {-16385, -1}, {INT_MAX, -1}, {INT_MIN, -1}};
    for (const auto& b : blocks) EXPECT_EQ(archive::BlockSize(b.length), b.size) << b.length;
}

// The same bytes read as the restore reads them and as the walker does:
// the long name kept as far as each needs, the marker before any list
// followed by one and refused by the other, negative lengths passed over.
TEST(Records, TheRestoreAndTheWalkerReadTheSameRecordsTheirWays) {
    const std::string longName = "c:\\" + std::string(archive::kMaxNameLength, 'n');
    const fixture::Bytes bytes =
        Builder().Header(1, 2, "title").Int(-3).NextDisk("NEXT:DISK002").Text(longName).End().bytes;
    const archive::RecordOptions restore{.longNameKept = archive::kNextDiskNameLength};
    const archive::RecordOptions walker{
        .longNameKept = archive::kMaxNameLength + 1, .continuationOnlyAfterList = true, .keepTitle = true};

    platform::TMemoryStream a(bytes);
    archive::RecordReader r(a, restore);
    EXPECT_EQ(r.ReadHeader().title, "");
    const archive::NameRecord marker = r.ReadName();
    EXPECT_EQ(marker.kind, NameKind::kContinuation);
    EXPECT_EQ(marker.offset, 4 + 5 + 8 + 4);  // after the negative length
    EXPECT_EQ(archive::ContinuationDigits(marker.name), "002");
    const archive::NameRecord name = r.ReadName();
    EXPECT_EQ(name.kind, NameKind::kLongName);
    EXPECT_EQ(name.name, longName.substr(0, archive::kNextDiskNameLength));
    EXPECT_EQ(r.ReadName().kind, NameKind::kEnd);
    EXPECT_EQ(a.Position(), static_cast<int64_t>(bytes.size()));

    platform::TMemoryStream b(bytes);
    archive::RecordReader w(b, walker);
    EXPECT_EQ(w.ReadHeader().title, "title");
    try {
        w.ReadName();
        ADD_FAILURE() << "a marker before any list was taken";
    } catch (const archive::RecordError& e) {
        EXPECT_EQ(e.Offset(), marker.offset);
    }

    // After a list the walker takes it too, and keeps a long name to show.
    const fixture::Bytes listed =
        Builder().Signature().EndList().NextDisk("NEXT:DISK002").Text(longName).bytes;
    platform::TMemoryStream c(listed);
    archive::RecordReader l(c, walker);
    int32_t size;
    EXPECT_TRUE(l.ReadSignature());
    EXPECT_EQ(l.ReadBlockLength(size), 0);
    EXPECT_EQ(l.ReadName().kind, NameKind::kContinuation);
    EXPECT_EQ(l.ReadName().name, longName.substr(0, archive::kMaxNameLength + 1));

    // A name beyond the end is the read error, before anything is held.
    platform::TMemoryStream d(Builder().Int(100).Raw("short").bytes);
    EXPECT_THROW(archive::RecordReader(d, restore).ReadName(), platform::EStreamError);
}

}  // namespace
