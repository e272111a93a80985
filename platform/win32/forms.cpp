/*
 * Builds a top-level window from a form's border style, icons, position and requested client size,
 * and keeps that client size through the window's creation. Before a window exists the client size
 * is stored or derived from the outer size, and CreateParams turns it into an outer size.
 * HandleCreated then corrects any gap the system's real frame leaves and applies the icon. Close
 * requests, whether from the close box or from the end of the session, go through CloseQuery. The
 * focused control is kept across deactivation. OnCreate and OnDestroy fire at most once.
 */
#include "platform/win32/forms.h"

#include "platform/resources.h"
#include "platform/win32/stdctrls.h"
#include "platform/win32/wide.h"

namespace platform {

// DoDestroy fires only once, so a form whose OnDestroy already ran is deleted without running it
// again.
void FormDeleter::operator()(TForm* form) const {
    if (!form) return;
    form->DoDestroy();
    std::default_delete<TForm>()(form);
}

TForm::TForm(TComponent* owner) : TControl(owner) {}

void TForm::ThrowMissingComponent(const char* name) {
    throw EReadError(Format("The window design has no component %s of the expected class", name));
}

// The window is destroyed in the body, so it is gone before the icon members are freed.
TForm::~TForm() { DestroyHandle(); }

// Both bsSizeable and bsSizeToolWin take the default branch, which gives a caption and a resizing
// frame.
DWORD TForm::Style() const {
    DWORD style = WS_CLIPCHILDREN;
    switch (borderStyle_) {
        case bsNone: style |= WS_POPUP; break;
        case bsSingle:
        case bsToolWindow: style |= WS_CAPTION | WS_BORDER; break;
        case bsDialog: style |= WS_CAPTION | WS_POPUP | DS_MODALFRAME; break;
        default: style |= WS_CAPTION | WS_THICKFRAME; break;
    }
    // The minimize and maximize boxes appear only with bsSingle and bsSizeable. bsSingle with all
    // icons gives WS_CLIPCHILDREN | WS_CAPTION | WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX |
    // WS_MAXIMIZEBOX.
    if (borderStyle_ != bsNone && (borderIcons_ & biSystemMenu)) {
        style |= WS_SYSMENU;
        if (borderStyle_ != bsDialog && borderStyle_ != bsToolWindow && borderStyle_ != bsSizeToolWin) {
            if (borderIcons_ & biMinimize) style |= WS_MINIMIZEBOX;
            if (borderIcons_ & biMaximize) style |= WS_MAXIMIZEBOX;
        }
    }
    return style;
}

DWORD TForm::ExStyle() const {
    DWORD ex = 0;
    if (borderStyle_ == bsDialog) ex |= WS_EX_DLGMODALFRAME;
    if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) ex |= WS_EX_TOOLWINDOW;
    return ex;
}

// Without a window and without a stored request, the frame is measured by growing an empty
// rectangle. A frame from -8 to 8 with a Width of 300 gives 284.
int TForm::ClientWidth() const {
    if (HandleAllocated()) return TControl::ClientWidth();
    if (clientWidth_ >= 0) return clientWidth_;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, Style(), FALSE, ExStyle());
    return Width() - (frame.right - frame.left);
}

int TForm::ClientHeight() const {
    if (HandleAllocated()) return TControl::ClientHeight();
    if (clientHeight_ >= 0) return clientHeight_;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, Style(), FALSE, ExStyle());
    return Height() - (frame.bottom - frame.top);
}

// With a window, the outer width moves by the gap between the requested and the live client width:
// Width 300, client 284 and a request of 400 give 416.
void TForm::SetClientWidth(int v) {
    clientWidth_ = v;
    if (HandleAllocated())
        SetBounds(Left(), Top(), Width() + v - ClientWidth(), Height());
    else
        AlignControls();
}

void TForm::SetClientHeight(int v) {
    clientHeight_ = v;
    if (HandleAllocated())
        SetBounds(Left(), Top(), Width(), Height() + v - ClientHeight());
    else
        AlignControls();
}

void TForm::SetIcon(const std::string& resourceName) {
    icon_ = resourceName;
    if (HandleAllocated()) ApplyIcon();
}

// The outer size is the client size plus the predicted frame. With poScreenCenter that size is
// centred on the primary screen; other positions keep the x and y from TControl.
void TForm::CreateParams(WindowParams& params) {
    TControl::CreateParams(params);
    params.style = Style();
    params.exStyle = ExStyle();
    params.classStyle = CS_HREDRAW | CS_VREDRAW;
    RECT r{0, 0, ClientWidth(), ClientHeight()};
    AdjustWindowRectEx(&r, params.style, FALSE, params.exStyle);
    params.width = r.right - r.left;
    params.height = r.bottom - r.top;
    if (position_ == poScreenCenter) {
        params.x = (GetSystemMetrics(SM_CXSCREEN) - params.width) / 2;
        params.y = (GetSystemMetrics(SM_CYSCREEN) - params.height) / 2;
    }
}

void TForm::HandleCreated() {
    // The frame the system draws may differ from what AdjustWindowRectEx
    // predicted; the client size is what the layout is designed for.
    RECT client;
    GetClientRect(Handle(), &client);
    const int wantW = clientWidth_ >= 0 ? clientWidth_ : client.right;
    const int wantH = clientHeight_ >= 0 ? clientHeight_ : client.bottom;
    // When centred, moving by half of the growth keeps the centre in place; a dw of 10 moves x 5
    // pixels to the left.
    if (client.right != wantW || client.bottom != wantH) {
        const int dw = wantW - client.right, dh = wantH - client.bottom;
        int x = Left(), y = Top();
        if (position_ == poScreenCenter) {
            x -= dw / 2;
            y -= dh / 2;
        }
        SetBounds(x, y, Width() + dw, Height() + dh);
    }
    // The window now exists, so WM_SETICON reaches it; an icon set earlier was only stored.
    ApplyIcon();
}

void TForm::ApplyIcon() {
    // An empty name leaves whatever icons the window already has.
    if (icon_.empty()) return;
    HINSTANCE self = GetModuleHandleW(nullptr);
    const std::wstring icon = Wide(icon_);
    bigIcon_.reset(static_cast<HICON>(
        LoadImageW(self, icon.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
    smallIcon_.reset(static_cast<HICON>(
        LoadImageW(self, icon.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
}

void TForm::Show() {
    HWND h = Handle();
    ShowWindow(h, SW_SHOWNORMAL);
    UpdateWindow(h);
    if (TControl* first = FirstTabStop()) SetFocus(first->Handle());
}

void TForm::Hide() {
    // Without a window nothing happens, so hiding never creates one.
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
}

bool TForm::Visible() const { return HandleAllocated() && IsWindowVisible(WindowHandle()); }

bool TForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close() {
    if (!CloseQuery()) return;
    // Only the main form ends the application. Other forms are hidden but not destroyed, so Show
    // can bring them back.
    if (Application().MainForm() == this)
        Application().Terminate();
    else
        Hide();
}

namespace {
// Fires a creation or destruction event at most once; what it raises goes
// to the application's handler, as for any event of a window.
void FireOnce(TNotifyEvent& event, bool& fired, TObject* sender) {
    if (fired) return;
    // The flag is set before the handler runs, so a handler that fires the same event again does
    // not run twice. It is also set when no handler is assigned, so a handler assigned later never
    // runs.
    fired = true;
    if (!event) return;
    // Catching every exception means none leaves DoCreate or DoDestroy, including the DoDestroy
    // call that FormDeleter makes before deleting.
    try {
        event(sender);
    } catch (...) {
        Application().HandleCurrentException();
    }
}
}  // namespace

void TForm::DoCreate() { FireOnce(OnCreate, created_, this); }

void TForm::DoDestroy() { FireOnce(OnDestroy, destroyed_, this); }

void TForm::ReadDesignResource(const char* resourceName, int codePage) {
    RegisterStandardControls();
    ReadDesign(*this, LoadResourceText(resourceName), codePage);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // Returning here keeps the default handling, which would destroy the window, from running;
        // Close only hides the form or ends the application.
        case WM_CLOSE: Close(); return 0;
        // The session may end only when the form may close: a form whose
        // work must not be cut off says no (the system then tells the user
        // which program holds the session's end).
        case WM_QUERYENDSESSION: return CloseQuery() ? TRUE : FALSE;
        // On activation, the default handling runs first. Focus then goes back to the remembered
        // control if it still exists inside this form, otherwise to the first tab stop. No focus
        // is set while minimized, when the high word is nonzero.
        case WM_ACTIVATE:
            // Keep the focused control across deactivation, like a dialog.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND f = GetFocus();
                if (f && IsChild(Handle(), f)) focused_ = f;
            } else {
                LRESULT r = DefaultHandler(msg, wParam, lParam);
                HWND target = focused_ && IsWindow(focused_) && IsChild(Handle(), focused_) ? focused_ : nullptr;
                if (!target)
                    if (TControl* first = FirstTabStop()) target = first->Handle();
                if (target && !HIWORD(wParam)) SetFocus(target);
                return r;
            }
            // Deactivation still reaches TControl::WndProc after the focused control is recorded.
            break;
        default: break;
    }
    return TControl::WndProc(msg, wParam, lParam);
}

void TForm::DefineProperties(PropertyList& props) {
    TComponent::DefineProperties(props);
    controlprops::AddPlacement(props);
    // The names map to bits by position: biSystemMenu 1, biMinimize 2, biMaximize 4, biHelp 8. The
    // defaults bsSizeable and poDesigned match the fields' initial values.
    props.Add(SetProperty<TForm, &TForm::BorderIcons, &TForm::SetBorderIcons>(
        "BorderIcons", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}));
    props.Add(EnumProperty<TForm, &TForm::BorderStyle, &TForm::SetBorderStyle>(
        "BorderStyle", {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}, bsSizeable));
    props.Add(controlprops::Caption());
    props.Add(IntegerProperty<TForm, &TForm::ClientHeight, &TForm::SetClientHeight>("ClientHeight"));
    props.Add(IntegerProperty<TForm, &TForm::ClientWidth, &TForm::SetClientWidth>("ClientWidth"));
    props.Add(controlprops::Color());
    controlprops::AddFont(props);
    props.Add(StringProperty<TForm, &TForm::Icon, &TForm::SetIcon>("Icon"));
    props.Add(EnumProperty<TForm, &TForm::Position, &TForm::SetPosition>(
        "Position", {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter"},
        poDesigned));
    props.Add(EventProperty<&TForm::OnCreate>("OnCreate"));
    props.Add(EventProperty<&TForm::OnDestroy>("OnDestroy"));
}

}  // namespace platform
