// Test-side helpers: the archive builder (tests/support/archive_builder.h),
// the scratch folder (tests/support/temp_dir.h), writing files, and
// recorders of a component's events and boxes.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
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
#include "tests/support/temp_dir.h"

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

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    platform::TFileStream f(path, platform::fmCreate);
    if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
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
