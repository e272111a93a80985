// sealbox extract's one read of an archive: the restore sums the archive
// against its integrity record as it reads it. A counting stream shows
// that each byte is read once, where a check after the restore read the
// archive a second time; a changed byte only the sum can see still fails.
#include <gtest/gtest.h>

#include "archive/backup.h"
#include "pe/image.h"
#include "tests/support/counting_stream.h"
#include "archive/check.h"
#include "helpers.h"
#include "summed_restore.h"

namespace {

using sbtest::Sealbox;
using sbtest::WriteFile;
using support::TempDir;

// A file read through a count of the bytes read.
struct OpenFile {
    explicit OpenFile(const std::string& name) : file(name, platform::fmOpenRead | platform::fmShareDenyNone) {}
    platform::TFileStream file;
};
class CountingStream : OpenFile, public support::CountingStream {
public:
    explicit CountingStream(const std::string& name) : OpenFile(name), support::CountingStream(file) {}
};

TEST(SummedRestore, ReadsTheArchiveOnce) {
    TempDir dir;
    // Noise is stored as it is, so a changed byte in it passes every
    // block's own check and only the sum finds it.
    WriteFile(dir / "product/readme.txt", sbtest::Text(3 << 20));
    WriteFile(dir / "product/data.bin", sbtest::Noise(2 << 20));
    WriteFile(dir / "product/notes.exe", sbtest::Noise(300000));
    WriteFile(dir / "sfx.exe", sbtest::FakeStub());
    ASSERT_EQ(Sealbox({"pack", "-o", dir / "a.arc", dir / "product"}, dir.Native()).code, 0);
    ASSERT_EQ(Sealbox({"pack", "-o", dir / "setup.exe", "--stub", dir / "sfx.exe", "--product", "P", dir / "product"},
                      dir.Native())
                  .code,
              0);
    std::string damaged = support::ReadFile(dir / "a.arc").value_or("");
    const size_t inNoise = damaged.find("c:\\product\\data.bin") + 100000;
    damaged[inNoise] ^= 0x20;
    WriteFile(dir / "damaged.arc", damaged);

    struct Case {
        const char* file;
        bool installer;
        backup::TRestoreMode mode;  // rmNoOverwrite: the second run passes over every entry
        bool sumMatches;
    };
    const Case cases[] = {
        {"a.arc", false, backup::rmAll, true},       {"setup.exe", true, backup::rmAll, true},
        {"a.arc", false, backup::rmNoOverwrite, true}, {"damaged.arc", false, backup::rmAll, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.mode == backup::rmAll ? "" : ", every file passed over"));
        const std::string file = dir / c.file, out = dir / "out";
        CountingStream s(file);
        const std::optional<sealbox::SummedSpan> span = sealbox::FindSummedSpan(s, c.installer);
        ASSERT_TRUE(span);
        backup::TBackupFile component(nullptr);
        component.SetRestoreMode(c.mode);
        const sealbox::SummedEnd end = sealbox::RestoreSummed(component, s, *span, out);
        EXPECT_TRUE(end.restored) << end.exception;
        EXPECT_EQ(end.sumMatches, c.sumMatches);
        // Every archive byte once; the trailer and the record are all
        // that is read besides, and what the read-ahead takes past the end,
        // and for an installer the window its stub's headers are looked
        // for in, which a stand-in stub this small shares with the archive.
        const int64_t archive = span->recordAt - span->start;
        EXPECT_GE(s.total, archive);
        EXPECT_LE(s.total, s.Size() + 64 + (c.installer ? pe::kHeaderWindow : 0)) << "archive " << archive;

        // What a check after the restore would have read again.
        CountingStream again(file);
        archive::CheckOptions options;
        options.decodeAll = false;
        if (!c.installer) {
            archive::CheckArchiveStream(again, options);
            EXPECT_GE(again.total, archive);
        }
    }
    EXPECT_EQ(support::ReadFile(dir / "out/readme.txt"), sbtest::Text(3 << 20));
}

}  // namespace
