// The block-list decoder on its own: signature, stored and zlib blocks,
// progress counting and percentages, the zlib failure rule, passing over,
// and lengths that do not fit the decoder's buffer.
#include <climits>

#include "archive/blocks.h"
#include "fixture.h"
#include "platform/application.h"

using backup::TBackupFile;
using backup::TBackupFileTestAccess;
using fixture::Builder;

namespace {

// Builds exactly n bytes of text by appending sentences until the length is reached, then cutting
// back. Each sentence carries the length so far, so the text does not repeat one short run. For
// example, Text(5) is "The q".
std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "The quick brown fox jumps over the lazy dog " + std::to_string(s.size()) + ". ";
    s.resize(n);
    return s;
}

// One RestoreBlocks call over a list built by the test, with a file target
// in a temporary folder and every progress event recorded.
struct Decode {
    // StartRestore sets Continue, a zero error code, the total, a zero done count and the current
    // file "target". The progress handler records each percent, checks that it names that file,
    // and then lets a test's onProgress change Continue.
    explicit Decode(int32_t totalBytes = 1000) : component(nullptr) {
        TBackupFileTestAccess::StartRestore(component, totalBytes, "target");
        component.OnProgress = [this](platform::TObject*, const std::string& name, int pct, bool& cont) {
            percents.push_back(pct);
            EXPECT_EQ(name, "target");
            if (onProgress) onProgress(cont);
        };
    }
    // Runs the list; returns the exception message, "" when none.
    std::string Run(const fixture::Bytes& list, bool restore = true) {
        source = std::make_unique<platform::TMemoryStream>(list);
        std::string error;
        {
            std::unique_ptr<platform::TFileStream> target;
            if (restore) target = std::make_unique<platform::TFileStream>(dir.Path("out"), platform::fmCreate);
            try {
                // The same flag is passed as both of the last two arguments, so passing over
                // neither writes nor counts. The (true, false) test shows that the last flag alone
                // controls counting and progress.
                component.RestoreBlocks(*source, target.get(), restore, restore);
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        // When passing over, no target file exists, so written is set to empty instead of being
        // read.
        const std::optional<std::string> bytes = restore ? support::ReadFile(dir.Path("out")) : std::string();
        EXPECT_TRUE(bytes.has_value()) << "the target file is gone";
        written = bytes.value_or("");
        return error;
    }
    support::TempDir dir;
    TBackupFile component;
    std::unique_ptr<platform::TMemoryStream> source;
    std::vector<int> percents;
    std::function<void(bool&)> onProgress;
    std::string written;
};

// The percent is done*100/total rounded to nearest with ties to even: 1/8 is 12.5, giving 12, and
// 3/8 is 37.5, giving 38. 16384/20000 is 81.92, giving 82. A total of zero or less, or done above
// total, gives 100; a negative done gives 0.
TEST(ProgressPercent, SixtyFourBitSignificandAndTiesToEven) {
    // 59/200 and 23/40 come out differently with a 53-bit significand (30
    // and 57): they fail when the x87 unit runs at double precision, as a
    // Windows thread starts.
    struct Case {
        int32_t done, total;
        int percent;
    } cases[] = {
        {1, 8, 12},  {3, 8, 38},  {59, 200, 29}, {23, 40, 58},   {109, 200, 54}, {0, 5, 0},
        {5, 5, 100}, {16384, 20000, 82},         {7, 0, 100},    {0, 0, 100},    {3, -8, 100},
        {30, 20, 100},           {-5, 20, 0},    {INT_MAX, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        EXPECT_EQ(archive::ProgressPercent(c.done, c.total), c.percent);
    }
}

#if defined(__i386__) || defined(__x86_64__)
// The caller's control word is restored before the checks, so a failed expectation cannot leave
// later tests at 53-bit precision. `after` shows that ProgressPercent puts back the word it was
// given.
TEST(ProgressPercent, IndependentOfTheCallersControlWordAndRestoresIt) {
    uint16_t saved, lowered = 0x027F, after;  // 53-bit precision, as Windows starts a thread
    __asm__ volatile("fnstcw %0" : "=m"(saved));
    __asm__ volatile("fldcw %0" : : "m"(lowered));
    int percent = archive::ProgressPercent(59, 200);
    __asm__ volatile("fnstcw %0" : "=m"(after));
    __asm__ volatile("fldcw %0" : : "m"(saved));
    EXPECT_EQ(percent, 29);
    EXPECT_EQ(after, lowered);
}
#endif

// Only the four bytes "EC2" and zero are accepted. The three-byte "EC2" case reads the stored
// block's length as its fourth byte, so either message may come. A refused signature raises an
// exception and leaves Continue set, with nothing written, counted or reported.
TEST(RestoreBlocks, SignatureMustBeExactlyEC2AndZero) {
    struct Case {
        std::string signature;
        bool ok;
    } cases[] = {
        {std::string("EC2\0", 4), true},  {"EC2X", false},  {std::string("\0EC2", 4), false},
        {std::string("ec2\0", 4), false}, {std::string("EC\0\0", 4), false}, {"EC2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.signature));
        Decode d;
        Builder b;
        b.Raw(c.signature).Stored("abc").EndList();
        std::string error = d.Run(b.bytes);
        if (c.ok) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(d.written, "abc");
        } else {
            EXPECT_TRUE(error == "Invalid archive type" || (c.signature.size() < 4 && error == "Stream read error"))
                << error;
            EXPECT_EQ(d.written, "");
            EXPECT_TRUE(d.percents.empty());
            EXPECT_EQ(d.component.BytesDone(), 0);
            EXPECT_TRUE(d.component.Continue());
        }
    }
}

// A negative length is a stored block of that many bytes, a positive one a zlib stream of that
// many bytes, and zero ends the list. The total is one more than the output, so the counts here
// never make it match BytesDone.
TEST(RestoreBlocks, DecodesStoredAndZlibBlocksInListOrder) {
    const std::string big = Text(16384), rest = Text(3616);
    struct Case {
        const char* what;
        Builder list;
        std::string expected;
    } cases[] = {
        {"empty list", Builder().Signature().EndList(), ""},
        {"stored -3", Builder().Signature().Stored("abc").EndList(), "abc"},
        {"mixed", Builder().Signature().Stored("ab").Zlib("cdef").Zlib("g", 9).EndList(), "abcdefg"},
        {"full zlib block", Builder().Signature().Zlib(big).Zlib(rest).EndList(), big + rest},
        {"other zlib header (level 1)", Builder().Signature().Zlib("xyz", 1).EndList(), "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decode d(static_cast<int32_t>(c.expected.size()) + 1);
        EXPECT_EQ(d.Run(c.list.bytes), "");
        EXPECT_EQ(d.written, c.expected);
        EXPECT_EQ(d.component.BytesDone(), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(d.source->Position(), d.source->Size());  // right after the end marker
    }
}

// Here 16384/20000 gives 82 and 20000/20000 gives 100, then the end marker reports 100 again. Each
// progress event also processes messages once, so there are three. The hook is cleared straight
// after the run, so it does not keep pointing at the local counter.
TEST(RestoreBlocks, ProgressAfterEveryBlockAndOnceMoreForTheEnd) {
    // 20,000 bytes in two blocks, no file list: 82, 100, then 100 again.
    Decode d(20000);
    int messages = 0;
    platform::Application().OnProcessMessages = [&] { ++messages; };
    EXPECT_EQ(d.Run(Builder().Signature().Zlib(Text(16384)).Stored(Text(3616)).EndList().bytes), "");
    platform::Application().OnProcessMessages = nullptr;
    EXPECT_EQ(d.percents, (std::vector<int>{82, 100, 100}));
    EXPECT_EQ(d.component.BytesDone(), 20000);
    EXPECT_EQ(messages, 3);

    // An empty list fires once and counts nothing; the count is not reset
    // between calls of one restore.
    EXPECT_EQ(d.Run(Builder().Signature().EndList().bytes), "");
    EXPECT_EQ(d.percents, (std::vector<int>{82, 100, 100, 100}));
    EXPECT_EQ(d.component.BytesDone(), 20000);
}

// With the last flag false, the block is written to the memory target while BytesDone stays at
// zero and no progress fires.
TEST(RestoreBlocks, BlocksNotCountedAreWrittenWithoutProgress) {
    TBackupFile component(nullptr);
    TBackupFileTestAccess::StartRestore(component, 10);
    int events = 0;
    component.OnProgress = [&](platform::TObject*, const std::string&, int, bool&) { ++events; };
    platform::TMemoryStream source(Builder().Signature().Stored("abc").EndList().bytes), target;
    component.RestoreBlocks(source, &target, true, false);
    EXPECT_EQ(std::string(target.Data().begin(), target.Data().end()), "abc");
    EXPECT_EQ(events, 0);
    EXPECT_EQ(component.BytesDone(), 0);
}

// The list is "ab" (2/8, 25%), then the corrupt block, whose "cdef" is still written (6/8, 75%).
// The error code is set and Continue is cleared before that progress event. The decoder then stops
// right after the bad block, without raising an exception.
TEST(RestoreBlocks, CorruptAdlerWritesTheBlockSetsSixAndStops) {
    Builder list;
    list.Signature().Stored("ab");
    std::string z = fixture::Deflate("cdef");
    z.back() ^= 0x01;  // Adler-32 of the decoded bytes no longer matches
    list.Int(static_cast<int32_t>(z.size())).Raw(z);
    const size_t afterBad = list.bytes.size();
    list.Stored("gh").EndList();

    Decode d(8);
    EXPECT_EQ(d.Run(list.bytes), "");
    EXPECT_EQ(d.written, "abcdef");
    EXPECT_EQ(d.component.ErrorCode(), backup::beCompressionError);
    EXPECT_FALSE(d.component.Continue());
    EXPECT_EQ(d.percents, (std::vector<int>{25, 75}));
    EXPECT_EQ(d.source->Position(), static_cast<int64_t>(afterBad));

    // A handler that sets Continue back goes on; the code stays.
    Decode again(8);
    again.onProgress = [](bool& cont) { cont = true; };
    EXPECT_EQ(again.Run(list.bytes), "");
    EXPECT_EQ(again.written, "abcdefgh");
    EXPECT_EQ(again.component.ErrorCode(), backup::beCompressionError);
}

// A block is good only when its zlib stream ends inside it within 16,384
// decoded bytes: a stream that runs on or stops short fails like a corrupt
// one (what was decoded is still written), spare bytes after the end do not.
TEST(RestoreBlocks, AStreamMustEndInsideItsBlock) {
    // The 20,000 zeros decode past the 16,384-byte limit, so only 16,384 bytes are written. The
    // cut stream yields some prefix of Text(5000). Spare bytes after a complete stream give "abc"
    // and then the next block's "x", with no error.
    std::string zeros(20000, '\0');
    std::string cut = fixture::Deflate(Text(5000));
    cut.resize(cut.size() / 2);
    const std::string spare = fixture::Deflate("abc") + "spare";
    struct Case {
        const char* what;
        Builder list;
        int32_t error;
        size_t writtenSize;  // 0: a prefix of Text(5000)
    } cases[] = {
        {"decodes to more than 16,384 bytes", Builder().Signature().Zlib(zeros).Stored("x").EndList(),
         backup::beCompressionError, 16384},
        {"stream cut short", Builder().Signature().Int(static_cast<int32_t>(cut.size())).Raw(cut).Stored("x").EndList(),
         backup::beCompressionError, 0},
        {"spare bytes after the stream's end",
         Builder().Signature().Int(static_cast<int32_t>(spare.size())).Raw(spare).Stored("x").EndList(), 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decode d;
        EXPECT_EQ(d.Run(c.list.bytes), "");
        EXPECT_EQ(d.component.ErrorCode(), c.error);
        EXPECT_EQ(d.component.Continue(), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(d.written, "abcx");
        } else if (c.writtenSize) {
            EXPECT_EQ(d.written.size(), c.writtenSize);
        } else {
            EXPECT_EQ(d.written, Text(5000).substr(0, d.written.size()));
        }
    }
}

// The damaged header fails before any byte is decoded, so nothing is written.
TEST(RestoreBlocks, BadZlibHeaderIsACompressionError) {
    Decode d;
    std::string z = fixture::Deflate("hello");
    z[0] = 0x79;  // not deflate
    EXPECT_EQ(d.Run(Builder().Signature().Int(static_cast<int32_t>(z.size())).Raw(z).EndList().bytes), "");
    EXPECT_EQ(d.component.ErrorCode(), backup::beCompressionError);
    EXPECT_EQ(d.written, "");
}

// When passing over, each block is skipped by its length without decoding, so the corrupt stream
// raises no error. Reading stops right after the end marker, leaving the four trailing bytes
// "next" unread.
TEST(RestoreBlocks, PassingOverReadsOnlyTheLengths) {
    std::string corrupt = fixture::Deflate("abc");
    corrupt.back() ^= 0x55;  // never decoded, so never noticed
    Builder list;
    list.Signature().Stored("abc").Int(static_cast<int32_t>(corrupt.size())).Raw(corrupt).EndList().Raw("next");
    Decode d;
    EXPECT_EQ(d.Run(list.bytes, false), "");
    EXPECT_TRUE(d.percents.empty());
    EXPECT_EQ(d.component.BytesDone(), 0);
    EXPECT_EQ(d.component.ErrorCode(), 0);
    EXPECT_EQ(d.source->Position(), static_cast<int64_t>(list.bytes.size() - 4));
}

// Here 3/11 is 27%. Once the handler clears Continue, the decoder returns before reading the next
// length, so "two" and "three" are never read.
TEST(RestoreBlocks, ClearingContinueStopsRightAfterTheBlock) {
    Builder list;
    list.Signature().Stored("one");
    const size_t afterFirst = list.bytes.size();
    list.Zlib("two").Stored("three").EndList();
    Decode d(11);
    d.onProgress = [](bool& cont) { cont = false; };
    EXPECT_EQ(d.Run(list.bytes), "");
    EXPECT_EQ(d.written, "one");
    EXPECT_EQ(d.percents, (std::vector<int>{27}));
    EXPECT_EQ(d.source->Position(), static_cast<int64_t>(afterFirst));
}

// Truncation anywhere raises "Stream read error". Blocks already written are kept: "abc" appears
// only when writing and when the data goes past the 4 signature bytes.
TEST(RestoreBlocks, DataCutShortRaisesTheReadErrorAndKeepsWhatWasWritten) {
    struct Case {
        const char* what;
        fixture::Bytes bytes;
        bool restore;
    } cases[] = {
        {"inside a block, writing", Builder().Signature().Stored("abc").Int(-10).Raw("12345").bytes, true},
        {"inside a length, writing", Builder().Signature().Stored("abc").Raw("\x01\x00").bytes, true},
        {"no end marker, writing", Builder().Signature().Stored("abc").bytes, true},
        {"inside a block, passing over", Builder().Signature().Stored("abc").Int(-10).Raw("12345").bytes, false},
        {"inside the signature", Builder().Raw("EC").bytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decode d;
        EXPECT_EQ(d.Run(c.bytes, c.restore), "Stream read error");
        EXPECT_EQ(d.written, c.restore && c.bytes.size() > 4 ? "abc" : "");
    }
}

// afterLength is right after the bad length field. The position shows that none of the 20,000
// following bytes was read, in both modes. The message carries the refused length.
TEST(RestoreBlocks, LengthBeyondTheBufferFailsBeforeReadingIt) {
    // Followed by more than enough bytes: the decoder must refuse the
    // length itself, not run into the end of the data.
    const int32_t lengths[] = {16385, -16385, INT_MIN, INT_MAX};
    for (int32_t length : lengths) {
        for (bool restore : {true, false}) {
            SCOPED_TRACE(std::to_string(length) + (restore ? " writing" : " passing over"));
            Builder list;
            list.Signature().Stored("ok");
            const size_t afterLength = list.bytes.size() + 4;
            list.Int(length).Raw(std::string(20000, 'x')).EndList();
            Decode d;
            EXPECT_EQ(d.Run(list.bytes, restore), "Invalid block length " + std::to_string(length));
            EXPECT_EQ(d.written, restore ? "ok" : "");
            EXPECT_EQ(d.source->Position(), static_cast<int64_t>(afterLength));
        }
    }
    // The largest block is still fine.
    Decode d(20000);
    EXPECT_EQ(d.Run(Builder().Signature().Stored(std::string(16384, 'y')).EndList().bytes), "");
    EXPECT_EQ(d.written.size(), 16384u);
}

// Here INT_MAX - 1 + 4 wraps to INT_MIN + 2. A negative done count gives 0%, both after the block
// and for the end marker.
TEST(RestoreBlocks, ByteCountWrapsInsteadOfOverflowing) {
    Decode d(100);
    TBackupFileTestAccess::SetBytesDone(d.component, INT_MAX - 1);
    EXPECT_EQ(d.Run(Builder().Signature().Stored("abcd").EndList().bytes), "");
    EXPECT_EQ(d.component.BytesDone(), INT_MIN + 2);
    EXPECT_EQ(d.percents, (std::vector<int>{0, 0}));
}

}  // namespace
