// Reading the code pages on Windows, by its own tables, so that the
// installer reads names as the packer on Windows wrote them; writing is in
// codepage_write_win32.cpp.
#include <windows.h>

#include "platform/codepage.h"
#include "platform/codepage_system.h"
#include "wide.h"

namespace platform {

namespace {

// The UTF-8 form of the character whose bytes are `unit` in codePage, or
// false when they are not one.
bool DecodeUnit(UINT codePage, const std::string& unit, std::string& utf8) {
    const std::wstring w = WideStrict(unit, codePage);
    if (w.empty()) return false;
    utf8 = Utf8(w);
    return true;
}

}  // namespace

namespace detail {

bool DecodeText(const std::string& text, int codePage, std::string& out, bool replace) {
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
            out += Undecodable(b, replace);
            ++at;
            exact = false;
        }
    }
    return exact;
}

}  // namespace detail

}  // namespace platform
