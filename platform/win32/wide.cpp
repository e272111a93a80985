/*
 * Converts between UTF-8 and UTF-16 with the system's code-page functions, each in two passes:
 * measure the result, then fill a string of that size.
 */
#include "wide.h"

#include <windows.h>

namespace platform {

namespace {

// The first call, with no buffer, returns the length needed.
std::wstring ToUtf16(std::string_view bytes, UINT codePage, DWORD flags) {
    if (bytes.empty()) return std::wstring();
    const int len = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, flags, bytes.data(), len, nullptr, 0);
    // With MB_ERR_INVALID_CHARS a byte that is no character fails the measure, and the whole
    // result is "".
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), len, w.data(), n);
    return w;
}

}  // namespace

std::wstring Wide(std::string_view utf8) { return ToUtf16(utf8, CP_UTF8, 0); }

std::wstring WideStrict(std::string_view bytes, unsigned codePage) {
    return ToUtf16(bytes, codePage, MB_ERR_INVALID_CHARS);
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    const int len = static_cast<int>(wide.size());
    // Measures first, as ToUtf16 does; a failed measure gives "".
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, s.data(), n, nullptr, nullptr);
    return s;
}

std::string Utf8(const wchar_t* wide) { return wide ? Utf8(std::wstring_view(wide)) : std::string(); }

}  // namespace platform
