// The code pages on Linux: glibc's iconv for the conversions, its Unicode
// case table for lower case.
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>

#include "codepage.h"
#include "codepage_system.h"

namespace platform {
namespace detail {

namespace {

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

}  // namespace

// A character's form that reads back as another character is refused too:
// glibc's CP932 turns U+00A5 into 0x5C, which Windows reads as the
// backslash.
struct CharEncoder::System {
    Iconv to, back;
};

CharEncoder::CharEncoder(int codePage)
    : system_(new System{OpenIconv(CharsetName(codePage), "UTF-8"), OpenIconv("UTF-8", CharsetName(codePage))}) {}

CharEncoder::~CharEncoder() = default;

bool CharEncoder::Encode(const std::string& utf8Char, std::string& bytes) {
    if (!system_->to || !system_->back) return false;
    size_t used = 0;
    std::string again;
    return Convert(system_->to.get(), utf8Char, bytes, used) == Result::kOk &&
           Convert(system_->back.get(), bytes, again, used) == Result::kOk && again == utf8Char;
}

bool DecodeText(const std::string& text, int codePage, std::string& out, bool replace) {
    bool exact = true;
    const Iconv cd = OpenIconv("UTF-8", CharsetName(codePage));
    std::string part;
    for (size_t at = 0; at < text.size();) {
        size_t used = 0;
        const Result r = cd ? Convert(cd.get(), text.substr(at), part, used) : Result::kInvalid;
        out += part;
        at += used;
        if (r == Result::kOk) break;
        out += Undecodable(static_cast<uint8_t>(text[at++]), replace);
        exact = false;
    }
    return exact;
}

std::string SystemLowerCase(const std::string& utf8) {
    std::string out;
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
    return out;
}

}  // namespace detail
}  // namespace platform
