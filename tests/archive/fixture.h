// Test-side archive builder and helpers: archives are put together record
// by record over le.h, so a test can break any rule on purpose (a bad
// Signature, a cut block, an oversized length) where the packer's writer
// would refuse.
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

using Bytes = std::vector<uint8_t>;

// 15 January 2001 10:30:00, the worked example's Stamp.
constexpr int32_t kStamp = 0x2A2F53C0;

inline std::string Deflate(const std::string& data, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// Bytes of an archive, appended in the order the calls are made.
class Builder {
public:
    Builder& Int(int32_t v) {
        uint8_t b[4];
        archive::PutLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    Builder& Raw(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Builder& Text(const std::string& s) { return Int(static_cast<int32_t>(s.size())).Raw(s); }
    Builder& Header(int32_t totalBytes, int32_t fileCount, const std::string& title = "") {
        return Text(title).Int(totalBytes).Int(fileCount);
    }
    Builder& Signature() { return Raw(std::string("EC2\0", 4)); }
    // NameLength, EntryName, Stamp and Signature: the block list follows.
    Builder& Entry(const std::string& name, int32_t stamp = kStamp) { return Text(name).Int(stamp).Signature(); }
    Builder& Stored(const std::string& data) { return Int(-static_cast<int32_t>(data.size())).Raw(data); }
    Builder& Zlib(const std::string& data, int level = 6) {
        std::string z = Deflate(data, level);
        return Int(static_cast<int32_t>(z.size())).Raw(z);
    }
    Builder& EndList() { return Int(0); }
    Builder& End() { return Int(0); }
    Builder& NextDisk(const std::string& name = "NEXT:DISK002") { return Text(name); }
    // A whole file entry as the packer writes it: 16,384-byte chunks, each
    // one zlib block (stored when asked), then the end of the list.
    Builder& File(const std::string& name, const std::string& data, int32_t stamp = kStamp, bool store = false) {
        Entry(name, stamp);
        for (size_t at = 0; at < data.size(); at += backup::kBlockSize) {
            std::string chunk = data.substr(at, backup::kBlockSize);
            store ? Stored(chunk) : Zlib(chunk);
        }
        return EndList();
    }
    Bytes bytes;
};

// The FILE:LIST line of one entry.
inline std::string ListLine(const std::string& name, int32_t stamp, size_t size) {
    return name + "\t" + std::to_string(static_cast<uint32_t>(stamp)) + "=" + std::to_string(size) + "\r\n";
}

// Data that does not compress: a deterministic pseudo-random byte string.
inline std::string Noise(size_t n, uint32_t seed = 1) {
    std::string s(n, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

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
