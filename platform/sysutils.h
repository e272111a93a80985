// General exception class and small text helpers shared by every part of
// the program. Portable: used by the Windows stub and the native tools.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// The platform's general exception class: carries nothing but a message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Why the system refused to create, open or write a file, in the terms a
// user is told.
enum class FileFault : uint8_t {
    kNone,          // not known, or not the system's refusal
    kDiskFull,      // no space left on the disk (or over the user's quota)
    kAccessDenied,  // no permission, a read-only file or medium
    kInUse,         // another program holds the file
    kPathTooLong,   // the path is longer than the system takes
    kNotFound,      // the folder does not exist
    kOther,
};

// Why the system refused, in the words a message gives it ("the disk is
// full"); nullptr for kNone and kOther, which say no more than that it
// refused.
const char* FileFaultWords(FileFault fault);

// Raised by streams (open, read, write failures). Fault() says why the
// system refused, where it did.
class EStreamError : public Exception {
public:
    explicit EStreamError(std::string message, FileFault fault = FileFault::kNone)
        : Exception(std::move(message)), fault_(fault) {}
    FileFault Fault() const { return fault_; }

private:
    FileFault fault_;
};

// Raised by ForceDirectories for an empty name.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting into a std::string ("%s", "%d", ...).
std::string Format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string IntToStr(long long value);

// The pieces joined in order: one call where a chain of + would inline a
// temporary and its clean-up for every piece.
std::string Concat(std::initializer_list<std::string_view> pieces);

// Clears a flag when the scope ends, however it ends (an exception too).
class TClearOnExit {
public:
    explicit TClearOnExit(bool& flag) : flag_(flag) {}
    ~TClearOnExit() { flag_ = false; }
    TClearOnExit(const TClearOnExit&) = delete;
    TClearOnExit& operator=(const TClearOnExit&) = delete;

private:
    bool& flag_;
};

// The 64-bit FNV-1a hash of text: a short name of fixed length for a long
// key. Not for anything an attacker chooses against us.
uint64_t HashText(std::string_view text);

}  // namespace platform
