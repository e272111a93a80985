// Reading text in a code page, which the installer needs; writing it is in
// codepage_write.cpp, which only the packer links.
#include "codepage.h"

#include <cstdint>

#include "codepage_system.h"

namespace platform {

namespace {

// The packer's default first, as the help texts name them.
const int kSupported[] = {1252, 1250, 1251, 1253, 1254, 1257, 932, 936, 949, 950};

}  // namespace

namespace detail {

bool NextCodePoint(std::string_view s, size_t& at, char32_t& cp) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t b = byte(at);
    int extra;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        ++at;
        return true;
    } else if ((b & 0xE0) == 0xC0) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (s.size() - at <= static_cast<size_t>(extra)) return false;
    for (int i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    at += static_cast<size_t>(extra) + 1;
    return true;
}

// Written by hand: a printf would bring the C library's whole formatter
// into the installer, which shows these escapes.
std::string Hex(const char* prefix, unsigned value, int digits) {
    std::string s = prefix;
    int shown = digits;
    while (shown < 8 && (value >> (4 * shown)) != 0) ++shown;
    for (int i = shown - 1; i >= 0; --i) s += "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
    return s;
}

// U+FFFD, the replacement character, which any text and any file name may
// hold, where the escape would put a folder separator into a name.
std::string Undecodable(uint8_t byte, bool replace) { return replace ? "\xEF\xBF\xBD" : Hex("\\x", byte, 2); }

}  // namespace detail

bool IsSupportedCodePage(int codePage) {
    for (int c : kSupported)
        if (c == codePage) return true;
    return false;
}

std::string SupportedCodePages(bool markDefault) {
    std::string list;
    for (int c : kSupported)
        list += (list.empty() ? "" : ", ") + std::to_string(c) +
                (markDefault && c == kSupported[0] ? " (default)" : "");
    return list;
}

bool FromCodePage(const std::string& text, int codePage, std::string& out) {
    out.clear();
    return detail::DecodeText(text, codePage, out, false);
}

std::string TextFromCodePage(const std::string& text, int codePage) {
    std::string out;
    detail::DecodeText(text, codePage, out, true);
    return out;
}

std::string ShownText(const std::string& text, int codePage) {
    std::string out;
    FromCodePage(text, codePage, out);
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (size_t at = 0; at < utf8.size();) {
        char32_t cp = 0;
        if (!detail::NextCodePoint(utf8, at, cp)) {
            ++at;
            ++units;
            continue;
        }
        units += cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace platform
