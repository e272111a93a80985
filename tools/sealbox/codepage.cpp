#include "codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#endif

namespace sealbox {

namespace {

const int kSupported[] = {1250, 1251, 1252, 1253, 1254, 1257, 932, 936, 949, 950};

// One code point of UTF-8 text, from `at`; advances `at`. False for a
// malformed sequence, an overlong form, a surrogate or a value beyond
// U+10FFFF, which no code page can be asked about.
bool NextCodePoint(const std::string& s, size_t& at, char32_t& cp) {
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

std::string Hex(const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8, UINT codePage, DWORD flags) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, flags, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

// The one or two UTF-16 units of a character in codePage, or false when
// the code page has no exact form for it. Windows would otherwise put in
// a look-alike ("best fit") or its default character; a '?' that was
// asked for is no default and passes. Reading the bytes back guards
// against a system whose table maps one way only.
class Encoder {
public:
    explicit Encoder(int codePage) : codePage_(static_cast<UINT>(codePage)) {}
    bool Encode(const std::string& utf8Char, std::string& bytes) {
        const std::wstring w = Wide(utf8Char, CP_UTF8, MB_ERR_INVALID_CHARS);
        if (w.empty()) return false;
        const int len = static_cast<int>(w.size());
        BOOL usedDefault = FALSE;
        char buf[8];
        const int n = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, w.data(), len, buf, sizeof buf, nullptr,
                                          &usedDefault);
        if (n <= 0 || usedDefault) return false;
        bytes.assign(buf, static_cast<size_t>(n));
        return Wide(bytes, codePage_, MB_ERR_INVALID_CHARS) == w;
    }

private:
    UINT codePage_;
};

// The UTF-8 form of the character whose bytes are `unit` in codePage, or
// false when they are not one.
bool DecodeUnit(UINT codePage, const std::string& unit, std::string& utf8) {
    const std::wstring w = Wide(unit, codePage, MB_ERR_INVALID_CHARS);
    if (w.empty()) return false;
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    utf8.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &utf8[0], n, nullptr, nullptr);
    return true;
}

#else

void AppendUtf8(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// glibc's names for the Windows code pages. CP936 is glibc's GBK, which
// is what Windows means by 936 (0x80 is the euro sign in both).
const char* IconvName(int codePage) {
    switch (codePage) {
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        default: return nullptr;
    }
}

std::string CharsetName(int codePage) {
    const char* n = IconvName(codePage);
    return n ? n : "CP" + std::to_string(codePage);
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Iconv = std::unique_ptr<void, IconvCloser>;

// Never "//TRANSLIT" or "//IGNORE": a character the code page lacks must
// fail, not turn into a look-alike or vanish.
Iconv OpenIconv(const std::string& to, const std::string& from) {
    const iconv_t cd = iconv_open(to.c_str(), from.c_str());
    return Iconv(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

enum class Result { kOk, kInvalid, kIncomplete };

// Converts all of `in`, or stops at the first byte that cannot be.
Result Convert(void* cd, const std::string& in, std::string& out, size_t& consumed) {
    iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[256];
    Result r = Result::kOk;
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t n = iconv(static_cast<iconv_t>(cd), &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (n != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        r = errno == EINVAL ? Result::kIncomplete : Result::kInvalid;
        break;
    }
    consumed = in.size() - srcLeft;
    return r;
}

// A character's bytes in the code page, or false when iconv has no form
// for it or its form reads back as another character: glibc's CP932 turns
// U+00A5 into 0x5C, which Windows reads as the backslash.
class Encoder {
public:
    explicit Encoder(int codePage)
        : to_(OpenIconv(CharsetName(codePage), "UTF-8")), back_(OpenIconv("UTF-8", CharsetName(codePage))) {}
    bool Encode(const std::string& utf8Char, std::string& bytes) {
        if (!to_ || !back_) return false;
        size_t used = 0;
        std::string again;
        return Convert(to_.get(), utf8Char, bytes, used) == Result::kOk &&
               Convert(back_.get(), bytes, again, used) == Result::kOk && again == utf8Char;
    }

private:
    Iconv to_, back_;
};

#endif

}  // namespace

bool IsSupportedCodePage(int codePage) {
    for (int c : kSupported)
        if (c == codePage) return true;
    return false;
}

namespace {

bool Encode(const std::string& text, int codePage, std::string& out, std::string& error) {
    out.clear();
    Encoder encoder(codePage);
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        char32_t cp = 0;
        if (!NextCodePoint(text, at, cp)) {
            error = "the text is no valid UTF-8 (byte " + Hex("0x%02X", static_cast<uint8_t>(text[start])) +
                    " at offset " + std::to_string(start) + ")";
            return false;
        }
        // Every supported code page keeps ASCII as it is.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        const std::string utf8Char = text.substr(start, at - start);
        if (!encoder.Encode(utf8Char, bytes)) {
            error = "the character '" + utf8Char + "' (" + Hex("U+%04X", static_cast<unsigned>(cp)) +
                    ") is not in code page " + std::to_string(codePage);
            return false;
        }
        out += bytes;
    }
    return true;
}

}  // namespace

bool ToCodePage(const std::string& text, int codePage, std::string& out, std::string& error) {
    if (IsSupportedCodePage(codePage)) return Encode(text, codePage, out, error);
    error = "code page " + std::to_string(codePage) + " is not supported";
    return false;
}

bool FromCodePage(const std::string& text, int codePage, std::string& out) {
    out.clear();
    bool exact = true;
    const auto badByte = [&](char b) {
        out += Hex("\\x%02X", static_cast<uint8_t>(b));
        exact = false;
    };
#ifdef _WIN32
    const UINT cp = static_cast<UINT>(codePage);
    std::string utf8;
    for (size_t at = 0; at < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[at]);
        if (b < 0x80) {
            out += text[at++];
            continue;
        }
        const size_t len = IsDBCSLeadByteEx(cp, b) && at + 1 < text.size() ? 2 : 1;
        if (IsSupportedCodePage(codePage) && DecodeUnit(cp, text.substr(at, len), utf8)) {
            out += utf8;
            at += len;
        } else {
            badByte(text[at++]);
        }
    }
#else
    const Iconv cd = IsSupportedCodePage(codePage) ? OpenIconv("UTF-8", CharsetName(codePage)) : nullptr;
    std::string part;
    for (size_t at = 0; at < text.size();) {
        size_t used = 0;
        const Result r = cd ? Convert(cd.get(), text.substr(at), part, used) : Result::kInvalid;
        out += part;
        at += used;
        if (r == Result::kOk) break;
        badByte(text[at++]);
    }
#endif
    return exact;
}

std::string ShownText(const std::string& text, int codePage) {
    std::string out;
    FromCodePage(text, codePage, out);
    return out;
}

std::string LowerCase(const std::string& utf8) {
    std::string out;
#ifdef _WIN32
    std::wstring w = Wide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
    // Text that is no UTF-8 is left as it is, for the conversion to refuse.
    if (w.empty()) return utf8;
    CharLowerBuffW(&w[0], static_cast<DWORD>(w.size()));
    out = Utf8FromWide(w);
#else
    // The C library's case table for Unicode, whatever the user's locale.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (size_t at = 0; at < utf8.size();) {
        const size_t start = at;
        char32_t cp = 0;
        if (!NextCodePoint(utf8, at, cp)) {
            out += utf8[at++];
            continue;
        }
        if (cp >= 'A' && cp <= 'Z')
            AppendUtf8(cp + ('a' - 'A'), out);
        else if (cp >= 0x80 && unicode)
            AppendUtf8(static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), unicode)), out);
        else
            out.append(utf8, start, at - start);
    }
#endif
    return out;
}

bool ToSystemText(const std::string& utf8, std::string& out, std::string& error) {
#ifdef _WIN32
    const int acp = static_cast<int>(GetACP());
    if (Encode(utf8, acp, out, error)) return true;
    error += " (the system's ANSI code page, which the file functions take)";
    return false;
#else
    (void)error;
    out = utf8;
    return true;
#endif
}

#ifdef _WIN32
std::string Utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int len = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring WideFromUtf8(const std::string& utf8) { return Wide(utf8, CP_UTF8, 0); }
#endif

}  // namespace sealbox
