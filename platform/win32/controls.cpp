/*
 * Wraps Windows windows in TControl objects: a control's window is made on demand with the object
 * passed at creation, every message then comes through ControlWndProc to the object's WndProc, and
 * what that does not handle goes to the procedure of the class it is based on. Each control class
 * name is registered once, optionally on top of a system class. The file also keeps the screen
 * cursor, lays out aligned children inside their parent, passes fonts down the parent chain and
 * lists the published properties shared by the controls.
 */
#include "platform/win32/controls.h"

#include <algorithm>
#include <span>

#include "platform/application.h"
#include "platform/win32/wide.h"

namespace platform {

LRESULT CALLBACK ControlWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

// The window classes registered so far, with the procedure that handles
// what our controls leave to the system.
struct WindowClass {
    std::wstring name;
    // The base class's own procedure, or DefWindowProcW for a class with none; controls of this
    // class pass unhandled messages to it.
    WNDPROC defaultProc;
};
std::vector<WindowClass>& WindowClasses() {
    static std::vector<WindowClass> classes;
    return classes;
}

// A name not registered here falls back to DefWindowProcW.
WNDPROC DefaultProcOfClass(const wchar_t* name) {
    for (const auto& c : WindowClasses())
        if (lstrcmpiW(c.name.c_str(), name) == 0) return c.defaultProc;
    return DefWindowProcW;
}

// Messages that arrive before WM_NCCREATE (WM_GETMINMAXINFO) find no
// object yet; they go to the class's own default.
WNDPROC DefaultProcOfWindow(HWND window) {
    wchar_t name[256];
    if (!GetClassNameW(window, name, sizeof name / sizeof name[0])) return DefWindowProcW;
    return DefaultProcOfClass(name);
}

}  // namespace

LRESULT CALLBACK ControlWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    TControl* control;
    if (msg == WM_NCCREATE) {
        // CreateHandle passes the control as the creation parameter; storing it in the window's
        // user data lets every later message find the object, and handle_ is set before the rest
        // of creation runs.
        control = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (control) {
            control->handle_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
        }
    } else {
        control = reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    // Windows with no object, before WM_NCCREATE or after Detach, are handled by their class's
    // default procedure.
    if (!control) return CallWindowProcW(DefaultProcOfWindow(window), window, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        // The default handler runs first, then Detach clears the user data and handle_, so later
        // messages find no object and the destroyed window is not referenced again.
        LRESULT r = CallWindowProcW(control->defProc_, window, msg, wParam, lParam);
        control->Detach();
        return r;
    }
    try {
        return control->WndProc(msg, wParam, lParam);
    } catch (...) {
        Application().HandleCurrentException();
    }
    return 0;
}

TControl* FindControl(HWND window) {
    // Only a window whose procedure is ControlWndProc holds a TControl in its user data; any other
    // window gives null.
    if (!window || reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) != ControlWndProc) return nullptr;
    return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// --- Cursors

namespace {

// The IDC_ names are resource numbers typed for the "A" function unless
// UNICODE is defined; the number is what LoadCursorW needs.
HCURSOR SystemCursor(LPCSTR id) {
    return LoadCursorW(nullptr, MAKEINTRESOURCEW(LOWORD(reinterpret_cast<ULONG_PTR>(id))));
}

}  // namespace

HCURSOR CursorHandle(TCursor cursor) {
    struct Entry {
        TCursor id;
        LPCSTR system;
    };
    static const Entry table[] = {
        {crArrow, IDC_ARROW}, {-3, IDC_CROSS},        {crIBeam, IDC_IBEAM},    {crHourGlass, IDC_WAIT},
        {-18, IDC_NO},        {-19, IDC_APPSTARTING}, {crHandPoint, IDC_HAND}, {-22, IDC_SIZEALL},
    };
    // Cursors not in the table give null; TScreen::SetCursor and WM_SETCURSOR then leave the
    // choice to the windows.
    for (const auto& e : table)
        if (e.id == cursor) return SystemCursor(e.system);
    return nullptr;
}

TScreen& Screen() {
    static TScreen screen;
    return screen;
}

void TScreen::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    if (HCURSOR c = CursorHandle(cursor)) {
        ::SetCursor(c);
        return;
    }
    // Back to the windows' own cursors: ask the one under the mouse.
    POINT pt;
    if (!GetCursorPos(&pt)) return;
    HWND under = WindowFromPoint(pt);
    DWORD pid = 0;
    // Only a window of this process is asked, by sending it the hit test and the WM_SETCURSOR a
    // mouse move would bring, so it sets its own cursor at once.
    if (!under || !GetWindowThreadProcessId(under, &pid) || pid != GetCurrentProcessId()) return;
    LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(LOWORD(hit), WM_MOUSEMOVE));
}

// --- TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {
    // Any change to the control's own font stops it following its parent's font, then refreshes it
    // and the children that follow it.
    font_.OnChange = [this] {
        parentFont_ = false;
        FontChanged();
    };
}

TControl::~TControl() {
    // Children are orphaned, not destroyed: their parent pointer is cleared so they do not reach
    // back into this object.
    for (TControl* c : children_) c->parent_ = nullptr;
    children_.clear();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        parent_ = nullptr;
    }
    DestroyHandle();
}

void TControl::Detach() {
    SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    handle_ = nullptr;
}

void TControl::SetParentComponent(TComponent* parent) { SetParent(dynamic_cast<TControl*>(parent)); }

void TControl::SetParent(TControl* parent) {
    if (parent == parent_) return;
    // Walks up from the new parent: meeting this control means the move would make a cycle, e.g.
    // putting a panel inside its own child.
    for (TControl* p = parent; p; p = p->parent_)
        if (p == this) throw Exception(Format("A control cannot be its own parent (%s)", Name().c_str()));
    // The window is made again under the new parent, so the old one goes first.
    DestroyHandle();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        parent_->AlignControls();
    }
    parent_ = parent;
    if (!parent_) return;
    parent_->children_.push_back(this);
    // Without a parent window the control's own waits until the parent creates its children.
    if (parent_->HandleAllocated()) CreateHandle();
    parent_->AlignControls();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // With a window the fields are set again by the WM_SIZE and WM_MOVE this causes, and a size
    // change re-aligns the children there; without one the children are aligned here.
    if (handle_) {
        SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        AlignControls();
    }
    // Within the parent's AlignControls this call returns at once, as its aligning_ is set.
    if (parent_ && align_ != alNone) parent_->AlignControls();
}

int TControl::ClientWidth() const {
    RECT r;
    // The client area's width once a window exists; before that, the stored outer width is used.
    if (handle_ && GetClientRect(handle_, &r)) return r.right;
    return width_;
}

int TControl::ClientHeight() const {
    RECT r;
    if (handle_ && GetClientRect(handle_, &r)) return r.bottom;
    return height_;
}

void TControl::SetAlign(TAlign a) {
    align_ = a;
    if (parent_) parent_->AlignControls();
}

void TControl::AlignControls() {
    // The guard stops re-entry from children's SetBounds and from WM_SIZE, and Reset clears it
    // even when an exception leaves.
    if (aligning_) return;
    aligning_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{aligning_};
    RECT r{0, 0, ClientWidth(), ClientHeight()};
    // Top and bottom strips take the full width first, then left and right
    // columns take what height is left, then the client control the rest.
    for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
        // E.g. a 400x300 client with a top strip 30 high, a left column 100 wide and a client
        // child: the strip gets (0,0,400,30), the column (0,30,100,270) and the client child
        // (100,30,300,270).
        for (TControl* c : children_) {
            if (c->align_ != pass) continue;
            // Sizes are clamped at 0 when the strips have used up more than the client area.
            const int w = std::max<int>(0, r.right - r.left), h = std::max<int>(0, r.bottom - r.top);
            switch (pass) {
                case alTop:
                    c->SetBounds(r.left, r.top, w, c->height_);
                    r.top += c->height_;
                    break;
                case alBottom:
                    c->SetBounds(r.left, r.bottom - c->height_, w, c->height_);
                    r.bottom -= c->height_;
                    break;
                case alLeft:
                    c->SetBounds(r.left, r.top, c->width_, h);
                    r.left += c->width_;
                    break;
                case alRight:
                    c->SetBounds(r.right - c->width_, r.top, c->width_, h);
                    r.right -= c->width_;
                    break;
                default: c->SetBounds(r.left, r.top, w, h); break;
            }
        }
    }
}

void TControl::SetCaption(const std::string& text) {
    caption_ = text;
    if (handle_) SetWindowTextW(handle_, Wide(caption_).c_str());
    TextChanged();
}

void TControl::TextChanged() {
    // The new text may need other glyphs.
    ApplyTextFont(FALSE);
    Invalidate();
}

void TControl::SetColor(TColor c) {
    color_ = c;
    // ColorBrush makes a brush of the new color on next use.
    brush_.reset();
    ColorChanged();
}

HBRUSH TControl::ColorBrush() {
    if (!brush_) brush_.reset(CreateSolidBrush(ColorToRGB(color_)));
    return brush_.get();
}

// Answers a parent's WM_CTLCOLOR message for this child: its text and background colors, and its
// brush for the rest of the background.
HBRUSH TControl::CtlColor(HDC dc) {
    SetTextColor(dc, ColorToRGB(EffectiveFont().Color()));
    SetBkColor(dc, ColorToRGB(color_));
    return ColorBrush();
}

void TControl::SetParentFont(bool v) {
    parentFont_ = v;
    FontChanged();
}

TFont& TControl::EffectiveFont() {
    TControl* c = this;
    while (c->parentFont_ && c->parent_) c = c->parent_;
    return c->font_;
}

HFONT TControl::TextFont() {
    // Cached until ApplyTextFont clears it; the font is chosen for the text shown, since other
    // text may need other glyphs.
    if (!textFont_) textFont_ = EffectiveFont().HandleFor(Wide(ShownText()));
    return textFont_;
}

void TControl::ApplyTextFont(BOOL redraw) {
    textFont_ = nullptr;
    // redraw is FALSE where an Invalidate follows anyway or the window is still being set up.
    if (handle_) SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(TextFont()), redraw);
}

void TControl::FontChanged() {
    ApplyTextFont(TRUE);
    Invalidate();
    // Children that follow this control's font take the change, and theirs in turn.
    for (TControl* c : children_)
        if (c->parentFont_) c->FontChanged();
}

void TControl::SetEnabled(bool v) {
    enabled_ = v;
    if (handle_) EnableWindow(handle_, v ? TRUE : FALSE);
}

HWND TControl::Handle() {
    // The window is made on first request, with those of its parents before it.
    if (!handle_) CreateHandle();
    return handle_;
}

void TControl::CreateParams(WindowParams& params) {
    params.className = ClassName();
    params.x = left_;
    params.y = top_;
    params.width = width_;
    params.height = height_;
}

void TControl::CreateHandle() {
    if (handle_) return;
    WindowParams p;
    CreateParams(p);
    if (parent_) {
        p.parent = parent_->Handle();
        if (handle_) return;  // the parent made ours along with its own
    }

    const std::wstring className = Wide(p.className);
    // Unknown classes start from DefWindowProcW until registration below finds their base.
    defProc_ = DefaultProcOfClass(className.c_str());
    bool known = false;
    // Each class name is registered once per process; later controls of the class only look up its
    // base procedure.
    for (const auto& c : WindowClasses()) known |= lstrcmpiW(c.name.c_str(), className.c_str()) == 0;
    if (!known) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        WNDPROC base = DefWindowProcW;
        if (p.baseClass) {
            // A class based on another copies the base class's settings and procedure, then puts
            // ControlWndProc in its place under the new name; the base procedure becomes the
            // default for unhandled messages.
            if (!GetClassInfoExW(nullptr, p.baseClass, &wc))
                throw Exception(Format("Window class %s is not available", Utf8(p.baseClass).c_str()));
            base = wc.lpfnWndProc;
            wc.cbSize = sizeof wc;
        } else {
            wc.style = p.classStyle;
            wc.hCursor = SystemCursor(p.classCursor);
        }
        wc.lpfnWndProc = ControlWndProc;
        // The copied settings may name another module; the new class is registered under this one.
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className.c_str();
        // A name already registered elsewhere in the process is accepted as it stands.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw Exception(Format("Cannot register window class %s", p.className.c_str()));
        WindowClasses().push_back({className, base});
        defProc_ = base;
    }

    // this rides along as the creation parameter that ControlWndProc picks up at WM_NCCREATE.
    HWND h = CreateWindowExW(p.exStyle, className.c_str(), Wide(caption_).c_str(), p.style, p.x, p.y, p.width,
                             p.height, p.parent, nullptr, GetModuleHandleW(nullptr), this);
    if (!h) throw Exception(Format("Cannot create the window of %s", Name().c_str()));
    if (!enabled_) EnableWindow(h, FALSE);
    // The font is chosen again: the control may have moved under another
    // parent since it was last made.
    ApplyTextFont(FALSE);
    HandleCreated();
    // Children are made once the parent's own window exists, then laid out.
    for (TControl* c : children_) c->CreateHandle();
    AlignControls();
}

void TControl::DestroyHandle() {
    // handle_ is cleared by Detach when WM_NCDESTROY arrives, not here.
    if (handle_) DestroyWindow(handle_);
}

void TControl::Invalidate() {
    if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Creates the window first if needed, then delivers the message synchronously.
    return SendMessageW(Handle(), msg, wParam, lParam);
}

// The lowest tab order wins, the earlier child on a tie: one pass over the
// children instead of a stable sort of a copy, whose library code is large.
TControl* TControl::FirstTabStop() {
    TControl* best = nullptr;
    int bestOrder = 0;
    for (TControl* c : children_) {
        // Disabled children and everything inside them are passed over, as is any child whose
        // order does not beat the best so far; e.g. orders 2, 1, 1 pick the second child, or the
        // first tab stop inside it.
        if (!c->enabled_ || (best && c->tabOrder_ >= bestOrder)) continue;
        if (TControl* found = c->tabStop_ ? c : c->FirstTabStop()) {
            best = found;
            bestOrder = c->tabOrder_;
        }
    }
    return best;
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

LRESULT TControl::DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Unhandled messages go to the procedure of the class this control is based on.
    return CallWindowProcW(defProc_, handle_, msg, wParam, lParam);
}

LRESULT TControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETCURSOR:
            // A screen-wide cursor wins everywhere; the control's own applies only over this
            // window itself, not when passed up from a child, and null from both leaves it to the
            // default.
            if (LOWORD(lParam) == HTCLIENT) {
                HCURSOR c = CursorHandle(Screen().Cursor());
                if (!c && reinterpret_cast<HWND>(wParam) == handle_) c = CursorHandle(cursor_);
                if (c) {
                    ::SetCursor(c);
                    return TRUE;
                }
            }
            break;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORLISTBOX:
            // The child's own colors when it is one of ours; other children keep the system's.
            if (TControl* child = FindControl(reinterpret_cast<HWND>(lParam)))
                return reinterpret_cast<LRESULT>(child->CtlColor(reinterpret_cast<HDC>(wParam)));
            break;
        case WM_ERASEBKGND:
            // A control that paints itself covers its whole area, so nothing is erased first.
            if (PaintsItself()) return 1;
            // A window with no base class is filled with the control's color; a control on a
            // system class erases as its class does.
            if (defProc_ == DefWindowProcW) {
                RECT r;
                GetClientRect(handle_, &r);
                FillRect(reinterpret_cast<HDC>(wParam), &r, ColorBrush());
                return 1;
            }
            break;
        case WM_GETFONT:
            // A control that draws itself answers as the system's do.
            if (PaintsItself()) return reinterpret_cast<LRESULT>(TextFont());
            break;
        case WM_PAINT:
            if (PaintsItself()) {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(handle_, &ps);
                // EndPaint runs when the scope ends, on an exception from Paint too.
                struct End {
                    HWND h;
                    PAINTSTRUCT* ps;
                    ~End() { EndPaint(h, ps); }
                } end{handle_, &ps};
                RECT r;
                GetClientRect(handle_, &r);
                Paint(dc, r);
                return 0;
            }
            break;
        case WM_SIZE:
        case WM_MOVE: {
            // A minimize is not recorded as a size.
            if (msg == WM_SIZE && wParam == SIZE_MINIMIZED) break;
            RECT r;
            GetWindowRect(handle_, &r);
            if (parent_ && parent_->handle_)
                MapWindowPoints(HWND_DESKTOP, parent_->handle_, reinterpret_cast<POINT*>(&r), 2);
            left_ = r.left;
            top_ = r.top;
            width_ = r.right - r.left;
            height_ = r.bottom - r.top;
            if (msg == WM_SIZE) AlignControls();
            break;
        }
        default: break;
    }
    // Every message handled above without returning still reaches the default procedure.
    return DefaultHandler(msg, wParam, lParam);
}

// --- Published properties shared by the controls

namespace controlprops {

namespace {
// Names a property may be written with instead of a number.
const Ident kColorIdents[] = {
    {"clBlack", clBlack},     {"clMaroon", clMaroon},   {"clNavy", clNavy},
    {"clWhite", clWhite},     {"clWindow", clWindow},   {"clWindowText", clWindowText},
    {"clBtnFace", clBtnFace}, {"clBtnText", clBtnText}, {"clGrayText", clGrayText},
};

const Ident kCharsetIdents[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},       {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET},   {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
    {"RUSSIAN_CHARSET", RUSSIAN_CHARSET}, {"GREEK_CHARSET", GREEK_CHARSET},
    {"TURKISH_CHARSET", TURKISH_CHARSET}, {"OEM_CHARSET", OEM_CHARSET},
};

const Ident kCursorIdents[] = {
    {"crDefault", crDefault},     {"crArrow", crArrow},         {"crIBeam", crIBeam},
    {"crHourGlass", crHourGlass}, {"crHandPoint", crHandPoint},
};

PropInfo WithIdents(PropInfo p, std::span<const Ident> idents) {
    p.idents = idents;
    return p;
}
}  // namespace

void AddPlacement(PropertyList& props) {
    props.Add(IntegerProperty<TControl, &TControl::Left, &TControl::SetLeft>("Left"));
    props.Add(IntegerProperty<TControl, &TControl::Top, &TControl::SetTop>("Top"));
    props.Add(IntegerProperty<TControl, &TControl::Width, &TControl::SetWidth>("Width"));
    props.Add(IntegerProperty<TControl, &TControl::Height, &TControl::SetHeight>("Height"));
}

// The font's properties, read and written through the control's font.
namespace {
int FontCharset(TControl& c) { return c.Font().Charset(); }
void SetFontCharset(TControl& c, int v) { c.Font().SetCharset(v); }
TColor FontColor(TControl& c) { return c.Font().Color(); }
void SetFontColor(TControl& c, TColor v) { c.Font().SetColor(v); }
int FontHeight(TControl& c) { return c.Font().Height(); }
void SetFontHeight(TControl& c, int v) { c.Font().SetHeight(v); }
std::string FontName(TControl& c) { return c.Font().Name(); }
void SetFontName(TControl& c, const std::string& v) { c.Font().SetName(v); }
unsigned FontStyle(TControl& c) { return c.Font().Style(); }
void SetFontStyle(TControl& c, unsigned v) { c.Font().SetStyle(v); }
}  // namespace

void AddFont(PropertyList& props) {
    // Charset and Color accept their named constants as well as numbers.
    props.Add(WithIdents(IntegerProperty<TControl, &FontCharset, &SetFontCharset>("Font.Charset"), kCharsetIdents));
    props.Add(WithIdents(IntegerProperty<TControl, &FontColor, &SetFontColor>("Font.Color"), kColorIdents));
    props.Add(IntegerProperty<TControl, &FontHeight, &SetFontHeight>("Font.Height"));
    props.Add(StringProperty<TControl, &FontName, &SetFontName>("Font.Name"));
    props.Add(SetProperty<TControl, &FontStyle, &SetFontStyle>(
        "Font.Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}, 0));
}

PropInfo Align() {
    return EnumProperty<TControl, &TControl::Align, &TControl::SetAlign>(
        "Align", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}, alNone);
}

PropInfo Caption() { return StringProperty<TControl, &TControl::Caption, &TControl::SetCaption>("Caption"); }

PropInfo Color() {
    return WithIdents(IntegerProperty<TControl, &TControl::Color, &TControl::SetColor>("Color"), kColorIdents);
}

PropInfo Cursor() {
    return WithIdents(IntegerProperty<TControl, &TControl::Cursor, &TControl::SetCursor>("Cursor", crDefault),
                      kCursorIdents);
}

// Always written, after the font: reading a font property clears it.
PropInfo ParentFont() {
    return BooleanProperty<TControl, &TControl::ParentFont, &TControl::SetParentFont>("ParentFont");
}

PropInfo TabOrder() { return IntegerProperty<TControl, &TControl::TabOrder, &TControl::SetTabOrder>("TabOrder"); }

}  // namespace controlprops

}  // namespace platform
