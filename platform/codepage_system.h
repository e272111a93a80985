// What codepage.cpp asks of the system it runs on: codepage_posix.cpp
// answers with iconv and the C library's case table, win32/codepage_win32.cpp
// with Windows' own conversions, so the two never disagree with the
// installer that reads the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
namespace detail {

// One code point of UTF-8 text, from `at`; advances `at`. False for a
// malformed sequence, an overlong form, a surrogate or a value beyond
// U+10FFFF, which no code page can be asked about.
bool NextCodePoint(std::string_view s, size_t& at, char32_t& cp);

// prefix, then value in upper-case hex, at least digits of them ("U+",
// 0x65E5, 4: "U+65E5").
std::string Hex(const char* prefix, unsigned value, int digits);

// The bytes of one character in a code page, or false when the code page
// has no exact form for it: never a look-alike ("best fit"), never a
// default character, and only bytes that read back as the same character.
class CharEncoder {
public:
    explicit CharEncoder(int codePage);
    ~CharEncoder();
    CharEncoder(const CharEncoder&) = delete;
    CharEncoder& operator=(const CharEncoder&) = delete;

    // utf8Char: one whole UTF-8 character. Raises nothing.
    bool Encode(const std::string& utf8Char, std::string& bytes);

private:
    struct System;
    std::unique_ptr<System> system_;
};

// FromCodePage: false when a byte was no character (every byte beyond
// ASCII, for a code page the system does not convert); each such byte is
// shown as "\xNN", or as U+FFFD with replace.
bool DecodeText(const std::string& text, int codePage, std::string& out, bool replace);

// What DecodeText puts for a byte that is no character.
std::string Undecodable(uint8_t byte, bool replace);

// LowerCase (codepage.h), as the system does it.
std::string SystemLowerCase(const std::string& utf8);

}  // namespace detail
}  // namespace platform
