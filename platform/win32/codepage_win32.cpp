// The code pages on Windows: its own conversions and case mapping, so
// that the packer and the installer read names by the same tables.
#include <windows.h>


#include "platform/codepage.h"
#include "platform/codepage_system.h"
#include "wide.h"

namespace platform {

namespace {

std::wstring WideOf(const std::string& utf8, UINT codePage, DWORD flags) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(codePage, flags, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

// The UTF-8 form of the character whose bytes are `unit` in codePage, or
// false when they are not one.
bool DecodeUnit(UINT codePage, const std::string& unit, std::string& utf8) {
    const std::wstring w = WideOf(unit, codePage, MB_ERR_INVALID_CHARS);
    if (w.empty()) return false;
    utf8 = Utf8(w);
    return true;
}

}  // namespace

namespace detail {

// Windows would otherwise put in a look-alike ("best fit") or its default
// character; a '?' that was asked for is no default and passes. Reading
// the bytes back guards against a system whose table maps one way only.
struct CharEncoder::System {
    UINT codePage;
};

CharEncoder::CharEncoder(int codePage) : system_(new System{static_cast<UINT>(codePage)}) {}

CharEncoder::~CharEncoder() = default;

bool CharEncoder::Encode(const std::string& utf8Char, std::string& bytes) {
    const std::wstring w = WideOf(utf8Char, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (w.empty()) return false;
    const int len = static_cast<int>(w.size());
    BOOL usedDefault = FALSE;
    char buf[8];
    const int n = WideCharToMultiByte(system_->codePage, WC_NO_BEST_FIT_CHARS, w.data(), len, buf, sizeof buf,
                                      nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    bytes.assign(buf, static_cast<size_t>(n));
    return WideOf(bytes, system_->codePage, MB_ERR_INVALID_CHARS) == w;
}

bool DecodeText(const std::string& text, int codePage, std::string& out) {
    bool exact = true;
    const UINT cp = static_cast<UINT>(codePage);
    const bool known = IsValidCodePage(cp);
    std::string utf8;
    for (size_t at = 0; at < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[at]);
        if (b < 0x80) {
            out += text[at++];
            continue;
        }
        const size_t len = IsDBCSLeadByteEx(cp, b) && at + 1 < text.size() ? 2 : 1;
        if (known && DecodeUnit(cp, text.substr(at, len), utf8)) {
            out += utf8;
            at += len;
        } else {
            out += Hex("\\x", b, 2);
            ++at;
            exact = false;
        }
    }
    return exact;
}

std::string SystemLowerCase(const std::string& utf8) {
    std::wstring w = WideOf(utf8, CP_UTF8, MB_ERR_INVALID_CHARS);
    // Text that is no UTF-8 is left as it is, for the conversion to refuse.
    if (w.empty()) return utf8;
    CharLowerBuffW(&w[0], static_cast<DWORD>(w.size()));
    return Utf8(w);
}

}  // namespace detail

}  // namespace platform
