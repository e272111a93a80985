/*
 * Three TControl kinds, each shaping its window in CreateParams and listing its design-time
 * properties in DefineProperties for the design loader. TPanel and TSpeedButton paint themselves
 * in Paint; TMemo is the system edit control. TMemo keeps lines_ as the source of its text and
 * copies the joined text into the window whenever a window exists: at once in SetLines, or in
 * HandleCreated when the window is made later. TSpeedButton follows the mouse through capture,
 * with down_ driving the paint and tracking_ telling a press that started on the button.
 */
#include "platform/win32/stdctrls.h"

#include <windowsx.h>

#include "platform/win32/wide.h"

namespace platform {

// --- TPanel

TPanel::TPanel(TComponent* owner) : TControl(owner) {}

// Repaints so the next Paint uses the new alignment; no check for an unchanged value.
void TPanel::SetAlignment(TAlignment a) {
    alignment_ = a;
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut b) {
    bevelOuter_ = b;
    Invalidate();
}

void TPanel::CreateParams(WindowParams& params) {
    TControl::CreateParams(params);
    // WS_CLIPCHILDREN keeps the panel's fill from painting over its child controls.
    params.style |= WS_CLIPCHILDREN;
    // Resizing repaints the whole client, since a centred or right-aligned caption moves with the
    // width.
    params.classStyle = CS_HREDRAW | CS_VREDRAW;
}

void TPanel::Paint(HDC dc, const RECT& client) {
    FillRect(dc, &client, ColorBrush());
    RECT inner = client;
    // bvNone and bvSpace draw no edge; BF_ADJUST shrinks inner by the edge so the caption stays
    // inside the bevel.
    if (bevelOuter_ == bvRaised || bevelOuter_ == bvLowered) {
        DrawEdge(dc, &inner, bevelOuter_ == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    }
    // Returns before any font is selected, leaving only the fill and bevel.
    if (Caption().empty()) return;
    HGDIOBJ old = SelectObject(dc, TextFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(EffectiveFont().Color()));
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    // taCenter gives DT_CENTER, taRightJustify DT_RIGHT, and anything else DT_LEFT.
    format |= alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
    const std::wstring caption = Wide(Caption());
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &inner, format);
    // Puts back the DC's previous font, so the DC is left as it was given.
    SelectObject(dc, old);
}

void TPanel::DefineProperties(PropertyList& props) {
    TControl::DefineProperties(props);
    controlprops::AddPlacement(props);
    props.Add(controlprops::Align());
    // The name lists are in the enums' declaration order; the defaults given match the fields'
    // initial values.
    props.Add(EnumProperty<TPanel, &TPanel::Alignment, &TPanel::SetAlignment>(
        "Alignment", {"taLeftJustify", "taRightJustify", "taCenter"}, taCenter));
    props.Add(EnumProperty<TPanel, &TPanel::BevelOuter, &TPanel::SetBevelOuter>(
        "BevelOuter", {"bvNone", "bvLowered", "bvRaised", "bvSpace"}, bvRaised));
    props.Add(controlprops::Caption());
    props.Add(controlprops::Color());
    controlprops::AddFont(props);
    props.Add(controlprops::ParentFont());
    props.Add(controlprops::TabOrder());
}

// --- TMemo

TMemo::TMemo(TComponent* owner) : TControl(owner) {
    // A memo starts with the window colour and in the tab order.
    SetColor(clWindow);
    SetTabStop(true);
}

void TMemo::SetLines(const std::vector<std::string>& lines) {
    lines_ = lines;
    // Without a window yet, the text is applied later by HandleCreated.
    if (HandleAllocated()) SetWindowTextW(Handle(), Wide(Text()).c_str());
    TextChanged();
}

std::string TMemo::Text() const {
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        // Lines are joined, not terminated: {"a", "b"} gives "a\r\nb", and an empty list gives "".
        if (i) text += "\r\n";
        text += lines_[i];
    }
    return text;
}

void TMemo::SetReadOnly(bool v) {
    readOnly_ = v;
    // A later-made window takes ES_READONLY from CreateParams instead.
    if (HandleAllocated()) Perform(EM_SETREADONLY, v ? TRUE : FALSE, 0);
}

void TMemo::CreateParams(WindowParams& params) {
    TControl::CreateParams(params);
    params.baseClass = L"EDIT";
    params.style |= WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL;
    params.exStyle |= WS_EX_CLIENTEDGE;
    if (readOnly_) params.style |= ES_READONLY;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) params.style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) params.style |= WS_HSCROLL;
    // ES_AUTOHSCROLL is what turns wrapping off: a multi-line edit control without it wraps at its
    // right edge.
    if (!wordWrap_) params.style |= ES_AUTOHSCROLL;
}

void TMemo::HandleCreated() {
    // The system's default limit would cut a long text short.
    Perform(EM_LIMITTEXT, 0, 0);
    // Runs after the limit is lifted, so a long text is not cut.
    SetWindowTextW(Handle(), Wide(Text()).c_str());
}

void TMemo::DefineProperties(PropertyList& props) {
    TControl::DefineProperties(props);
    controlprops::AddPlacement(props);
    props.Add(controlprops::Align());
    props.Add(controlprops::Color());
    controlprops::AddFont(props);
    props.Add(StringsProperty<TMemo, &TMemo::Lines, &TMemo::SetLines>("Lines.Strings"));
    props.Add(controlprops::ParentFont());
    props.Add(BooleanProperty<TMemo, &TMemo::ReadOnly, &TMemo::SetReadOnly>("ReadOnly"));
    props.Add(EnumProperty<TMemo, &TMemo::ScrollBars, &TMemo::SetScrollBars>(
        "ScrollBars", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}));
    props.Add(controlprops::TabOrder());
    props.Add(BooleanProperty<TMemo, &TMemo::WordWrap, &TMemo::SetWordWrap>("WordWrap"));
}

// --- TSpeedButton

TSpeedButton::TSpeedButton(TComponent* owner) : TControl(owner) {}

void TSpeedButton::CreateParams(WindowParams& params) {
    TControl::CreateParams(params);
    // The caption is centred, so a resize must repaint all of it.
    params.classStyle = CS_HREDRAW | CS_VREDRAW;
}

void TSpeedButton::SetDown(bool v) {
    // A mouse move inside or outside repeats the same value; returning early avoids repainting
    // each time.
    if (v == down_) return;
    down_ = v;
    Invalidate();
}

void TSpeedButton::Paint(HDC dc, const RECT& client) {
    FillRect(dc, &client, ColorBrush());
    RECT r = client;
    DrawEdge(dc, &r, down_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    // The caption shifts one pixel right and down while pressed, following the sunken edge.
    if (down_) OffsetRect(&r, 1, 1);
    HGDIOBJ old = SelectObject(dc, TextFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(Enabled() ? EffectiveFont().Color() : clGrayText));
    const std::wstring caption = Wide(Caption());
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
}

LRESULT TSpeedButton::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONDOWN:
            // Capture makes the moves and the release reach the button even outside it.
            SetCapture(WindowHandle());
            tracking_ = true;
            SetDown(true);
            return 0;
        case WM_MOUSEMOVE:
            if (tracking_) {
                RECT r;
                GetClientRect(WindowHandle(), &r);
                POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // Dragging out raises the button and dragging back in presses it again, without
                // ending the press.
                SetDown(PtInRect(&r, pt) != FALSE);
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!tracking_) return 0;
            RECT r;
            GetClientRect(WindowHandle(), &r);
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Taken before the state is cleared; the click depends on where the button was
            // released.
            const bool inside = PtInRect(&r, pt) != FALSE;
            // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED then finds nothing left to
            // end.
            tracking_ = false;
            SetDown(false);
            if (GetCapture() == WindowHandle()) ReleaseCapture();
            if (inside && Enabled()) Click();
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Capture taken by another window ends the press with no click.
            tracking_ = false;
            SetDown(false);
            return 0;
        default: return TControl::WndProc(msg, wParam, lParam);
    }
}

void TSpeedButton::DefineProperties(PropertyList& props) {
    TControl::DefineProperties(props);
    controlprops::AddPlacement(props);
    props.Add(controlprops::Cursor());
    props.Add(controlprops::Caption());
    controlprops::AddFont(props);
    props.Add(controlprops::ParentFont());
    props.Add(EventProperty<&TControl::OnClick>("OnClick"));
}

void RegisterStandardControls() {
    // Each name matches the class's ClassName().
    RegisterComponentClass<TPanel>("TPanel");
    RegisterComponentClass<TMemo>("TMemo");
    RegisterComponentClass<TSpeedButton>("TSpeedButton");
}

}  // namespace platform
