// A setup.exe made by the packer, cut short at every point near its
// archive and damaged by a few hundred bit flips anywhere in it. Each copy
// goes through what the installer does with it (the whole-archive check,
// and the restore with the installer's placement only when the check
// passes): it may only end with every file byte-identical under its right
// name, and when the check fails nothing at all is written. `sealbox test`
// and `sealbox extract` never accept such a copy either.
#include <random>

#include "archive/backup.h"
#include "archive/check.h"
#include "install/check.h"
#include "install/rules.h"
#include "archive/sfx.h"
#include "tests/archive/fixture.h"
#include "tests/hostile/corpus.h"
#include "tests/sealbox/helpers.h"

namespace {

using fixture::Bytes;

struct Product {
    std::vector<std::pair<std::string, std::string>> files;  // leaf, bytes
};

// Compressed text, stored noise, an empty file: every kind of block.
Product MakeProduct() {
    return {{{"readme.txt", "Read me first.\r\n"},
             {"guide.txt", sbtest::Text(40000)},
             {"noise.bin", sbtest::Noise(20000)},
             {"empty.dat", ""},
             {"notes.exe", "MZ program"}}};
}

Bytes PackSetup(const support::TempDir& dir, const Product& p) {
    sbtest::WriteFile(dir / "sfx.exe", sbtest::FakeStub());
    std::vector<std::string> args = {"pack", "-o", dir / "setup.exe", "--stub", dir / "sfx.exe", "--product", "P"};
    for (const auto& [leaf, bytes] : p.files) {
        sbtest::WriteFile(dir / ("product/" + leaf), bytes);
        args.push_back(dir / ("product/" + leaf));
    }
    const sbtest::RunResult r = sbtest::Sealbox(args, dir.Native());
    EXPECT_EQ(r.code, 0) << r.err;
    return sbtest::ReadBytes(dir / "setup.exe");
}

// The installer's run on setup into folder (emptied first): the check, then
// the restore when it passes. True when the installer would say that
// extraction was completed.
bool InstallLikeTheInstaller(const Bytes& setup, const std::string& folder) {
    std::filesystem::remove_all(platform::NativePath(folder));
    platform::TMemoryStream s(setup);
    install::CheckOptions options;
    options.decodeAll = false;
    options.installDir = folder;
    const archive::CheckReport report = install::CheckInstaller(s, options);
    if (!report.Ok()) return false;
    s.SetPosition(archive::ReadSfxTrailer(s).offset);
    platform::ForceDirectories(folder);
    backup::TBackupFile component(nullptr);
    std::string extractDir = folder;
    component.OnRestoreFile = [&](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
        install::InstallerPlaceFile(extractDir, name, doRestore);
    };
    component.OnError = [](platform::TObject*, int32_t, const std::string&) {};
    return component.RestoreFromStream(&s, folder) && component.RestoredCount() == report.files;
}

// Where the installer writes and what it leaves there.
class Install {
public:
    Install() : root_(dir_.Path("root")), folder_(dir_.Path("root\\product")) {}
    // Installs setup; checks that a completed install left exactly the
    // product's files, and a refused one nothing at all.
    void Run(const Bytes& setup, const Product& p, const std::string& what) {
        const bool completed = InstallLikeTheInstaller(setup, folder_);
        if (completed) {
            for (const auto& [leaf, bytes] : p.files)
                EXPECT_TRUE(support::ReadFile(folder_ + "\\" + leaf) == bytes) << what << ": " << leaf;
            EXPECT_EQ(Count(), p.files.size()) << what;
        } else {
            EXPECT_EQ(Count(), 0u) << what << ": a refused installer wrote something";
        }
        ++(completed ? completedRuns : refusedRuns);
    }
    int completedRuns = 0, refusedRuns = 0;

private:
    size_t Count() const {
        size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(platform::NativePath(root_), ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            n += it->is_regular_file() ? 1 : 0;
        return n;
    }
    support::TempDir dir_;
    std::string root_, folder_;
};

bool Checks(const Bytes& setup, bool decodeAll) {
    platform::TMemoryStream s(setup);
    install::CheckOptions options;
    options.decodeAll = decodeAll;
    return install::CheckInstaller(s, options).Ok();
}

TEST(InstallerSweep, CutsAndFlipsNeverInstallAnythingButTheProduct) {
    support::TempDir dir;
    const Product product = MakeProduct();
    const Bytes setup = PackSetup(dir, product);
    const size_t archiveStart = sbtest::FakeStub().size();
    ASSERT_GT(setup.size(), archiveStart + 20000);

    Install install;
    install.Run(setup, product, "intact");
    ASSERT_EQ(install.completedRuns, 1);
    EXPECT_TRUE(Checks(setup, true));

    // Every cut in the stub's last bytes, the archive's first and last
    // bytes and the trailer, and every 61st byte between.
    std::vector<size_t> cuts;
    for (size_t n = archiveStart - 64; n < setup.size(); n += (n < archiveStart + 256 || n + 256 > setup.size()) ? 1 : 61)
        cuts.push_back(n);
    for (size_t n : cuts) {
        const Bytes cut(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string what = "cut at " + std::to_string(n);
        install.Run(cut, product, what);
        EXPECT_FALSE(Checks(cut, true)) << what;
        if (::testing::Test::HasFailure()) return;  // one report, not thousands
    }

    // Bit flips anywhere from the archive's first byte to the trailer's last.
    std::mt19937 random(20261213);
    for (int i = 0; i < 400; ++i) {
        Bytes bad = setup;
        const size_t at = archiveStart + random() % (setup.size() - archiveStart);
        bad[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        const std::string what = "bit flip at " + std::to_string(at);
        install.Run(bad, product, what);
        EXPECT_FALSE(Checks(bad, true)) << what;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(install.completedRuns, 1);
}

// The same through the command line, on a sample: `test` and `extract`
// exit 1, and `extract --installer` writes nothing.
TEST(InstallerSweep, SealboxRefusesDamagedInstallers) {
    support::TempDir dir;
    const Bytes setup = PackSetup(dir, MakeProduct());
    const size_t archiveStart = sbtest::FakeStub().size();
    const auto flip = [&](size_t at) {
        Bytes b = setup;
        b[at] ^= 0x10;
        return b;
    };
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"cut at 90 %", Bytes(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(setup.size() * 9 / 10))},
        {"cut inside the stub", Bytes(setup.begin(), setup.begin() + static_cast<std::ptrdiff_t>(archiveStart / 2))},
        {"3 bytes appended", [&] {
             Bytes b = setup;
             b.insert(b.end(), {'x', 'y', 'z'});
             return b;
         }()},
        {"a flip in the header", flip(archiveStart + 5)},
        {"a flip in the middle", flip(archiveStart + (setup.size() - archiveStart) / 2)},
        {"a flip in the trailer", flip(setup.size() - 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sbtest::WriteFile(dir / "bad.exe", std::string(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(sbtest::Sealbox({"test", dir / "bad.exe"}, dir.Native()).code, 1);
        std::filesystem::remove_all(dir / "out");
        sbtest::RunResult r = sbtest::Sealbox({"extract", dir / "bad.exe", "-d", dir / "out"}, dir.Native());
        EXPECT_EQ(r.code, 1) << r.err;
        r = sbtest::Sealbox({"extract", dir / "bad.exe", "-d", dir / "inst", "--installer"}, dir.Native());
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "inst"));
    }
}

}  // namespace
