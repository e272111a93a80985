#include "platform/win32/graphics.h"

#include <vector>

#include "platform/win32/wide.h"

namespace platform {

namespace {

int fallbackCodePage = 0;

int CharsetOfCodePage(UINT codePage) {
    CHARSETINFO info{};
    if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(codePage)), &info, TCI_SRCCODEPAGE))
        return -1;
    return static_cast<int>(info.ciCharset);
}

// The characters of text that font has no glyph for. Control characters
// (line ends, tabs) have none in any font and are not drawn; a character
// beyond the 16-bit range (a surrogate pair) cannot be asked about and
// counts as present.
size_t MissingGlyphs(HDC dc, HFONT font, const std::wstring& text) {
    std::vector<WORD> glyphs(text.size());
    const HGDIOBJ old = SelectObject(dc, font);
    const DWORD n = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                     GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    if (n == GDI_ERROR) return text.size();
    size_t missing = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0x20 && (c < 0xD800 || c > 0xDFFF) && glyphs[i] == 0xFFFF) ++missing;
    }
    return missing;
}

// The character sets a font lacking glyphs tries, in turn.
std::vector<int> FallbackCharsets() {
    std::vector<int> order;
    const auto add = [&order](int charset) {
        if (charset < 0) return;
        for (int c : order)
            if (c == charset) return;
        order.push_back(charset);
    };
    if (fallbackCodePage != 0) add(CharsetOfCodePage(static_cast<UINT>(fallbackCodePage)));
    add(CharsetOfCodePage(GetACP()));
    for (int charset : {SHIFTJIS_CHARSET, HANGUL_CHARSET, GB2312_CHARSET, CHINESEBIG5_CHARSET, RUSSIAN_CHARSET,
                        GREEK_CHARSET, EASTEUROPE_CHARSET, TURKISH_CHARSET, BALTIC_CHARSET, ANSI_CHARSET})
        add(charset);
    return order;
}

}  // namespace

void SetFallbackCodePage(int codePage) { fallbackCodePage = codePage; }

COLORREF ColorToRGB(TColor color) {
    if (color < 0) return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color) & 0xFFFFFF;
}

void TFont::SetName(const std::string& v) {
    name_ = v;
    Changed();
}
void TFont::SetHeight(int v) {
    height_ = v;
    Changed();
}
void TFont::SetCharset(int v) {
    charset_ = v;
    Changed();
}
void TFont::SetColor(TColor v) {
    color_ = v;
    Changed();
}
void TFont::SetStyle(unsigned v) {
    style_ = v;
    Changed();
}

void TFont::Assign(const TFont& other) {
    name_ = other.name_;
    height_ = other.height_;
    charset_ = other.charset_;
    color_ = other.color_;
    style_ = other.style_;
    Changed();
}

void TFont::Changed() {
    // The colour is not part of the GDI font, but a cheap rebuild keeps
    // the rule simple: any change means a fresh font on next use.
    handle_.reset();
    fallback_.Clear();
    if (OnChange) OnChange();
}

LOGFONTW TFont::Describe() const {
    LOGFONTW lf{};
    lf.lfHeight = height_;
    lf.lfWeight = (style_ & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (style_ & fsItalic) ? TRUE : FALSE;
    lf.lfUnderline = (style_ & fsUnderline) ? TRUE : FALSE;
    lf.lfStrikeOut = (style_ & fsStrikeOut) ? TRUE : FALSE;
    // The charset picks the font's glyph set; the text itself is drawn from
    // UTF-16 whatever it says.
    lf.lfCharSet = static_cast<BYTE>(charset_);
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    lstrcpynW(lf.lfFaceName, Wide(name_).c_str(), LF_FACESIZE);
    return lf;
}

HFONT TFont::Handle() {
    if (!handle_) {
        const LOGFONTW lf = Describe();
        handle_.reset(CreateFontIndirectW(&lf));
    }
    return handle_ ? handle_.get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

HFONT TFont::HandleFor(const std::wstring& text) { return fallback_.For(Describe(), Handle(), text); }

HFONT GlyphFallback::For(const LOGFONTW& lf, HFONT font, const std::wstring& text) {
    // Every font has the ASCII letters.
    bool ascii = true;
    for (wchar_t c : text) ascii &= c < 0x80;
    if (ascii) return font;
    struct ScreenDc {
        HDC dc = CreateCompatibleDC(nullptr);
        ~ScreenDc() {
            if (dc) DeleteDC(dc);
        }
    } screen;
    if (!screen.dc) return font;
    HFONT best = font;
    size_t fewest = MissingGlyphs(screen.dc, font, text);
    for (int charset : FallbackCharsets()) {
        if (fewest == 0) break;
        if (charset == lf.lfCharSet) continue;
        HFONT made = nullptr;
        for (const Made& m : fonts_)
            if (m.charset == charset) made = m.font.get();
        if (!made) {
            LOGFONTW other = lf;
            other.lfCharSet = static_cast<BYTE>(charset);
            made = CreateFontIndirectW(&other);
            if (!made) continue;
            fonts_.push_back({charset, GdiHandle<HFONT>(made)});
        }
        const size_t missing = MissingGlyphs(screen.dc, made, text);
        if (missing < fewest) {
            fewest = missing;
            best = made;
        }
    }
    return best;
}

}  // namespace platform
