// Writing the code pages on Windows: its own conversions and case
// mapping, the packer's direction, which the installer never links.
#include <windows.h>

#include "platform/codepage.h"
#include "platform/codepage_system.h"
#include "wide.h"

namespace platform {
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
    const std::wstring w = WideStrict(utf8Char, CP_UTF8);
    if (w.empty()) return false;
    const int len = static_cast<int>(w.size());
    BOOL usedDefault = FALSE;
    char buf[8];
    const int n = WideCharToMultiByte(system_->codePage, WC_NO_BEST_FIT_CHARS, w.data(), len, buf, sizeof buf,
                                      nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return false;
    bytes.assign(buf, static_cast<size_t>(n));
    return WideStrict(bytes, system_->codePage) == w;
}

std::string SystemLowerCase(const std::string& utf8) {
    std::wstring w = WideStrict(utf8, CP_UTF8);
    // Text that is no UTF-8 is left as it is, for the conversion to refuse.
    if (w.empty()) return utf8;
    CharLowerBuffW(&w[0], static_cast<DWORD>(w.size()));
    return Utf8(w);
}

}  // namespace detail
}  // namespace platform
