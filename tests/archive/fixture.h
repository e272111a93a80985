// Test-side helpers: the archive builder (tests/support/archive_builder.h), temporary
// folders, file contents, and recorders of a component's events and boxes.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/le.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "tests/support/archive_builder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace backup {
// Reaches the restore fields, so RestoreBlocks can be driven on its own.
struct TBackupFileTestAccess {
    static void StartRestore(TBackupFile& b, int32_t totalBytes, const std::string& currentFile = "target") {
        b.FContinue = true;
        b.FErrorCode = 0;
        b.FTotalBytes = totalBytes;
        b.FBytesDone = 0;
        b.FCurrentFile = currentFile;
    }
    static void SetBytesDone(TBackupFile& b, int32_t done) { b.FBytesDone = done; }
};
}  // namespace backup

namespace fixture {

// A fresh, empty folder for one test, removed with everything in it at the
// end. Its path uses "\" (and a drive on Windows), as the engine's do.
class TempDir {
public:
    TempDir() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : leaf)
            if (c == '/' || c == '\\') c = '_';
#ifdef _WIN32
        char buf[MAX_PATH + 1];
        DWORD n = GetTempPathA(sizeof buf, buf);
        std::string base(buf, n);
        leaf += "." + std::to_string(GetCurrentProcessId());
#else
        const char* env = std::getenv("SEALBOX_TEST_TMP");
        std::string base = env && *env ? env : "/tmp";
        leaf += "." + std::to_string(getpid());
#endif
        path = platform::ExcludeTrailingPathDelimiter(base) + "\\" + leaf;
        std::filesystem::remove_all(platform::NativePath(path));
        std::filesystem::create_directories(platform::NativePath(path));
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(platform::NativePath(path), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& rel) const { return path + "\\" + rel; }
    std::string path;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    platform::TFileStream f(path, platform::fmCreate);
    if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string ReadFile(const std::string& path) {
    if (!platform::FileExists(path)) return "<missing>";
    platform::TFileStream f(path, platform::fmOpenRead | platform::fmShareDenyNone);
    std::string s(static_cast<size_t>(f.Size()), '\0');
    if (!s.empty()) f.ReadBuffer(&s[0], static_cast<int32_t>(s.size()));
    return s;
}

// Sets a file's last-write time (local DosDateTime), as a test's
// "existing file" needs.
inline void SetDate(const std::string& path, int32_t stamp) {
    platform::TFileStream f(path, platform::fmOpenWrite);
    ASSERT_EQ(platform::FileSetDate(f, stamp), 0);
}

}  // namespace fixture

namespace fixture {

// Assigns every event of a component and records one line per event, in
// the form of `sealbox extract --trace` ("restore-file|path|FA|1"), with
// the test folder's path shown as "T".
class Recorder {
public:
    Recorder(backup::TBackupFile& b, std::string tempPath) : tempPath_(std::move(tempPath)) {
        b.OnRestoreFile = [this](platform::TObject*, std::string& name, int32_t fa, bool& doRestore) {
            if (onRestoreFile) onRestoreFile(name, doRestore);
            Add("restore-file|" + Short(name) + "|" + std::to_string(fa) + "|" + (doRestore ? "1" : "0"));
        };
        b.OnProgress = [this](platform::TObject*, const std::string& name, backup::TPercentage pct, bool& cont) {
            Add("progress|" + std::to_string(pct) + "|" + Short(name));
            if (onProgress) onProgress(cont);
        };
        b.OnFileRestored = [this](platform::TObject*, std::string& name, std::unique_ptr<platform::TFileStream>&) {
            Add("file-restored|" + Short(name));
        };
        b.OnError = [this](platform::TObject*, int32_t code, const std::string& text) {
            Add("error|" + std::to_string(code) + "|" + text);
        };
    }
    std::string Short(const std::string& path) const {
        if (!tempPath_.empty() && path.compare(0, tempPath_.size(), tempPath_) == 0)
            return "T" + path.substr(tempPath_.size());
        return path;
    }
    void Add(const std::string& line) { events.push_back(line); }

    std::vector<std::string> events;
    std::function<void(std::string& name, bool& doRestore)> onRestoreFile;
    std::function<void(bool& cont)> onProgress;

private:
    std::string tempPath_;
};

// Answers every modal box with `answer` while alive and records what the
// boxes showed ("MessageDlg|Information|text").
class DialogAnswers {
public:
    explicit DialogAnswers(std::function<int(const platform::DialogRequest&)> answer) : answer_(std::move(answer)) {
        old_ = platform::SetDialogHook([this](const platform::DialogRequest& r, std::string*) {
            shown.push_back(r);
            return answer_(r);
        });
    }
    ~DialogAnswers() { platform::SetDialogHook(std::move(old_)); }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    std::vector<platform::DialogRequest> shown;

private:
    std::function<int(const platform::DialogRequest&)> answer_;
    platform::DialogHook old_;
};

}  // namespace fixture
