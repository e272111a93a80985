// Archives cut short at every byte and damaged at every byte: each fails
// cleanly (no crash, no exception out of RestoreFromStream, no leak under
// the sanitizers, the component idle again) and writes nothing outside the
// target directory.
#include "install/rules.h"
#include "tests/archive/fixture.h"
#include "tests/hostile/corpus.h"

using fixture::Bytes;

namespace {

// One component restoring into T\1\out per placement: flat, full path, and
// the installer's handler. Each restore starts from an empty target.
class Restorer {
public:
    enum Mode { Flat, FullPath, Installer };

    explicit Restorer(Mode mode) : component_(nullptr) {
        component_.SetRestoreFullPath(mode != Flat);
        if (mode == Installer)
            component_.OnRestoreFile = [this](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
                install::InstallerPlaceFile(extractDir_, name, doRestore);
            };
        component_.OnNeedDisk = [](platform::TObject*, uint16_t, bool& cont) { cont = false; };
        component_.OnError = [](platform::TObject*, int32_t, const std::string&) {};
    }

    // Restores archive; returns its result after checking what it left.
    bool Restore(const Bytes& archive) {
        std::filesystem::remove_all(dir_.Native());
        platform::ForceDirectories(Out());
        extractDir_ = Out();
        platform::TMemoryStream s(archive);
        const bool result = component_.RestoreFromStream(&s, Out());
        EXPECT_FALSE(component_.Busy());
        EXPECT_EQ(hostile::EntriesOutside(dir_.Path(), Out()), std::vector<std::string>());
        return result;
    }
    const backup::TBackupFile& Component() const { return component_; }

private:
    std::string Out() const { return dir_.Path("1\\out"); }

    support::TempDir dir_;
    backup::TBackupFile component_;
    std::string extractDir_;
};

TEST(Damage, EveryPrefixOfAValidArchiveFails) {
    for (Restorer::Mode mode : {Restorer::FullPath, Restorer::Installer}) {
        Restorer r(mode);
        for (const hostile::Sample& sample : hostile::ValidArchives()) {
            SCOPED_TRACE(sample.name + (mode == Restorer::FullPath ? " | full path" : " | installer"));
            EXPECT_TRUE(r.Restore(sample.bytes)) << r.Component().LastException();
            for (size_t n = 0; n < sample.bytes.size(); ++n) {
                EXPECT_FALSE(r.Restore(Bytes(sample.bytes.begin(), sample.bytes.begin() + n))) << "prefix of " << n;
                if (::testing::Test::HasFailure()) return;  // one report, not thousands
            }
        }
    }
}

TEST(Damage, EveryByteOfASmallArchiveDamaged) {
    const Bytes good = hostile::DamageArchive();
    // A byte replaced by each of these in turn: the bits flipped, zero, and
    // the characters a name climbs or hides with.
    const auto values = [](uint8_t b) {
        return std::vector<uint8_t>{static_cast<uint8_t>(b ^ 0xFF), static_cast<uint8_t>(b ^ 0x01), 0x00, '.', '\\',
                                    ':'};
    };
    for (Restorer::Mode mode : {Restorer::Flat, Restorer::FullPath, Restorer::Installer}) {
        Restorer r(mode);
        SCOPED_TRACE(mode);
        EXPECT_TRUE(r.Restore(good)) << r.Component().LastException();
        for (size_t at = 0; at < good.size(); ++at) {
            for (uint8_t v : values(good[at])) {
                if (v == good[at]) continue;
                Bytes bad = good;
                bad[at] = v;
                r.Restore(bad);
                if (::testing::Test::HasFailure()) {
                    ADD_FAILURE() << "byte " << at << " set to " << int(v);
                    return;
                }
            }
        }
    }
}

}  // namespace
