// The restore engine over small generated archives: target paths, restore
// modes, events and their order, dates, volumes and the disk question, and
// every failure with what it leaves behind.
#include "fixture.h"

using backup::TBackupFile;
using fixture::Builder;
using fixture::Bytes;
using fixture::kStamp;
using fixture::ListLine;
using fixture::WorkedExample;
using support::ReadFile;
using Events = std::vector<std::string>;
using Content = std::optional<std::string>;  // what ReadFile finds

namespace {

// Dates for the existing file in the mode tables. By those tables' expectations, kOlder lies
// before the entries' kStamp and kNewer lies after it. kOlder also dates the split file in
// Volumes, so a test can tell that date apart from kStamp.
const int32_t kOlder = platform::PackDosDateTime(2000, 6, 1, 12, 0, 0);
const int32_t kNewer = platform::PackDosDateTime(2003, 3, 4, 5, 6, 8);

// One component with every event recorded, a temporary folder, and the
// archive written to T\a.arc (file mode) or held in memory (stream mode).
struct Restore {
    // rec is handed the component and dir.Path() here. That works because members are built in
    // declaration order, and dir and component are declared above rec. Moving rec higher would
    // hand it unbuilt objects.
    Restore() : component(nullptr), rec(component, dir.Path()) {}

    // Each call overwrites T\a.arc, so one Restore can run several archives in turn under the same
    // archive name.
    bool File(const Bytes& archive, const std::string& target) {
        fixture::WriteFile(dir.Path("a.arc"), archive);
        return FileMode(dir.Path("a.arc"), target);
    }
    // Any std::exception out of RestoreArchive becomes a false result, with its message kept in
    // exception. A call that throws nothing leaves exception as the last throw set it. So it reads
    // empty only while nothing has thrown on this object.
    bool FileMode(const std::string& archiveName, const std::string& target) {
        try {
            return component.RestoreArchive(archiveName, target);
        } catch (const std::exception& e) {
            exception = e.what();
            return false;
        }
    }
    // The stream call reports failures through LastException instead of throwing. exception is
    // overwritten on every call, with an empty string after a run that raised nothing. The memory
    // stream lives only for the length of this call.
    bool Stream(const Bytes& archive, const std::string& target) {
        platform::TMemoryStream s(archive);
        bool result = component.RestoreFromStream(&s, target);
        exception = component.LastException();
        return result;
    }
    std::string Out() const { return dir.Path("out"); }

    support::TempDir dir;
    TBackupFile component;
    fixture::Recorder rec;
    std::string exception;
};

TEST(RestoreEngine, WorkedExample) {
    Bytes bytes = WorkedExample();
    ASSERT_EQ(bytes.size(), 116u);
    // Two four-byte fields at fixed offsets of the 116-byte example are pinned here. A change in
    // how the fixture lays out the archive therefore fails at this point, before any restore is
    // judged.
    EXPECT_EQ(Bytes(bytes.begin() + 33, bytes.begin() + 37), (Bytes{0xE1, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(bytes.begin() + 101, bytes.begin() + 105), (Bytes{0xFD, 0xFF, 0xFF, 0xFF}));

    Restore r;
    EXPECT_TRUE(r.File(bytes, r.Out()));
    EXPECT_EQ(ReadFile(r.Out() + "\\notes.txt"), "abc");
    EXPECT_EQ(platform::FileAge(r.Out() + "\\notes.txt"), kStamp);
    // There is one progress event for the block and one more when the entry's block list ends,
    // both at 9. TotalBytes is the header's 34, while only the 3 written bytes count as done, and
    // 3 of 34 is about 8.8. The closing event carries 100 and an empty name.
    EXPECT_EQ(r.rec.events, (Events{"restore-file|T\\out\\notes.txt|707744704|1", "progress|9|T\\out\\notes.txt",
                                    "progress|9|T\\out\\notes.txt", "file-restored|T\\out\\notes.txt",
                                    "progress|100|"}));
    // The counters stay readable after the call returns, and Busy is false again. TotalBytes (34)
    // is the total the percentages are taken against; BytesDone (3) is the file data actually
    // written.
    EXPECT_EQ(r.component.RestoredCount(), 1);
    EXPECT_EQ(r.component.TotalBytes(), 34);
    EXPECT_EQ(r.component.FileCount(), 1);
    EXPECT_EQ(r.component.BytesDone(), 3);
    EXPECT_FALSE(r.component.Busy());
    // Nothing but the one file: the file list is never written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(platform::NativePath(r.Out())),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(RestoreEngine, ArchiveShapes) {
    struct Case {
        const char* what;
        Bytes archive;
        Events events;
        std::vector<std::pair<const char*, std::string>> files;
    } cases[] = {
        {"header and end marker only", Builder().Header(0, 0, "a title").End().bytes, {"progress|100|"}, {}},
        {"empty block list",
         Builder().Header(0, 1).Entry("c:\\e.txt").EndList().End().bytes,
         {"restore-file|T\\out\\e.txt|707744704|1", "progress|100|T\\out\\e.txt", "file-restored|T\\out\\e.txt",
          "progress|100|"},
         {{"e.txt", ""}}},
        {"file list name in lower case is a file",
         Builder().Header(3, 1).Entry("file:list").Stored("abc").EndList().End().bytes,
         {"restore-file|T\\out\\list|707744704|1", "progress|100|T\\out\\list", "progress|100|T\\out\\list",
          "file-restored|T\\out\\list", "progress|100|"},
         {{"list", "abc"}}},
        {"negative NameLength passed over",
         Builder().Header(4, 2).File("c:\\a", "aa").Int(-1).Int(-77).File("c:\\b", "bb").End().bytes,
         {"restore-file|T\\out\\a|707744704|1", "progress|50|T\\out\\a", "progress|50|T\\out\\a",
          "file-restored|T\\out\\a", "restore-file|T\\out\\b|707744704|1", "progress|100|T\\out\\b",
          "progress|100|T\\out\\b", "file-restored|T\\out\\b", "progress|100|"},
         {{"a", "aa"}, {"b", "bb"}}},
        {"20,000 bytes in two blocks, no file list",
         Builder().Header(20000, 1).File("c:\\big", std::string(20000, 'z')).End().bytes,
         {"restore-file|T\\out\\big|707744704|1", "progress|82|T\\out\\big", "progress|100|T\\out\\big",
          "progress|100|T\\out\\big", "file-restored|T\\out\\big", "progress|100|"},
         {{"big", std::string(20000, 'z')}}},
    };
    // Percentages traced case by case. Two 2-byte entries under a total of 4 give 50, then 100.
    // The 20,000-byte file gives 82 after its first block (16,384 of 20,000, the block limit the
    // oversized-block cases show) and 100 after the second. A total of 0 gives 100 at once. The
    // lower-case "file:list" is restored as an ordinary file named list. The negative lengths
    // between entries are skipped without any event.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore r;
        EXPECT_TRUE(r.File(c.archive, r.Out()));
        EXPECT_EQ(r.rec.events, c.events);
        for (const auto& f : c.files) EXPECT_EQ(ReadFile(r.Out() + "\\" + f.first), f.second);
        // A header, an end marker or skipped lengths never count as restored files; only the
        // expected files do.
        EXPECT_EQ(r.component.RestoredCount(), static_cast<int32_t>(c.files.size()));
    }
}

TEST(RestoreEngine, RestoreModesAgainstTheExistingFile) {
    // The existing file: missing, older, same date-time, newer than the
    // entry; each mode's decision as the OnRestoreFile event sees it.
    enum State { kMissing, kOlderFile, kEqual, kNewerFile };
    // Read a row as follows. rmNewer writes only over a missing or older file. rmExisting writes
    // only where a file exists. rmExistingNewer writes only where an older file exists. Equal
    // dates never count as newer in either date mode.
    struct Case {
        backup::TRestoreMode mode;
        // Indexed by State, in the order of the enum: missing, older, equal, newer.
        bool written[4];
    } cases[] = {
        {backup::rmAll, {true, true, true, true}},
        {backup::rmNoOverwrite, {true, false, false, false}},
        {backup::rmNewer, {true, true, false, false}},
        {backup::rmExisting, {false, true, true, true}},
        {backup::rmExistingNewer, {false, true, false, false}},
    };
    const Bytes archive = Builder().Header(3, 1).File("c:\\f.txt", "new").End().bytes;
    for (const Case& c : cases) {
        for (int state = kMissing; state <= kNewerFile; ++state) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " state " + std::to_string(state));
            Restore r;
            r.component.SetRestoreMode(c.mode);
            const std::string target = r.Out() + "\\f.txt";
            // In the missing state neither the folder nor the file is made, so the restore has to
            // create out itself.
            if (state != kMissing) {
                platform::ForceDirectories(r.Out());
                fixture::WriteFile(target, "old");
                // kEqual gives the existing file kStamp, the date the entry carries, so only that
                // state has the same date-time on both sides.
                fixture::SetDate(target, state == kOlderFile ? kOlder : state == kEqual ? kStamp : kNewer);
            }
            EXPECT_TRUE(r.File(archive, r.Out()));
            ASSERT_FALSE(r.rec.events.empty());
            // The last field of the restore-file event is the mode's decision as offered to
            // OnRestoreFile: 1 to write, 0 to keep.
            EXPECT_EQ(r.rec.events[0], std::string("restore-file|T\\out\\f.txt|707744704|") +
                                           (c.written[state] ? "1" : "0"));
            // A skipped missing file stays missing, and a skipped existing file keeps its old
            // content.
            EXPECT_EQ(ReadFile(target), c.written[state]    ? Content("new")
                                        : state == kMissing ? std::nullopt
                                                            : Content("old"));
            EXPECT_EQ(r.component.RestoredCount(), c.written[state] ? 1 : 0);
        }
    }
}

// From 2044 on a date's year sets the top bit of its stamp: the modes that
// look at dates still take the later date for the newer file.
TEST(RestoreEngine, NewerModesCompareDatesPast2043) {
    const int32_t y2020 = platform::PackDosDateTime(2020, 1, 1, 0, 0, 0);
    const int32_t y2050 = platform::PackDosDateTime(2050, 1, 1, 0, 0, 0);
    const struct {
        int32_t entry, existing;
        bool written;
    } cases[] = {{y2020, y2050, false}, {y2050, y2020, true}, {y2050, y2050, false}};
    for (const backup::TRestoreMode mode : {backup::rmNewer, backup::rmExistingNewer}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", entry " + std::to_string(c.entry) + ", file " +
                         std::to_string(c.existing));
            Restore r;
            r.component.SetRestoreMode(mode);
            const std::string target = r.Out() + "\\f.txt";
            platform::ForceDirectories(r.Out());
            fixture::WriteFile(target, "old");
            fixture::SetDate(target, c.existing);
            // The entry's own date comes from File's third argument, so each case sets both sides
            // of the comparison.
            EXPECT_TRUE(r.File(Builder().Header(3, 1).File("c:\\f.txt", "new", c.entry).End().bytes, r.Out()));
            EXPECT_EQ(ReadFile(target), Content(c.written ? "new" : "old"));
        }
    }
}

TEST(RestoreEngine, OnRestoreFileOverridesTheDecisionEitherWay) {
    const Bytes archive = Builder().Header(3, 1).File("c:\\f.txt", "new").End().bytes;
    struct Case {
        backup::TRestoreMode mode;
        bool existing, force, written;
    } cases[] = {
        {backup::rmNoOverwrite, true, true, true},
        {backup::rmAll, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Restore r;
        r.component.SetRestoreMode(c.mode);
        if (c.existing) {
            platform::ForceDirectories(r.Out());
            fixture::WriteFile(r.Out() + "\\f.txt", "old");
        }
        // The handler's assignment replaces the mode's answer. Under rmNoOverwrite it writes over
        // an existing file. Under rmAll it keeps a missing file from being made at all.
        r.rec.onRestoreFile = [&](std::string&, bool& doRestore) { doRestore = c.force; };
        EXPECT_TRUE(r.File(archive, r.Out()));
        EXPECT_EQ(ReadFile(r.Out() + "\\f.txt"), c.written    ? Content("new")
                                                 : c.existing ? Content("old")
                                                              : std::nullopt);
    }
}

TEST(RestoreEngine, TargetPaths) {
    // "ABS" stands for the test folder's absolute path, so an empty target
    // directory (stored names used as they stand, drive included) still
    // writes inside it.
    struct Case {
        const char* target;  // relative to the test folder; "" = empty
        bool fullPath;
        const char* stored;
        const char* expected;  // relative to the test folder
    } cases[] = {
        {"out", false, "c:\\demo\\notes.txt", "out\\notes.txt"},
        {"out\\", false, "c:\\demo\\notes.txt", "out\\notes.txt"},
        {"out", true, "c:\\demo\\notes.txt", "out\\demo\\notes.txt"},
        {"out\\", true, "c:\\a\\b\\c.txt", "out\\a\\b\\c.txt"},
        {"out", false, "c:notes.txt", "out\\notes.txt"},
        {"out", false, "c:\\x/../../up.txt", "out\\up.txt"},
        {"", false, "ABS\\stored\\notes.txt", "stored\\notes.txt"},
        {"", true, "ABS\\stored\\deep\\notes.txt", "stored\\deep\\notes.txt"},
    };
    // Without full path, only the last name of the stored path is kept, even after a drive with no
    // backslash or after /.. parts. With full path, the drive is dropped and the folders are
    // rebuilt under the target. A trailing backslash on the target changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " | " + c.stored + (c.fullPath ? " | full path" : ""));
        Restore r;
        std::string stored = c.stored;
        // Only a leading ABS is replaced, by the folder's absolute path, so the stored name points
        // into this test's own folder.
        if (stored.compare(0, 3, "ABS") == 0) stored = r.dir.Path() + stored.substr(3);
        r.component.SetRestoreFullPath(c.fullPath);
        std::string target = *c.target ? r.dir.Path(c.target) : std::string();
        EXPECT_TRUE(r.File(Builder().Header(2, 1).File(stored, "hi").End().bytes, target));
        EXPECT_EQ(ReadFile(r.dir.Path(c.expected)), "hi");
        ASSERT_FALSE(r.rec.events.empty());
        // The restore-file event already carries the final path, so it shows where the file goes
        // before anything is written.
        EXPECT_EQ(r.rec.events[0], std::string("restore-file|T\\") + c.expected + "|707744704|1");
    }
}

TEST(RestoreEngine, EmptyFolderPartLeavesAsAnException) {
    Restore r;
    // A stored name with no folder, under an empty target, leaves no folder to create. The stream
    // call turns the resulting exception into false. The restore-file event has already gone out
    // by then, and Busy is cleared afterwards.
    EXPECT_FALSE(r.Stream(Builder().Header(2, 1).File("bare.txt", "hi").End().bytes, ""));
    EXPECT_EQ(r.exception, "Unable to create directory");
    EXPECT_EQ(r.rec.events, (Events{"restore-file|bare.txt|707744704|1"}));
    EXPECT_FALSE(r.component.Busy());
}

TEST(RestoreEngine, FailuresWhileWritingAreReportedOnceAtTheEnd) {
    std::string badZ = fixture::Deflate("defg");
    // Flipping the lowest bit of the last byte spoils the deflate stream's trailing Adler-32
    // without touching the data before it. So "defg" is still decoded and written before the check
    // fails.
    badZ.back() ^= 1;
    struct Case {
        const char* what;
        Builder archive;
        int code;
        std::string content;  // of T\out\a
        bool announced;       // OnFileRestored for a
        int restored;
    } cases[] = {
        {"data cut short inside a block",
         std::move(Builder().Header(20, 2).Entry("c:\\a").Stored("abc").Int(-10).Raw("12345")), 1, "abc", true, 0},
        {"bad signature", std::move(Builder().Header(20, 2).Text("c:\\a").Int(kStamp).Raw("EC3").Int(0)), 1, "",
         true, 0},
        {"corrupt Adler-32",
         std::move(Builder()
                       .Header(20, 2)
                       .Entry("c:\\a")
                       .Stored("abc")
                       .Int(static_cast<int32_t>(badZ.size()))
                       .Raw(badZ)
                       .Stored("never")
                       .EndList()
                       .File("c:\\b", "b")
                       .End()),
         6, "abcdefg", true, 1},
        {"oversized block",
         std::move(Builder().Header(20, 2).Entry("c:\\a").Stored("abc").Int(-20000).Raw(std::string(20000, 'x'))),
         1, "abc", true, 0},
    };
    // In the first case, -10 announces ten stored bytes where only five follow. The bad signature
    // stops before any data, and the oversized block is longer than a block may be. These three
    // end with code 1, with a announced but not counted. Only the checksum failure gives code 6.
    // It keeps the decoded bytes and counts a, yet still never reaches b.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore r;
        EXPECT_FALSE(r.File(c.archive.bytes, r.Out()));
        // Nothing leaves as an exception. These failures go to ErrorCode and to one error event
        // instead.
        EXPECT_EQ(r.exception, "");
        EXPECT_EQ(r.component.ErrorCode(), c.code);
        EXPECT_EQ(ReadFile(r.Out() + "\\a"), c.content);
        // The partial file still receives the entry's date.
        EXPECT_EQ(platform::FileAge(r.Out() + "\\a"), kStamp);
        EXPECT_EQ(r.component.RestoredCount(), c.restored);
        Events& ev = r.rec.events;
        ASSERT_GE(ev.size(), 3u);
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "file-restored|T\\out\\a"), c.announced ? 1 : 0);
        EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("error", 0) == 0; }),
                  1);
        // The error event comes last, after the closing progress event, so the report is held
        // until the restore has ended.
        EXPECT_EQ(ev[ev.size() - 2], "progress|100|");
        EXPECT_EQ(ev.back(), c.code == 6 ? "error|6|Compression error" : "error|1|Cannot read file");
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "restore-file|T\\out\\b|707744704|1"), 0);
    }
}

TEST(RestoreEngine, TheErrorBoxWhenOnErrorIsUnassigned) {
    Restore r;
    // With OnError cleared, the failure shows as a single error box, answered OK by the fixture,
    // instead of an error event.
    r.component.OnError.Clear();
    fixture::DialogAnswers boxes([](const platform::DialogRequest&) { return platform::mrOk; });
    std::string bad = fixture::Deflate("x");
    // Overwriting the first byte of the deflate output makes the block fail to decode.
    bad[0] = 0x08;
    EXPECT_FALSE(r.File(Builder().Header(1, 1).Entry("c:\\a").Int(int32_t(bad.size())).Raw(bad).EndList().End().bytes,
                        r.Out()));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, platform::DialogKind::MessageDlg);
    EXPECT_EQ(boxes.shown[0].type, platform::TMsgDlgType::mtError);
    EXPECT_EQ(boxes.shown[0].buttons, unsigned{platform::mbOK});
    EXPECT_EQ(boxes.shown[0].text, "Compression error");
}

TEST(RestoreEngine, AFolderWhereTheFileShouldBe) {
    struct Case {
        backup::TRestoreMode mode;
        bool result;
    } cases[] = {{backup::rmAll, false}, {backup::rmNoOverwrite, false}, {backup::rmExisting, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Restore r;
        r.component.SetRestoreMode(c.mode);
        // A folder named f.txt sits where the file would go. rmAll and rmNoOverwrite end with read
        // error 1, while rmExisting ends true. In none of the three is file-restored sent, and the
        // folder survives each.
        platform::ForceDirectories(r.Out() + "\\f.txt");
        EXPECT_EQ(r.File(Builder().Header(2, 1).File("c:\\f.txt", "hi").End().bytes, r.Out()), c.result);
        EXPECT_TRUE(platform::DirectoryExists(r.Out() + "\\f.txt"));
        EXPECT_EQ(r.rec.events.back(), c.result ? "progress|100|" : "error|1|Cannot read file");
        EXPECT_EQ(std::count(r.rec.events.begin(), r.rec.events.end(), "file-restored|T\\out\\f.txt"), 0);
    }
}

TEST(RestoreEngine, FailuresOutsideTheWritingLeaveAsExceptions) {
    struct Case {
        const char* what;
        Bytes archive;
        const char* message;
    } cases[] = {
        {"cut inside a name", Builder().Header(1, 1).Int(20).Raw("c:\\a").bytes, "Stream read error"},
        {"cut inside a stamp", Builder().Header(1, 1).Text("c:\\a").Raw("\1\2").bytes, "Stream read error"},
        {"no end marker", Builder().Header(1, 1).File("c:\\a", "a").bytes, "Stream read error"},
        {"cut while passing over", Builder().Header(9, 1).Entry("FILE:LIST").Int(-10).Raw("1234").bytes,
         "Stream read error"},
        {"bad signature while passing over",
         Builder().Header(9, 1).Text("FILE:LIST").Int(kStamp).Raw("EC2!").EndList().End().bytes,
         "Invalid archive type"},
        {"oversized block while passing over",
         Builder().Header(9, 1).Entry("FILE:LIST").Int(16385).Raw(std::string(16385, 'x')).EndList().End().bytes,
         "Invalid block length 16385"},
        {"name far beyond the data", Builder().Header(1, 1).Int(0x7FFFFFF0).Raw("c:\\a").bytes, "Stream read error"},
    };
    // Each archive fails while reading a name, a stamp, an end marker, or a block that is being
    // passed over rather than written. These leave as exceptions with ErrorCode still 0. No
    // closing progress event follows, and Busy is cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore r;
        EXPECT_FALSE(r.File(c.archive, r.Out()));
        EXPECT_EQ(r.exception, c.message);
        EXPECT_EQ(r.component.ErrorCode(), 0);
        EXPECT_FALSE(r.component.Busy());
        // No final event, no report.
        EXPECT_EQ(std::count(r.rec.events.begin(), r.rec.events.end(), "progress|100|"), 0);
        // The archive file was released: it can be replaced at once.
        EXPECT_NO_THROW(fixture::WriteFile(r.dir.Path("a.arc"), "gone"));
        EXPECT_TRUE(std::filesystem::remove(r.dir / "a.arc"));
    }
}

TEST(RestoreEngine, UnreadableHeaders) {
    const Bytes full = Builder().Header(10, 1, "title").End().bytes;
    std::vector<Bytes> headers;
    // Prefixes of a complete archive, cut at 0, 3, 4, 8, 9, 12 and 16 bytes. The two hand-made
    // headers that follow carry a bad title length.
    for (size_t cut : {0, 3, 4, 8, 9, 12, 16}) headers.emplace_back(full.begin(), full.begin() + cut);
    headers.push_back(Builder().Int(-1).Int(10).Int(1).End().bytes);     // negative title length
    headers.push_back(Builder().Int(1 << 30).Int(10).Int(1).End().bytes);  // title beyond the data
    for (const Bytes& h : headers) {
        SCOPED_TRACE(h.size());
        Restore r;
        fixture::DialogAnswers boxes([](const platform::DialogRequest&) { return platform::mrOk; });
        EXPECT_FALSE(r.File(h, r.Out()));
        EXPECT_EQ(r.exception, "Cannot read archive");
        EXPECT_FALSE(r.component.Busy());
        EXPECT_EQ(r.component.ErrorCode(), 0);
        // Continue is still true and no event has fired. The header is judged before anything else
        // starts.
        EXPECT_TRUE(r.component.Continue());
        EXPECT_TRUE(r.rec.events.empty());
        EXPECT_TRUE(std::filesystem::remove(r.dir / "a.arc"));

        // The same bytes as a stream give the same message through LastException. Neither mode
        // shows an error box.
        EXPECT_FALSE(r.Stream(h, r.Out()));
        EXPECT_EQ(r.exception, "Cannot read archive");
        EXPECT_TRUE(r.rec.events.empty());
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST(RestoreEngine, NothingToRestoreFrom) {
    Restore r;
    EXPECT_TRUE(r.Stream(WorkedExample(), r.Out()));
    r.rec.events.clear();
    // No stream: false, and the last restore's fields stay as they were.
    EXPECT_FALSE(r.component.RestoreFromStream(nullptr, r.Out()));
    EXPECT_EQ(r.component.RestoredCount(), 1);
    // A missing archive file: false at once, no event, no exception.
    EXPECT_FALSE(r.FileMode(r.dir.Path("missing.arc"), r.Out()));
    EXPECT_EQ(r.exception, "");
    EXPECT_TRUE(r.rec.events.empty());
    EXPECT_EQ(r.component.RestoredCount(), 0);
    EXPECT_TRUE(r.component.Continue());
}

TEST(RestoreEngine, ProgressHandlerStopsTheRestoreAfterTheBlock) {
    Restore r;
    bool first = true;
    r.rec.onProgress = [&](bool& cont) {
        // Only the first progress event clears cont; later calls leave it untouched.
        if (first) cont = false;
        first = false;
    };
    const Bytes archive = Builder()
                              .Header(12, 2)
                              .Entry("c:\\a")
                              .Stored("one")
                              .Stored("two")
                              .Stored("six")
                              .EndList()
                              .File("c:\\b", "bbb")
                              .End()
                              .bytes;
    // The stop takes effect after the block that raised it. a keeps its first block "one" and its
    // date. The remaining blocks and b are never read. The entry is still announced and counted,
    // and the result is false.
    EXPECT_FALSE(r.File(archive, r.Out()));
    EXPECT_EQ(ReadFile(r.Out() + "\\a"), "one");
    EXPECT_EQ(platform::FileAge(r.Out() + "\\a"), kStamp);
    EXPECT_EQ(r.component.RestoredCount(), 1);
    // 25 is 3 of the header's 12 bytes.
    EXPECT_EQ(r.rec.events, (Events{"restore-file|T\\out\\a|707744704|1", "progress|25|T\\out\\a",
                                    "file-restored|T\\out\\a", "progress|100|"}));

    // Clearing it at the final event no longer changes a true result.
    Restore last;
    last.rec.onProgress = [&](bool& cont) { cont = false; };
    // On an empty archive the only progress event is the closing one, so this handler runs just
    // once.
    EXPECT_TRUE(last.File(Builder().Header(0, 0).End().bytes, last.Out()));
}

TEST(RestoreEngine, HandlerExceptionsLeaveAndReleaseEverything) {
    Restore r;
    r.rec.onRestoreFile = [](std::string&, bool&) { throw platform::Exception("handler failed"); };
    // A throw from OnRestoreFile passes out of RestoreArchive with its own message. Busy is
    // cleared, and the archive is closed so it can be deleted.
    EXPECT_FALSE(r.File(WorkedExample(), r.Out()));
    EXPECT_EQ(r.exception, "handler failed");
    EXPECT_FALSE(r.component.Busy());
    EXPECT_TRUE(std::filesystem::remove(r.dir / "a.arc"));
}

// Volumes: T\demo.arc, T\demo.002, T\demo.003 holding one file split over
// all of them, and a second file after it in the last one.
struct Volumes {
    explicit Volumes(int count) {
        const std::string name = "c:\\d\\split.bin";
        Builder first;
        // The announced total is 4 bytes per part plus the 2 of after.txt, so 14 for three
        // volumes. The split entry is dated kOlder so that the final date check can tell it apart
        // from kStamp.
        first.Header(static_cast<int32_t>(count * 4 + 2), 2).Entry(name, kOlder).Stored(part(1)).EndList();
        first.NextDisk("NEXT:DISK002");
        volumes.push_back(first.bytes);
        for (int v = 2; v <= count; ++v) {
            Builder b;
            // Later volumes have no header. Each starts with the signature and continues the split
            // entry's block list.
            b.Signature().Stored(part(v)).EndList();
            if (v < count)
                b.NextDisk("NEXT:DISK00" + std::to_string(v + 1) + "trailing");  // extra characters ignored
            else
                b.File("c:\\d\\after.txt", "zz").End();
            volumes.push_back(b.bytes);
        }
    }
    // Each part is 4 bytes; for example, part(2) is "p2__".
    static std::string part(int v) { return "p" + std::to_string(v) + "__"; }
    std::string whole() const {
        std::string s;
        for (int v = 1; v <= static_cast<int>(volumes.size()); ++v) s += part(v);
        return s;
    }
    // from skips earlier volumes, so a disk-question answer can make volume 2 onward appear
    // mid-restore. Volume 1 is demo.arc and the rest are demo.00N, which holds for up to nine
    // volumes.
    void Write(const support::TempDir& dir, int from = 1) const {
        for (int v = from; v <= static_cast<int>(volumes.size()); ++v)
            fixture::WriteFile(dir.Path(v == 1 ? "demo.arc" : "demo.00" + std::to_string(v)), volumes[v - 1]);
    }
    std::vector<Bytes> volumes;
};

TEST(RestoreEngine, AFileSplitOverVolumesIsOneFileDatedAfterEveryPart) {
    for (int count : {2, 3}) {
        SCOPED_TRACE(count);
        Restore r;
        Volumes vols(count);
        vols.Write(r.dir);
        std::vector<int> disks;
        // Each disk number is also recorded as an event, so its place among the restore's events
        // can be checked.
        r.component.OnNeedDisk = [&](platform::TObject*, uint16_t disk, bool&) {
            disks.push_back(disk);
            r.rec.Add("need-disk|" + std::to_string(disk));
        };
        EXPECT_TRUE(r.FileMode(r.dir.Path("demo.arc"), r.Out()));
        EXPECT_EQ(ReadFile(r.Out() + "\\split.bin"), vols.whole());
        // Dated after the last part too: appending would have moved it.
        EXPECT_EQ(platform::FileAge(r.Out() + "\\split.bin"), kOlder);
        EXPECT_EQ(ReadFile(r.Out() + "\\after.txt"), "zz");
        EXPECT_EQ(r.component.RestoredCount(), 2);
        Events& ev = r.rec.events;
        // file-restored comes once per part but restore-file only once per file. The continuation
        // is not treated as a new entry.
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "file-restored|T\\out\\split.bin"), count);
        EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("restore-file", 0) == 0; }),
                  2);
        EXPECT_EQ(disks, (count == 2 ? std::vector<int>{2} : std::vector<int>{2, 3}));
        // The need-disk event comes after the first part is finished.
        auto nd = std::find(ev.begin(), ev.end(), "need-disk|2");
        ASSERT_NE(nd, ev.end());
        EXPECT_EQ(*(nd - 1), "file-restored|T\\out\\split.bin");
    }
}

TEST(RestoreEngine, TheDiskQuestion) {
    struct Case {
        const char* what;
        std::vector<int> answers;  // per question; -1 = make the volume appear, then OK
        bool present;              // the volume is there from the start
        size_t questions;
        bool result;
    } cases[] = {
        {"asked even when the volume is present", {platform::mrOk}, true, 1, true},
        {"repeated while the volume is missing", {platform::mrOk, platform::mrOk, -1}, false, 3, true},
        {"cancel ends the restore", {platform::mrCancel}, true, 1, false},
        {"closing the box is a cancel", {platform::mrNone}, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore r;
        Volumes vols(2);
        vols.Write(r.dir);
        // Without demo.002, the question repeats until the answer that writes it.
        if (!c.present) std::filesystem::remove(r.dir / "demo.002");
        size_t asked = 0;
        fixture::DialogAnswers boxes([&](const platform::DialogRequest&) {
            // Answers past the end of the list repeat the last one, so the "present" cases answer
            // every question the same way.
            int a = c.answers[std::min(asked, c.answers.size() - 1)];
            ++asked;
            if (a == -1) {
                vols.Write(r.dir, 2);
                return static_cast<int>(platform::mrOk);
            }
            return a;
        });
        EXPECT_EQ(r.FileMode(r.dir.Path("demo.arc"), r.Out()), c.result);
        ASSERT_EQ(boxes.shown.size(), c.questions);
        EXPECT_EQ(boxes.shown[0].text, "Please insert disk 2 and click OK to continue.");
        EXPECT_EQ(boxes.shown[0].type, platform::TMsgDlgType::mtInformation);
        EXPECT_EQ(boxes.shown[0].buttons, unsigned{platform::mbOK | platform::mbCancel});
        EXPECT_EQ(r.rec.events.back(), "progress|100|");  // no error report after a cancel
        // After a cancel only part 1 is on disk, yet the file is dated all the same.
        EXPECT_EQ(ReadFile(r.Out() + "\\split.bin"), c.result ? vols.whole() : Volumes::part(1));
        EXPECT_EQ(platform::FileAge(r.Out() + "\\split.bin"), kOlder);
    }
}

TEST(RestoreEngine, DiskNumbersFromTheMarker) {
    struct Case {
        const char* marker;
        const char* shown;
        const char* volume;
    } cases[] = {
        {"NEXT:DISK010", "10", "demo.010"},
        {"NEXT:DISK000", "", "demo.000"},
        {"NEXT:DISK7", "7", "demo.7"},
    };
    // The volume's extension is the marker's digits as written, while the box shows them as a
    // number. 010 gives 10, and 000 leaves the number empty in the text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        Restore r;
        fixture::WriteFile(r.dir.Path("demo.arc"), Builder().Header(0, 0).NextDisk(c.marker).bytes);
        fixture::WriteFile(r.dir.Path(c.volume), Builder().Signature().EndList().End().bytes);
        fixture::DialogAnswers boxes([](const platform::DialogRequest&) { return platform::mrOk; });
        EXPECT_TRUE(r.FileMode(r.dir.Path("demo.arc"), r.Out()));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, std::string("Please insert disk ") + c.shown + " and click OK to continue.");
    }
    // With OnNeedDisk assigned, digits that give no number leave as an
    // exception.
    Restore r;
    r.component.OnNeedDisk = [](platform::TObject*, uint16_t, bool&) {};
    fixture::WriteFile(r.dir.Path("demo.arc"), Builder().Header(0, 0).NextDisk("NEXT:DISK000").bytes);
    EXPECT_FALSE(r.FileMode(r.dir.Path("demo.arc"), r.Out()));
    EXPECT_EQ(r.exception, "'' is not a valid integer value");
}

TEST(RestoreEngine, AStreamHasNoNextVolume) {
    Restore r;
    int asked = 0;
    r.component.OnNeedDisk = [&](platform::TObject*, uint16_t disk, bool& cont) {
        EXPECT_EQ(disk, 2);
        // A stream cannot offer volume 2, so OnNeedDisk is asked again for the same disk until the
        // handler clears cont on the third call. The restore then ends false without an exception.
        if (++asked == 3) cont = false;
    };
    platform::TMemoryStream s(Volumes(2).volumes[0]);
    EXPECT_FALSE(r.component.RestoreFromStream(&s, r.Out()));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(r.component.LastException(), "");
    EXPECT_EQ(s.Position(), s.Size());  // the caller's stream is still there, read to the marker
}

TEST(RestoreEngine, AContinuationWithNoEntryBeforeItAppendsNothing) {
    const Bytes lone = Builder().Signature().Stored("EVIL").EndList().End().bytes;
    struct Case {
        const char* what;
        Bytes first;
    } cases[] = {
        {"marker right after the header", Builder().Header(4, 0).NextDisk().bytes},
        {"marker after the file list", Builder().Header(4, 0).Entry("FILE:LIST").EndList().NextDisk().bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore r;
        r.component.OnNeedDisk = [](platform::TObject*, uint16_t, bool&) {};
        // An earlier restore leaves its file as the component's current one.
        EXPECT_TRUE(r.File(Builder().Header(4, 1).File("c:\\keep.txt", "keep").End().bytes, r.Out()));
        fixture::WriteFile(r.dir.Path("demo.arc"), c.first);
        fixture::WriteFile(r.dir.Path("demo.002"), lone);
        // The lone continuation's EVIL block has no entry of this archive to join. So keep.txt
        // from the earlier run keeps its content, and nothing counts as restored.
        EXPECT_TRUE(r.FileMode(r.dir.Path("demo.arc"), r.Out()));
        EXPECT_EQ(ReadFile(r.Out() + "\\keep.txt"), "keep");
        EXPECT_EQ(r.component.RestoredCount(), 0);
    }
}

}  // namespace
