// TForm: a top-level window built from a window design, with creation and
// destruction events, client size, caption, position, border and icon.
//
// A form is created through Application().CreateForm (or MakeForm), which
// fires OnCreate once the form is whole, and destroyed through FormDeleter,
// which fires OnDestroy while the form and its components still exist.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/application.h"
#include "platform/win32/controls.h"

namespace platform {

enum TPosition : uint8_t { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum TBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

// Asked before a form closes; a handler that clears CanClose keeps it open.
using TCloseQueryEvent = TEvent<void(TObject* Sender, bool& CanClose)>;

class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    const char* ClassName() const override { return "TForm"; }
    void DefineProperties(PropertyList& props) override;

    // The client area; set before the window exists it decides the outer
    // size when the window is made.
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientWidth(int v);
    void SetClientHeight(int v);

    TPosition Position() const { return position_; }
    void SetPosition(TPosition p) { position_ = p; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle s) { borderStyle_ = s; }
    unsigned BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(unsigned icons) { borderIcons_ = icons; }
    // Name of the icon resource in the executable ("" for none).
    const std::string& Icon() const { return icon_; }
    void SetIcon(const std::string& resourceName);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    // Asked by Close (and so by the close box and the system menu), and by
    // the system before the session ends (log-off, shut-down), which a form
    // that may not close holds off; not stored with the design.
    TCloseQueryEvent OnCloseQuery;

    // Makes the window when needed, places it by Position, shows it and
    // gives the keyboard focus to the first control in tab order.
    void Show();
    void Hide();
    bool Visible() const;
    // Asks OnCloseQuery; when it allows, closing the main form ends the
    // application's message loop and any other form is hidden. What the
    // handler raises leaves Close.
    void Close();
    // True when OnCloseQuery is unassigned or leaves CanClose set.
    bool CloseQuery();

    // Fire OnCreate / OnDestroy, each at most once. An exception from the
    // handler goes to Application().HandleException.
    void DoCreate();
    void DoDestroy();

protected:
    // Reads the window design stored in the executable as the RCDATA
    // resource resourceName into this form, its texts read from codePage
    // (ReadDesign). Raises Exception when the resource is missing and
    // EReadError for a malformed design.
    void ReadDesignResource(const char* resourceName, int codePage = 0);
    // Points field at the component of that name and class that the design
    // made; raises EReadError when there is none.
    template <class T>
    void BindComponent(T*& field, const char* name) {
        field = dynamic_cast<T*>(FindComponent(name));
        if (!field) ThrowMissingComponent(name);
    }

    void CreateParams(WindowParams& params) override;
    void HandleCreated() override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    [[noreturn]] static void ThrowMissingComponent(const char* name);
    DWORD Style() const;
    DWORD ExStyle() const;
    // Gives the window the icon resource's large and small images.
    void ApplyIcon();

    int clientWidth_ = -1;
    int clientHeight_ = -1;
    TPosition position_ = poDesigned;
    TBorderStyle borderStyle_ = bsSizeable;
    unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    std::string icon_;
    IconHandle bigIcon_;
    IconHandle smallIcon_;
    HWND focused_ = nullptr;
    bool created_ = false;
    bool destroyed_ = false;
};

// A form made outside the application's list (tests, secondary windows):
// its OnCreate has run; destroying the pointer fires OnDestroy first.
template <class T, class... A>
std::unique_ptr<T, FormDeleter> MakeForm(A&&... args) {
    std::unique_ptr<T, FormDeleter> form(std::make_unique<T>(std::forward<A>(args)...).release());
    form->DoCreate();
    return form;
}

}  // namespace platform
