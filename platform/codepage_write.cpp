// Writing text into a code page: the packer's direction, which the
// installer never links.
#include <string>

#include "codepage.h"
#include "codepage_system.h"

namespace platform {

namespace {

// Walks the text one code point at a time. ASCII bytes are copied, and every other character is
// encoded on its own by one CharEncoder. The first malformed sequence or unencodable character
// stops the walk with an error naming it; e.g. a stray byte 0xFF at offset 3 gives "the text is no
// valid UTF-8 (byte 0xFF at offset 3)", and out then holds only what came before.
bool Encode(const std::string& text, int codePage, std::string& out, std::string& error) {
    out.clear();
    detail::CharEncoder encoder(codePage);
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        char32_t cp = 0;
        if (!detail::NextCodePoint(text, at, cp)) {
            error = "the text is no valid UTF-8 (byte " + detail::Hex("0x", static_cast<uint8_t>(text[start]), 2) +
                    " at offset " + std::to_string(start) + ")";
            return false;
        }
        // Every supported code page keeps ASCII as it is.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // The character's whole UTF-8 sequence, from start up to where NextCodePoint left at.
        const std::string utf8Char = text.substr(start, at - start);
        if (!encoder.Encode(utf8Char, bytes)) {
            error = "the character '" + utf8Char + "' (" + detail::Hex("U+", static_cast<unsigned>(cp), 4) +
                    ") is not in code page " + std::to_string(codePage);
            return false;
        }
        out += bytes;
    }
    return true;
}

}  // namespace

// Unsupported code pages are refused before any encoder is opened, so Encode only ever sees the
// listed ones.
bool ToCodePage(const std::string& text, int codePage, std::string& out, std::string& error) {
    if (IsSupportedCodePage(codePage)) return Encode(text, codePage, out, error);
    error = "code page " + std::to_string(codePage) + " is not supported";
    return false;
}

std::string LowerCase(const std::string& utf8) { return detail::SystemLowerCase(utf8); }

}  // namespace platform
