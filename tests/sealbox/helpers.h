// Test helpers for the packer: small file helpers (the scratch folder and
// reading a file back are tests/support/temp_dir.h), a way to run the
// built sealbox, and an archive reader written from the format's
// description alone (its own parsing, zlib's one-shot uncompress), so the
// writer is not checked by code that shares its mistakes.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProductIdentity.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "tests/support/archive_builder.h"
#include "tests/support/pe.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sbtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using namespace support::pe;

// 15 January 2001 10:30:00 local time as a DosDateTime.
constexpr int32_t kStamp = 0x2A2F53C0;

using fixture::WorkedExample;

// The packer's integrity record for archive: "SBXCRC32", its length and
// its CRC-32, both little-endian.
inline Bytes IntegrityRecord(const Bytes& archive) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, archive.data(), static_cast<uInt>(archive.size())));
    Bytes r = {'S', 'B', 'X', 'C', 'R', 'C', '3', '2'};
    for (uint32_t v : {static_cast<uint32_t>(archive.size()), crc})
        for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return r;
}

inline Bytes WithIntegrityRecord(Bytes archive) {
    const Bytes r = IntegrityRecord(archive);
    archive.insert(archive.end(), r.begin(), r.end());
    return archive;
}

// The packer's code-page record: "SBXCPAGE" and the code page,
// little-endian.
inline Bytes CodePageRecord(uint32_t codePage) {
    Bytes r = {'S', 'B', 'X', 'C', 'P', 'A', 'G', 'E'};
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(codePage >> (8 * i)));
    return r;
}

// An archive as the packer ends it: the code-page record, then the
// integrity record over both.
inline Bytes AsPacked(Bytes archive, uint32_t codePage = 1252) {
    const Bytes r = CodePageRecord(codePage);
    archive.insert(archive.end(), r.begin(), r.end());
    return WithIntegrityRecord(archive);
}

// The last line of "sealbox list" for an archive with the record.
constexpr const char* kChecksumLine = "checksum: matches (integrity record)\n";

// The last lines of "sealbox list" for an archive as the packer writes it
// in codePage.
inline std::string PackedListEnd(int codePage = 1252) {
    return "code page: " + std::to_string(codePage) + "\n" + kChecksumLine;
}

// A stand-in stub: "MZ", filler, the marker, a block of junk the packer
// must overwrite, the zero that follows the block in the real stub, filler.
inline std::string FakeStub(bool mz = true) {
    return std::string(mz ? "MZ" : "ZM") + std::string(1000, '\x90') + identity::kMarker +
           std::string(identity::kBlockSize, '\xCC') + std::string(1, '\0') + std::string(500, '\x90');
}

// A path from UTF-8 text, on every system.
inline fs::path U8Path(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Writes a file named in UTF-8 (folders made as needed), undated.
inline void WriteU8File(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes bytes to path (folders made as needed) and dates it.
inline void WriteFile(const std::string& path, const std::string& bytes, int32_t stamp = kStamp) {
    fs::create_directories(fs::path(path).parent_path());
    platform::TFileStream f(path, platform::fmCreate);
    if (!bytes.empty()) f.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(platform::FileSetDate(f, stamp), 0);
}

// Deterministic bytes: "text" compresses well, "noise" (archive_builder.h)
// does not at all.
inline std::string Text(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of a readme\r\n";
    s.resize(n);
    return s;
}
using fixture::Noise;

struct RunResult {
    int code = -1;
    std::string out, err;
};

// The built sealbox lies beside the test programs.
inline std::string SealboxExe() {
    const std::string self = platform::ApplicationExeName();
#ifdef _WIN32
    return platform::ExtractFilePath(self) + "sealbox.exe";
#else
    return platform::ExtractFilePath(self) + "sealbox";
#endif
}

// Runs sealbox with args, stdin empty, stdout and stderr captured.
inline RunResult Sealbox(const std::vector<std::string>& args, const fs::path& scratch) {
    const std::string outFile = (scratch / "run.stdout").string(), errFile = (scratch / "run.stderr").string();
    RunResult r;
#ifdef _WIN32
    auto quote = [](const std::string& a) {
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
        std::string q = "\"";
        for (char c : a) q += c == '"' ? std::string("\\\"") : std::string(1, c);
        return q + "\"";
    };
    std::string cmd = quote(SealboxExe());
    for (const std::string& a : args) cmd += " " + quote(a);
    // The arguments are UTF-8, as on Linux; sealbox reads its command line
    // as UTF-16, which this passes them in.
    std::wstring wcmd(cmd.size() + 1, L'\0');
    wcmd.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_UTF8, 0, cmd.c_str(), -1, &wcmd[0], static_cast<int>(wcmd.size())) - 1));
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, &wcmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.code = static_cast<int>(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
#else
    const pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string exe = SealboxExe();
        argv.push_back(&exe[0]);
        std::vector<std::string> copy(args);
        for (std::string& a : copy) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // Output of a run that never started reads as empty.
    r.out = support::ReadFile(outFile).value_or("");
    r.err = support::ReadFile(errFile).value_or("");
#ifdef _WIN32
    // Console output is text: lines end in CR LF there.
    for (std::string* s : {&r.out, &r.err})
        for (size_t i; (i = s->find("\r\n")) != std::string::npos;) s->erase(i, 1);
#endif
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

// ---- An independent reader of the format ----

struct Block {
    int32_t length;   // as stored
    std::string raw;  // the BlockData as stored
};

struct Entry {
    std::string name;
    int32_t stamp = 0;
    std::vector<Block> blocks;  // across volumes, in order
    std::string data;           // decoded
};

struct Parsed {
    std::string title;
    int32_t totalBytes = 0, fileCount = 0;
    std::vector<Entry> entries;  // "FILE:LIST" included
    std::vector<std::string> markers;
    size_t end = 0;  // offset right after the end marker, in the last volume
};

class Cursor {
public:
    explicit Cursor(const Bytes& b) : b_(b) {}
    int32_t Int() {
        Need(4);
        uint32_t v = b_[pos_] | (b_[pos_ + 1] << 8) | (b_[pos_ + 2] << 16) | (static_cast<uint32_t>(b_[pos_ + 3]) << 24);
        pos_ += 4;
        return static_cast<int32_t>(v);
    }
    std::string Take(size_t n) {
        Need(n);
        std::string s(b_.begin() + static_cast<std::ptrdiff_t>(pos_), b_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return s;
    }
    size_t Pos() const { return pos_; }
    size_t Left() const { return b_.size() - pos_; }

private:
    void Need(size_t n) const {
        if (n > b_.size() - pos_) throw std::runtime_error("data cut short at " + std::to_string(pos_));
    }
    const Bytes& b_;
    size_t pos_ = 0;
};

// Decodes one zlib stream into at most 16,384 bytes; throws when it is not
// a whole, valid stream.
inline std::string Inflate(const std::string& z) {
    std::string out(16384, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(z.data()),
                   static_cast<uLong>(z.size())) != Z_OK)
        throw std::runtime_error("a block is no valid zlib stream of at most 16384 bytes");
    out.resize(size);
    return out;
}

// Reads the blocks of one list into e; returns at its end marker.
inline void ReadList(Cursor& c, Entry& e) {
    if (c.Take(4) != std::string("EC2\0", 4)) throw std::runtime_error("bad signature");
    for (int32_t len; (len = c.Int()) != 0;) {
        const size_t n = static_cast<size_t>(len < 0 ? -static_cast<int64_t>(len) : len);
        if (n > 16384) throw std::runtime_error("block longer than 16384");
        Block b{len, c.Take(n)};
        e.data += len > 0 ? Inflate(b.raw) : b.raw;
        e.blocks.push_back(std::move(b));
    }
}

// volumes[0] is the first volume; a marker must name the next in the list.
inline Parsed ParseVolumes(const std::vector<Bytes>& volumes, size_t start = 0) {
    Parsed p;
    size_t v = 0;
    std::unique_ptr<Cursor> c(new Cursor(volumes[0]));
    c->Take(start);
    p.title = c->Take(static_cast<size_t>(c->Int()));
    p.totalBytes = c->Int();
    p.fileCount = c->Int();
    for (;;) {
        const int32_t n = c->Int();
        if (n == 0) break;
        if (n < 0) continue;
        std::string name = c->Take(static_cast<size_t>(n));
        if (name.compare(0, 9, "NEXT:DISK") == 0) {
            if (p.entries.empty()) throw std::runtime_error("marker before any entry");
            p.markers.push_back(name);
            if (++v >= volumes.size()) throw std::runtime_error("no volume " + name);
            c.reset(new Cursor(volumes[v]));
            ReadList(*c, p.entries.back());
            continue;
        }
        Entry e;
        e.name = std::move(name);
        e.stamp = c->Int();
        ReadList(*c, e);
        p.entries.push_back(std::move(e));
    }
    p.end = c->Pos();
    return p;
}

inline Parsed Parse(const Bytes& archive) { return ParseVolumes({archive}); }

// The file's bytes; none when it is missing, which no parse accepts.
inline Bytes ReadBytes(const std::string& path) {
    const std::string s = support::ReadFile(path).value_or("");
    return Bytes(s.begin(), s.end());
}

}  // namespace sbtest
