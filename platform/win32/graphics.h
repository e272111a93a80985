// Colours and fonts of the Windows controls.
//
// A TColor is 0x00BBGGRR for a fixed colour; with the top bit set it names
// a system colour (0x80000000 | COLOR_xxx) that follows the user's scheme.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>
#include <string>

#include "platform/win32/handles.h"

namespace platform {

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index)); }
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);

// The RGB value of a colour, resolving system colours.
COLORREF ColorToRGB(TColor color);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Fonts of one description in other character sets, for a text that the
// description's own font has no glyphs for, as Windows links fonts: a face
// without Japanese glyphs still shows a Japanese text.
class GlyphFallback {
public:
    // font (made from lf) when it has a glyph for every character of text;
    // otherwise a font of lf in the character set of another script that
    // has them (or most of them): the scripts are tried in the order
    // SetFallbackCodePage gives, then the double-byte ones, then the
    // others. The fonts made stay with this object.
    HFONT For(const LOGFONTW& lf, HFONT font, const std::wstring& text);
    void Clear() { fonts_.clear(); }

private:
    struct Made {
        int charset;
        GdiHandle<HFONT> font;
    };
    std::vector<Made> fonts_;  // as they are tried
};

// A font description and the GDI font made from it. Height follows the
// GDI rule: negative is the character height in pixels without internal
// leading, positive the cell height.
class TFont {
public:
    TFont() = default;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& v);
    int Height() const { return height_; }
    void SetHeight(int v);
    int Charset() const { return charset_; }
    void SetCharset(int v);
    TColor Color() const { return color_; }
    void SetColor(TColor v);
    unsigned Style() const { return style_; }
    void SetStyle(unsigned v);

    // Copies the description (not the GDI object).
    void Assign(const TFont& other);

    // The GDI font, made on first use and again after any change. Falls
    // back to the stock GUI font when the system refuses to make one.
    HFONT Handle();

    // The GDI font to draw text with: Handle(), or the same description in
    // another character set when only that has the text's glyphs
    // (GlyphFallback). The description itself is unchanged.
    HFONT HandleFor(const std::wstring& text);

    // Called after every change of the description.
    std::function<void()> OnChange;

private:
    void Changed();
    LOGFONTW Describe() const;

    std::string name_ = "MS Sans Serif";
    int height_ = -11;
    int charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    unsigned style_ = 0;
    GdiHandle<HFONT> handle_;
    GlyphFallback fallback_;
};

// The code page whose script a font without the glyphs of a text tries
// first: the one the program's texts were written in (an installer's
// archive records it). 0, the default, stands for the system's.
void SetFallbackCodePage(int codePage);

}  // namespace platform
