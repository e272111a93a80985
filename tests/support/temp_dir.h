// The scratch folder every test that touches the disk works in, and the
// one way tests read a file back. Uses GoogleTest (the folder is named
// after the running test), so the fuzzers do not include it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fileutils.h"
#include "platform/streams.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace support {

// A fresh, empty folder for one test, removed with everything in it at the
// end. It lies in SEALBOX_TEST_TMP (/tmp without it) natively and in the
// system's temporary folder on Windows, named after the test and the
// process, so that test programs running side by side never share one.
//
// Its paths come in two forms, and each use says which it wants:
// - Path(), Path("out\\a.txt"): the engine's form, "\" between names (and
//   a drive on Windows), as TBackupFile, the platform's calls and the
//   events take and report paths;
// - Native(), dir / "out/a.txt": the form the system names it in, for
//   std::filesystem, the system's own calls and the command lines of the
//   programs a test runs (natively sealbox takes "\" as part of a name).
class TempDir {
public:
    TempDir() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : leaf)
            if (c == '/' || c == '\\') c = '_';
#ifdef _WIN32
        char buf[MAX_PATH + 1];
        const std::string base(buf, GetTempPathA(sizeof buf, buf));
        leaf += "." + std::to_string(GetCurrentProcessId());
#else
        const char* env = std::getenv("SEALBOX_TEST_TMP");
        const std::string base = env && *env ? env : "/tmp";
        leaf += "." + std::to_string(getpid());
#endif
        // A second folder alive in the same test gets a leaf of its own
        // rather than wiping the first.
        std::string unique = leaf;
        for (int n = 2; Live().count(unique); ++n) unique = leaf + "." + std::to_string(n);
        Live().insert(unique);
        leaf_ = unique;
        path_ = platform::ExcludeTrailingPathDelimiter(base) + "\\" + leaf_;
        std::filesystem::remove_all(Native());
        std::filesystem::create_directories(Native());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(Native(), ec);
        Live().erase(leaf_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string Path(const std::string& rel) const { return path_ + "\\" + rel; }

    std::filesystem::path Native() const { return platform::NativePath(path_); }
    // rel is taken as it stands: natively a "\" in it stays part of a name.
    std::string operator/(const std::string& rel) const { return (Native() / rel).string(); }

    // The names of the entries directly in the folder, sorted.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Native()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    static std::set<std::string>& Live() {
        static std::set<std::string> leaves;
        return leaves;
    }
    std::string leaf_, path_;
};

// The file's bytes, or nullopt when there is no file at path (a folder is
// none); path in either form.
inline std::optional<std::string> ReadFile(const std::string& path) {
    if (!platform::FileExists(path)) return std::nullopt;
    platform::TFileStream f(path, platform::fmOpenRead | platform::fmShareDenyNone);
    std::string s(static_cast<size_t>(f.Size()), '\0');
    if (!s.empty()) f.ReadBuffer(&s[0], static_cast<int32_t>(s.size()));
    return s;
}

}  // namespace support
