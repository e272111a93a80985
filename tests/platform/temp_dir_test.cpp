// The scratch folder and ReadFile that the other tests stand on: both
// forms of a path reach the same files, two folders in one test stay
// apart, and a missing file never reads as an empty one.
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileutils.h"
#include "platform/streams.h"

namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& bytes) {
    platform::TFileStream f(path, platform::fmCreate);
    if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

TEST(TempDir, BothFormsNameOneFolderAndEachFolderIsItsOwn) {
    fs::path first, second;
    {
        support::TempDir dir;
        first = dir.Native();
        EXPECT_TRUE(fs::is_directory(first));
        EXPECT_TRUE(dir.List().empty());
        EXPECT_TRUE(platform::DirectoryExists(dir.Path()));
#ifdef _WIN32
        EXPECT_EQ(dir.Path().substr(1, 2), ":\\") << dir.Path();  // a drive, as the engine's paths have
#endif

        // Written in the engine's form, found in the system's, and back.
        platform::ForceDirectories(dir.Path("sub\\deeper"));
        Write(dir.Path("sub\\deeper\\a.txt"), "a");
        EXPECT_TRUE(fs::is_regular_file(dir / "sub/deeper/a.txt"));
        Write(dir / "b.txt", "b");
        EXPECT_TRUE(platform::FileExists(dir.Path("b.txt")));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"b.txt", "sub"}));

        // A second folder in the same test neither shares nor wipes the first.
        {
            support::TempDir other;
            second = other.Native();
            EXPECT_NE(second, first);
            EXPECT_TRUE(other.List().empty());
            Write(other / "c.txt", "c");
        }
        EXPECT_FALSE(fs::exists(second));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"b.txt", "sub"}));
    }
    EXPECT_FALSE(fs::exists(first));
}

TEST(ReadFile, TellsAMissingFileFromAnEmptyOne) {
    support::TempDir dir;
    const std::string binary("\0\r\n\x1A\xFF end", 9);
    Write(dir.Path("binary"), binary);
    Write(dir.Path("empty"), "");
    platform::ForceDirectories(dir.Path("folder"));
    const struct {
        std::string path;
        std::optional<std::string> bytes;
    } cases[] = {
        {dir.Path("binary"), binary},  // as written: no line ends or end-of-file byte turned
        {dir / "binary", binary},
        {dir.Path("empty"), ""},
        {dir.Path("missing"), std::nullopt},
        {dir.Path("folder"), std::nullopt},
        {dir.Path("folder\\missing"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(support::ReadFile(c.path), c.bytes) << c.path;
}

}  // namespace
