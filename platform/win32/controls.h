// TControl, the base of every window of the GUI: one object per window
// handle, made on demand, with position, alignment, caption, colour, font
// and cursor; and TScreen, the application-wide cursor.
//
// Every window of ours goes through one dispatch function: the object is
// attached to its handle at WM_NCCREATE and detached at WM_NCDESTROY, and
// an exception leaving a message handler is caught there and handed to
// Application().HandleException, so it never crosses into the system.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/design.h"
#include "platform/win32/graphics.h"

namespace platform {

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crIBeam = -4;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;

// The system cursor of a cursor id; nullptr for crDefault and unknown ids.
HCURSOR CursorHandle(TCursor cursor);

// The application-wide cursor: while it is not crDefault every window of
// the program shows it instead of its own.
class TScreen {
public:
    TCursor Cursor() const { return cursor_; }
    // Shows the new cursor at once (the window under the mouse is asked
    // again when it goes back to crDefault).
    void SetCursor(TCursor cursor);

private:
    TCursor cursor_ = crDefault;
};
TScreen& Screen();

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TNotifyEvent = TEvent<void(TObject* Sender)>;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    const char* ClassName() const override { return "TControl"; }
    // A design parents a control to the control it is nested in.
    void SetParentComponent(TComponent* parent) override;
    TComponent* GetParentComponent() const override { return parent_; }

    TControl* Parent() const { return parent_; }
    // Moves the control under parent (nullptr: no parent); its window is
    // re-created there on demand.
    void SetParent(TControl* parent);
    // Child controls in the order they were parented.
    const std::vector<TControl*>& Controls() const { return children_; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    // Outer bounds, relative to the parent's client area (to the screen for
    // a top-level window).
    virtual void SetBounds(int left, int top, int width, int height);
    virtual int ClientWidth() const;
    virtual int ClientHeight() const;

    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& text);

    TColor Color() const { return color_; }
    void SetColor(TColor c);

    // The control's own font; while ParentFont is set the parent's font is
    // used instead. Changing the font clears ParentFont.
    TFont& Font() { return font_; }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);
    // The font the control draws with.
    TFont& EffectiveFont();
    // The GDI font its text is drawn with: EffectiveFont's, or one that
    // has the text's glyphs (TFont::HandleFor).
    HFONT TextFont();

    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c) { cursor_ = c; }

    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v) { tabOrder_ = v; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v) { tabStop_ = v; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);

    TNotifyEvent OnClick;

    // The window handle, made (with the parents' handles) when missing.
    // Raises Exception when the system refuses to make the window.
    HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    // The window handle when it exists, nullptr otherwise; makes nothing.
    HWND WindowHandle() const { return handle_; }
    // Destroys the window (and its children's); the object stays.
    void DestroyHandle();
    void Invalidate();
    // Sends a message to the control's own window.
    LRESULT Perform(UINT msg, WPARAM wParam, LPARAM lParam);

    // The first control, in tab order, below this one that takes the
    // keyboard focus; nullptr when there is none.
    TControl* FirstTabStop();

    // Re-arranges the aligned children inside the client area.
    void AlignControls();

protected:
    struct WindowParams {
        std::string className;
        const wchar_t* baseClass = nullptr;  // a system class this one extends
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        DWORD exStyle = 0;
        UINT classStyle = 0;
        LPCSTR classCursor = IDC_ARROW;
        int x = 0, y = 0, width = 0, height = 0;
        HWND parent = nullptr;
    };
    virtual void CreateParams(WindowParams& params);
    // Makes the window and the windows of the children.
    virtual void CreateHandle();
    // Called once the control's own window exists.
    virtual void HandleCreated() {}

    // One message; the default passes it to DefaultHandler after the
    // handling all controls share (cursor, colours, alignment, painting).
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam);
    // Paints the client area of a control that draws itself.
    virtual void Paint(HDC dc, const RECT& client) {}
    virtual bool PaintsItself() const { return false; }
    // Colours a system control child of ours (WM_CTLCOLOR*).
    virtual HBRUSH CtlColor(HDC dc);
    virtual void TextChanged();
    virtual void FontChanged();
    // The text the control shows, for the choice of its font.
    virtual std::string ShownText() const { return caption_; }
    // Chooses the font for the text again and gives it to the window.
    void ApplyTextFont(BOOL redraw);
    virtual void ColorChanged() { Invalidate(); }
    virtual void Click();

    // A brush of the control's colour, kept until the colour changes.
    HBRUSH ColorBrush();

private:
    friend LRESULT CALLBACK ControlWndProc(HWND, UINT, WPARAM, LPARAM);
    void Detach();

    HWND handle_ = nullptr;
    WNDPROC defProc_ = nullptr;
    TControl* parent_ = nullptr;
    std::vector<TControl*> children_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    std::string caption_;
    TColor color_ = clBtnFace;
    TFont font_;
    bool parentFont_ = true;
    TCursor cursor_ = crDefault;
    int tabOrder_ = -1;
    bool tabStop_ = false;
    bool enabled_ = true;
    bool aligning_ = false;
    GdiHandle<HBRUSH> brush_;
    HFONT textFont_ = nullptr;  // TextFont's choice, owned by the font; nullptr when it must be made again
};

// Published properties shared by the controls, for their DefineProperties.
namespace controlprops {
// Left, Top, Width, Height.
void AddPlacement(PropertyList& props);
// Font.Charset, Font.Color, Font.Height, Font.Name, Font.Style.
void AddFont(PropertyList& props);
PropInfo Align();
PropInfo Caption();
PropInfo Color();
PropInfo Cursor();
PropInfo ParentFont();
PropInfo TabOrder();
}  // namespace controlprops

// The control that owns a window of ours; nullptr for any other window.
TControl* FindControl(HWND window);

}  // namespace platform
