// Two runs into one folder never interleave: while one holds the folder,
// another is refused before it looks at anything (the first run's files
// aside would look like leftovers to it), whatever the spelling of the
// folder; the claim goes with its holder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "install/outcome.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "tests/archive/fixture.h"
#include "tests/support/archive_builder.h"
#include "tests/support/install_run.h"
#include "tests/support/temp_dir.h"

namespace {

// Another run's claim on folder, held on a thread of its own (on Windows a
// thread may claim again what it holds itself) until this object goes.
class OtherRun {
public:
    explicit OtherRun(const std::string& folder)
        : thread_([this, folder] {
              platform::InstallClaim claim(folder);
              std::unique_lock<std::mutex> lock(mutex_);
              held_ = claim.Held();
              ready_ = true;
              changed_.notify_all();
              changed_.wait(lock, [this] { return done_; });
          }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }
    ~OtherRun() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool Held() const { return held_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, ready_ = false, done_ = false;
    std::thread thread_;
};

TEST(InstallClaim, OneRunPerFolderWhateverItsSpelling) {
    support::TempDir dir;
    const std::string folder = dir.Path("Product");
    const struct {
        const char* what;
        std::string other;
        bool refused;
    } cases[] = {
        {"the same folder", folder, true},
        {"with a trailing backslash", folder + "\\", true},
        {"through a folder and back", dir.Path("x\\..\\Product"), true},
#ifdef _WIN32
        {"in other capitals", dir.Path("PRODUCT"), true},
#endif
        {"another folder", dir.Path("Product 2"), false},
        {"its parent", dir.Path(), false},
    };
    for (const auto& c : cases) {
        OtherRun first(folder);
        ASSERT_TRUE(first.Held());
        const platform::InstallClaim second(c.other);
        EXPECT_EQ(second.Held(), !c.refused) << c.what;
    }
    { const OtherRun ended(folder); }
    EXPECT_TRUE(platform::InstallClaim(folder).Held()) << "the claim goes with its holder";
}

TEST(InstallClaim, ARunIntoAClaimedFolderChangesNothing) {
    support::TempDir dir;
    const std::string folder = dir.Path("Product");
    // The first run's work in progress: an installed file and one aside.
    std::filesystem::create_directories(dir / "Product/~s0");
    fixture::WriteFile(folder + "\\a.txt", "old");
    fixture::WriteFile(folder + "\\~s0\\000.new", "first run's");
    const fixture::Bytes exe = support::InstallerOf({{"c:\\p\\a.txt", fixture::kStamp, "new"}}, 1252);
    {
        const OtherRun first(folder);
        const support::RunResult r = support::RunInstaller(exe, folder);
        EXPECT_EQ(r.outcome.failure, install::Failure::kBusy);
        EXPECT_EQ(r.names, (std::vector<std::string>{"a.txt", "~s0"}));
        EXPECT_EQ(support::ReadFile(folder + "\\~s0\\000.new"), "first run's");
        EXPECT_EQ(support::ReadFile(folder + "\\a.txt"), "old");
        EXPECT_NE(install::Describe(r.outcome, folder).find("Another installation into \"" + folder +
                                                            "\" is under way"),
                  std::string::npos)
            << install::Describe(r.outcome, folder);
    }
    // Once the first has ended, the same run goes through.
    const support::RunResult r = support::RunInstaller(exe, folder);
    EXPECT_TRUE(r.outcome.Ok()) << install::Describe(r.outcome, folder);
    EXPECT_EQ(r.names, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(support::ReadFile(folder + "\\a.txt"), "new");
}

}  // namespace
