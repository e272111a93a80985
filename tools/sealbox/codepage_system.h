// What codepage.cpp asks of the system it runs on: codepage_posix.cpp
// answers with iconv and the C library's case table, codepage_win32.cpp
// with Windows' own conversions, so the two never disagree with the
// installer that reads the bytes.
#pragma once

#include <memory>
#include <string>

namespace sealbox {
namespace detail {

// One code point of UTF-8 text, from `at`; advances `at`. False for a
// malformed sequence, an overlong form, a surrogate or a value beyond
// U+10FFFF, which no code page can be asked about.
bool NextCodePoint(const std::string& s, size_t& at, char32_t& cp);

// value printed by a printf format ("U+%04X", "\\x%02X").
std::string Hex(const char* format, unsigned value);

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

// FromCodePage for a supported code page or not (then every byte beyond
// ASCII is shown as "\xNN"); false when a byte was shown so.
bool DecodeText(const std::string& text, int codePage, std::string& out);

// LowerCase and ToSystemText (codepage.h), as the system does them.
std::string SystemLowerCase(const std::string& utf8);
bool SystemFileText(const std::string& utf8, std::string& out, std::string& error);

// ToCodePage's conversion without its check of the code page, for a
// system's own ANSI code page (codepage_win32.cpp).
bool EncodeForSystem(const std::string& utf8, int codePage, std::string& out, std::string& error);

}  // namespace detail
}  // namespace sealbox
