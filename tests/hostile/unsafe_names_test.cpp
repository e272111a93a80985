// Names that climb out of the target directory, open a device or another
// stream of a file: with a target directory they are passed over and
// reported once with code 8, while the entries after them are restored;
// the component with RestoreFullPath on or off, and the installer's
// placement.
#include "install/rules.h"
#include "tests/archive/fixture.h"
#include "tests/hostile/corpus.h"

using fixture::Builder;
using fixture::Bytes;
using support::ReadFile;
using Events = std::vector<std::string>;

namespace {

const char kUnsafeReport[] = "error|8|Unsafe file name passed over";

// Every regular file below dir, as paths relative to it joined with "\",
// sorted.
std::vector<std::string> FilesUnder(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(platform::NativePath(dir), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), platform::NativePath(dir)).string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        files.push_back(rel);
    }
    std::sort(files.begin(), files.end());
    return files;
}

enum class Placement { Flat, FullPath, Installer };

const char* Describe(Placement p) {
    return p == Placement::Flat ? "flat" : p == Placement::FullPath ? "full path" : "installer";
}

// One restore from memory into T\1\2\3\out, four levels below the test
// folder, so a name that climbs up to four levels still lands where the
// check sees it.
struct Restore {
    explicit Restore(Placement p) : component(nullptr), rec(component, dir.Path()) {
        component.SetRestoreFullPath(p != Placement::Flat);
        if (p == Placement::Installer) {
            // The installer's design keeps RestoreFullPath on; its handler
            // places every file flat all the same.
            component.SetRestoreFullPath(true);
            rec.onRestoreFile = [this](std::string& name, bool& doRestore) {
                install::InstallerPlaceFile(extractDir, name, doRestore);
            };
        }
        platform::ForceDirectories(Out());
        extractDir = Out();
    }
    bool Into(const Bytes& archive, const std::string& target) {
        platform::TMemoryStream s(archive);
        return component.RestoreFromStream(&s, target);
    }
    std::string Out() const { return dir.Path("1\\2\\3\\out"); }

    support::TempDir dir;
    backup::TBackupFile component;
    fixture::Recorder rec;
    std::string extractDir;
};

TEST(UnsafeNames, RelativeNameRules) {
    const struct {
        const char* relative;
        bool safe;
    } cases[] = {
        {"notes.txt", true},
        {"demo\\sub/notes.txt", true},
        {".profile", true},
        {"a..b", true},
        {"console\\conx.txt", true},
        {"com0", true},
        {"com10", true},
        {"\xE8\xA1\xA8\\x", true},  // bytes above 0x7F are characters
        {"", false},
        {"..", false},
        {".", false},
        {"a\\..\\..\\b", false},
        {"a/../b", false},
        {"..\\b", false},
        {"...", false},
        {".. ", false},
        {"a\\. .\\b", false},
        {"a.", false},
        {"a ", false},
        {"\\abs", false},
        {"/abs", false},
        {"\\\\server\\share\\x", false},
        {"\\\\?\\c:\\x", false},
        {"a\\\\b", false},
        {"a\\", false},
        {"c:x", false},
        {"d:\\x", false},
        {"f.txt:ads", false},
        {"f.txt::$DATA", false},
        {"a\x01z", false},
        {"a\x7fz", false},
        {"a\tb", false},
        {"a*b", false},
        {"a?b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"a\"b", false},
        {"CON", false},
        {"con.txt", false},
        {"d\\nul", false},
        {"Nul.tar.gz", false},
        {"aux .txt", false},
        {"prn", false},
        {"COM1", false},
        {"lpt9.log", false},
        {"com\xB9", false},  // COM and a superscript one
        {"LPT\xB3.x", false},
        {"COM\u00B9.txt", false},  // the same in UTF-8, as names are judged once read
        {"lpt\u00B2", false},
        {"Com\u00B3 .log", false},
        {"COM\u00B9x", true},
        {"COM\u2074", true},  // a superscript four is no port
        {"conin$", false},
        {"CONOUT$", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archive::UnsafeRelativeNameReason(c.relative).empty(), c.safe)
            << "\"" << c.relative << "\": " << archive::UnsafeRelativeNameReason(c.relative);
    EXPECT_TRUE(archive::UnsafeRelativeNameReason(std::string(archive::kMaxNameLength, 'a')).empty());
    EXPECT_FALSE(archive::UnsafeRelativeNameReason(std::string(archive::kMaxNameLength + 1, 'a')).empty());
    // Only what lies in the target directory is judged.
    EXPECT_EQ(archive::UnsafePlacementReason("t\\", "t\\a\\b.txt"), "");
    EXPECT_EQ(archive::UnsafePlacementReason("t\\", "t\\a\\..\\..\\b.txt"), "has a path component \"..\"");
    EXPECT_EQ(archive::UnsafePlacementReason("t\\", "t\\"), "is empty");
    EXPECT_EQ(archive::UnsafePlacementReason("t\\", "elsewhere\\..\\b.txt"), "");
    EXPECT_EQ(archive::UnsafePlacementReason("", "..\\b.txt"), "");
    // The packer's rule is the same one behind a drive.
    for (const auto& c : cases) {
        if (!*c.relative) continue;
        EXPECT_EQ(archive::UnsafeNameReason(std::string("c:\\") + c.relative),
                  archive::UnsafeRelativeNameReason(c.relative))
            << c.relative;
    }
}

TEST(UnsafeNames, PassedOverAndReportedOnceTheOthersRestored) {
    // Where "evil" lands below out, per placement; nullptr: refused.
    struct Case {
        const char* stored;
        const char* flat;
        const char* fullPath;
        const char* installer;
    } cases[] = {
        {"c:\\demo\\sub\\ok.txt", "ok.txt", "demo\\sub\\ok.txt", "ok.txt"},
        {"c:\\..\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\a\\..\\..\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\a/../../../evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\a\\.. \\..\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\a\\...\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\x\\..", nullptr, nullptr, nullptr},
        {"c:\\x\\...", nullptr, nullptr, nullptr},
        {"c:\\x\\.. ", nullptr, nullptr, nullptr},
        {"c:\\x\\. .", nullptr, nullptr, nullptr},
        {"c:/..", nullptr, nullptr, nullptr},
        // Absolute, UNC and device paths once the drive is dropped.
        {"c:\\\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\\\\\server\\share\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\\\\\?\\c:\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\d:\\evil.txt", "evil.txt", nullptr, "evil.txt"},
        {"c:\\d:evil.txt", "evil.txt", nullptr, "evil.txt"},
        // Alternate data streams: the part after the colon is a file name
        // of its own when the folders are dropped.
        {"c:\\a\\evil.txt:hidden", "hidden", nullptr, "hidden"},
        {"c:\\a\\evil.txt::$DATA", "$DATA", nullptr, "$DATA"},
        {"file:list", "list", nullptr, "list"},
        // Devices, any case, with or without an extension.
        {"c:\\nul", nullptr, nullptr, nullptr},
        {"c:\\a\\CON.txt", nullptr, nullptr, nullptr},
        {"c:\\a\\Com1", nullptr, nullptr, nullptr},
        {"c:\\a\\lpt9.log", nullptr, nullptr, nullptr},
        {"c:\\a\\aux \\evil.txt", "evil.txt", nullptr, "evil.txt"},
        // Control characters and characters Windows cannot hold.
        {"c:\\a\\evil\x01.txt", nullptr, nullptr, nullptr},
        {"c:\\a\\tab\tevil", nullptr, nullptr, nullptr},
        {"c:\\a\\b*c", nullptr, nullptr, nullptr},
        // Names of no file at all: D alone.
        {"c:\\", nullptr, nullptr, nullptr},
        {"c:\\demo\\", nullptr, nullptr, nullptr},
        // The installer's handler takes the file-name part of the path the
        // component built: with RestoreFullPath that is the target alone...
        {"xy", "xy", nullptr, nullptr},
        // ...or a name that lost a letter of its own with the drive.
        {"c:aux.txt", nullptr, "ux.txt", "ux.txt"},
    };
    for (const Case& c : cases) {
        for (Placement p : {Placement::Flat, Placement::FullPath, Placement::Installer}) {
            const char* expected = p == Placement::Flat ? c.flat : p == Placement::FullPath ? c.fullPath : c.installer;
            SCOPED_TRACE(std::string(c.stored) + " | " + Describe(p));
            Restore r(p);
            fixture::DialogAnswers boxes([](const platform::DialogRequest&) { return platform::mrOk; });
            const Bytes archive = Builder()
                                      .Header(8, 2)
                                      .File(c.stored, "evil")
                                      .File("c:\\later\\later.txt", "next")
                                      .End()
                                      .bytes;
            const bool result = r.Into(archive, r.Out());
            EXPECT_EQ(r.component.LastException(), "");
            EXPECT_EQ(hostile::EntriesOutside(r.dir.Path(), r.Out()), std::vector<std::string>());
            std::vector<std::string> files = {p == Placement::FullPath ? "later\\later.txt" : "later.txt"};
            if (expected) files.push_back(expected);
            std::sort(files.begin(), files.end());
            EXPECT_EQ(FilesUnder(r.Out()), files);
            if (expected) {
                EXPECT_EQ(ReadFile(r.Out() + "\\" + expected), "evil");
            }
            EXPECT_EQ(result, expected != nullptr);
            EXPECT_EQ(r.component.ErrorCode(), expected ? 0 : backup::beUnsafeFileName);
            EXPECT_EQ(r.component.RestoredCount(), expected ? 2 : 1);
            const Events& ev = r.rec.events;
            EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("error", 0) == 0; }),
                      expected ? 0 : 1);
            if (!expected) {
                ASSERT_FALSE(ev.empty());
                EXPECT_EQ(ev.back(), kUnsafeReport);
                // Offered to the handler all the same, never announced as
                // restored.
                EXPECT_EQ(ev[0].rfind("restore-file|", 0), 0u) << ev[0];
                EXPECT_EQ(ev[1].rfind("restore-file|", 0), 0u) << ev[1];
            }
            EXPECT_TRUE(boxes.shown.empty());
        }
    }
}

TEST(UnsafeNames, TheErrorBoxShowsTheNewMessage) {
    Restore r(Placement::FullPath);
    r.component.OnError.Clear();
    fixture::DialogAnswers boxes([](const platform::DialogRequest&) { return platform::mrOk; });
    EXPECT_FALSE(r.Into(Builder().Header(1, 1).File("c:\\..\\x", "x").End().bytes, r.Out()));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].type, platform::TMsgDlgType::mtError);
    EXPECT_EQ(boxes.shown[0].text, "Unsafe file name passed over");
    EXPECT_EQ(backup::BackupErrorMessage(backup::beUnsafeFileName), "Unsafe file name passed over");
}

TEST(UnsafeNames, HandlersAndTheTargetDirectory) {
    // A handler's path outside the target is its own business; one inside
    // the target is judged like the component's own, whatever the
    // decision; an empty target uses the stored names as they stand.
    struct Case {
        const char* what;
        const char* stored;
        std::function<void(const std::string& root, std::string& name, bool& doRestore)> handler;
        bool emptyTarget;
        const char* written;  // relative to the test folder; nullptr: none
        int code;
    } cases[] = {
        {"redirected outside the target", "c:\\..\\..\\evil.txt",
         [](const std::string& root, std::string& name, bool&) { name = root + "\\elsewhere.txt"; }, false,
         "elsewhere.txt", 0},
        {"redirected into the target, climbing",
         "c:\\ok.txt",
         [](const std::string& root, std::string& name, bool&) { name = root + "\\1\\2\\3\\out\\a\\..\\..\\x.txt"; },
         false, nullptr, 8},
        {"redirected into the target, to a device", "c:\\ok.txt",
         [](const std::string& root, std::string& name, bool&) { name = root + "\\1\\2\\3\\out\\con"; }, false,
         nullptr, 8},
        {"an unsafe name vetoed by the handler is still reported", "c:\\..\\evil.txt",
         [](const std::string&, std::string&, bool& doRestore) { doRestore = false; }, false, nullptr, 8},
        {"a safe name vetoed is not", "c:\\ok.txt",
         [](const std::string&, std::string&, bool& doRestore) { doRestore = false; }, false, nullptr, 0},
        {"empty target: the stored path as it stands", "ABS\\1\\x\\..\\by-design.txt", nullptr, true,
         "1\\by-design.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore r(Placement::FullPath);
        const std::string root = r.dir.Path();
        if (c.handler)
            r.rec.onRestoreFile = [&](std::string& name, bool& doRestore) { c.handler(root, name, doRestore); };
        std::string stored = c.stored;
        if (stored.compare(0, 3, "ABS") == 0) stored = root + stored.substr(3);
        platform::ForceDirectories(root + "\\1\\x");
        const bool result = r.Into(Builder().Header(4, 1).File(stored, "evil").End().bytes,
                                      c.emptyTarget ? std::string() : r.Out());
        EXPECT_EQ(r.component.ErrorCode(), c.code);
        EXPECT_EQ(result, c.code == 0);
        if (c.written) {
            EXPECT_EQ(ReadFile(root + "\\" + c.written), "evil");
        }
        std::vector<std::string> all = FilesUnder(root);
        EXPECT_EQ(all.size(), c.written ? 1u : 0u) << (all.empty() ? "" : all[0]);
    }
}

TEST(UnsafeNames, TheFirstErrorCodeStays) {
    std::string badZ = fixture::Deflate("defg");
    badZ.back() ^= 1;
    const Bytes unsafeThenCorrupt = Builder()
                                        .Header(9, 3)
                                        .File("c:\\..\\evil", "evil")
                                        .Entry("c:\\bad")
                                        .Int(static_cast<int32_t>(badZ.size()))
                                        .Raw(badZ)
                                        .EndList()
                                        .File("c:\\never", "n")
                                        .End()
                                        .bytes;
    const Bytes corruptThenUnsafe = Builder()
                                        .Header(9, 3)
                                        .Entry("c:\\bad")
                                        .Int(static_cast<int32_t>(badZ.size()))
                                        .Raw(badZ)
                                        .EndList()
                                        .File("c:\\..\\evil", "evil")
                                        .File("c:\\after", "a")
                                        .End()
                                        .bytes;
    struct Case {
        const char* what;
        const Bytes& archive;
        bool keepGoing;  // the progress handler sets Continue back to true
        int code;
        std::vector<std::string> files;
    } cases[] = {
        {"unsafe, then a compression error that stops the restore", unsafeThenCorrupt, false, 8, {"bad"}},
        {"a compression error, then an unsafe name", corruptThenUnsafe, true, 6, {"after", "bad"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restore r(Placement::FullPath);
        if (c.keepGoing) r.rec.onProgress = [](bool& cont) { cont = true; };
        EXPECT_FALSE(r.Into(c.archive, r.Out()));
        EXPECT_EQ(r.component.ErrorCode(), c.code);
        EXPECT_EQ(FilesUnder(r.Out()), c.files);
        const Events& ev = r.rec.events;
        EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("error", 0) == 0; }),
                  1);
        EXPECT_EQ(hostile::EntriesOutside(r.dir.Path(), r.Out()), std::vector<std::string>());
    }
}

TEST(UnsafeNames, NamesBeyondTheLimitAreNeverHeld) {
    // A name longer than any system opens is passed over unread and
    // reported, with or without a target directory; only a continuation
    // marker's first twelve characters count.
    const std::string longName = "c:\\" + std::string(archive::kMaxNameLength, 'n');
    const Bytes archive =
        Builder().Header(6, 2).File(longName, "long").File("c:\\sub\\after.txt", "after").End().bytes;
    for (bool emptyTarget : {false, true}) {
        SCOPED_TRACE(emptyTarget ? "empty target" : "target");
        Restore r(Placement::FullPath);
        Bytes bytes = archive;
        if (emptyTarget) {
            const std::string after = r.dir.Path("after.txt");
            bytes = Builder().Header(6, 2).File(longName, "long").File(after, "after").End().bytes;
        }
        EXPECT_FALSE(r.Into(bytes, emptyTarget ? std::string() : r.Out()));
        EXPECT_EQ(r.component.ErrorCode(), backup::beUnsafeFileName);
        EXPECT_EQ(r.component.RestoredCount(), 1);
        ASSERT_FALSE(r.rec.events.empty());
        EXPECT_EQ(r.rec.events.back(), kUnsafeReport);
        EXPECT_EQ(r.rec.events[0].rfind("restore-file|", 0), 0u);
        EXPECT_NE(r.rec.events[0].find("after.txt"), std::string::npos) << "the long name was offered";
        EXPECT_EQ(ReadFile(emptyTarget ? r.dir.Path("after.txt") : r.Out() + "\\sub\\after.txt"), "after");
    }
    // Exactly at the limit the name is read and offered as usual; no system
    // creates a file of that name, which fails the entry as any creation
    // does.
    {
        Restore r(Placement::Flat);
        const std::string atLimit = "c:\\" + std::string(archive::kMaxNameLength - 3, 'n');
        r.Into(Builder().Header(1, 1).File(atLimit, "x").End().bytes, r.Out());
        ASSERT_FALSE(r.rec.events.empty());
        EXPECT_EQ(r.rec.events[0].rfind("restore-file|", 0), 0u);
        EXPECT_EQ(r.component.ErrorCode(), backup::beCannotReadFile);
    }
    // A continuation marker padded beyond the limit is still a marker.
    {
        Restore r(Placement::Flat);
        std::vector<uint16_t> disks;
        r.component.OnNeedDisk = [&](platform::TObject*, uint16_t disk, bool& cont) {
            disks.push_back(disk);
            cont = false;
        };
        const Bytes marker =
            Builder().Header(1, 1).File("c:\\a", "a").NextDisk("NEXT:DISK007" + std::string(5000, '-')).bytes;
        EXPECT_FALSE(r.Into(marker, r.Out()));
        EXPECT_EQ(disks, std::vector<uint16_t>{7});
        EXPECT_EQ(r.component.ErrorCode(), 0);
    }
}

}  // namespace
