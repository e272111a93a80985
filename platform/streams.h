// Byte streams: the abstract TStream with exact-length reads and writes,
// TFileStream over an operating-system file, TMemoryStream over memory.
// Positions are 64-bit here so the packer can handle large inputs; archive
// offsets read from files are 32-bit signed and converted by the callers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sysutils.h"

namespace platform {

// Open modes of TFileStream, as the platform numbers them.
enum : uint16_t {
    fmCreate = 0xFFFF,        // create or truncate, exclusive read/write
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
};

enum class SeekOrigin { Beginning = 0, Current = 1, End = 2 };

// Texts of the stream errors (one table for all of them).
extern const char* const kStreamReadError;   // "Stream read error"
extern const char* const kStreamWriteError;  // "Stream write error"

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // Moves the position; returns the new position, or -1 when the move is
    // refused (a negative target): the position then stays where it was.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, SeekOrigin::Beginning); }
    virtual int64_t Size();

    // Reads exactly count bytes or raises EStreamError("Stream read error").
    void ReadBuffer(void* buffer, int32_t count);
    // Writes exactly count bytes or raises EStreamError("Stream write error")
    // with the system's reason (LastWriteFault).
    void WriteBuffer(const void* buffer, int32_t count);
    // Why the last Write that wrote nothing was refused.
    virtual FileFault LastWriteFault() const { return FileFault::kNone; }
    // Copies count bytes from source (all of it from position 0 when count
    // is 0); returns the number copied. Raises the read/write errors.
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TFileStream : public TStream {
public:
    // Opens or creates the file by mode (fmCreate, or fmOpen* | fmShare*).
    // Raises EStreamError("Cannot create file \"name\"..." or
    // "Cannot open file \"name\"...", with the system's reason as its
    // Fault) when the system refuses.
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;
    FileFault LastWriteFault() const override { return writeFault_; }

    const std::string& FileName() const { return fileName_; }
    // The operating-system handle (HANDLE on Windows, fd on POSIX).
    intptr_t Handle() const { return handle_; }

private:
    std::string fileName_;
    intptr_t handle_;
    FileFault writeFault_ = FileFault::kNone;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t>& Data() { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

}  // namespace platform
