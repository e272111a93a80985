// The native boxes: MessageBoxW for the message box and the message
// dialog, and an in-memory dialog template for the input box. Every box is
// modal to the program's active window (task-modal when it has none).
#include <windows.h>

#include <vector>

#include "platform/dialogs.h"
#include "platform/win32/forms.h"
#include "platform/win32/wide.h"

namespace platform {
namespace detail {

namespace {

HWND OwnerWindow() {
    if (HWND active = GetActiveWindow()) return active;
    TForm* main = Application().MainForm();
    if (main && main->Visible()) return main->WindowHandle();
    return nullptr;
}

int Box(const std::string& caption, const std::string& text, UINT flags) {
    HWND owner = OwnerWindow();
    if (!owner) flags |= MB_TASKMODAL;
    return MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), flags);
}

// The system's button sets, each with the request it answers best.
struct ButtonSet {
    unsigned buttons;
    UINT flags;
};
constexpr ButtonSet kButtonSets[] = {
    {mbOK, MB_OK},
    {mbOK | mbCancel, MB_OKCANCEL},
    {mbYes | mbNo, MB_YESNO},
    {mbYes | mbNo | mbCancel, MB_YESNOCANCEL},
    {mbRetry | mbCancel, MB_RETRYCANCEL},
    {mbAbort | mbRetry | mbIgnore, MB_ABORTRETRYIGNORE},
};

UINT ButtonFlags(unsigned buttons) {
    for (const auto& s : kButtonSets)
        if (s.buttons == buttons) return s.flags;
    // No exact set: the smallest one that offers every requested button.
    for (const auto& s : kButtonSets)
        if ((s.buttons & buttons) == buttons) return s.flags;
    return MB_OK;
}

int ModalResult(int id) {
    switch (id) {
        case IDOK: return mrOk;
        case IDCANCEL: return mrCancel;
        case IDABORT: return mrAbort;
        case IDRETRY: return mrRetry;
        case IDIGNORE: return mrIgnore;
        case IDYES: return mrYes;
        case IDNO: return mrNo;
        default: return mrCancel;
    }
}

// --- The input box

// A dialog template built in memory (texts in UTF-16, items DWORD-aligned).
class DialogTemplate {
public:
    DialogTemplate(DWORD style, const std::string& caption, short cx, short cy, WORD items) {
        Dword(style | DS_SETFONT);
        Dword(0);
        Word(items);
        for (short v : {short(0), short(0), cx, cy}) Word(static_cast<WORD>(v));
        Word(0);  // no menu
        Word(0);  // the standard dialog class
        Text(caption);
        Word(8);
        Text("MS Shell Dlg");
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const std::string& text) {
        if (data_.size() % 2) Word(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (short v : {x, y, cx, cy}) Word(static_cast<WORD>(v));
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        Text(text);
        Word(0);  // no creation data
    }
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(data_.data()); }

private:
    // Every word goes in through here: one growth path for the vector.
    void Word(WORD w) { data_.push_back(w); }
    void Dword(DWORD v) {
        Word(LOWORD(v));
        Word(HIWORD(v));
    }
    void Text(const std::string& s) {
        for (wchar_t c : Wide(s)) Word(static_cast<WORD>(c));
        Word(0);
    }
    std::vector<WORD> data_;
};

constexpr WORD kButtonAtom = 0x0080, kEditAtom = 0x0081, kStaticAtom = 0x0082;
constexpr int kPromptId = 100, kEditId = 101;
constexpr int kInputMaxLength = 255;

struct InputState {
    const std::string* value;
    std::string result;
    GlyphFallback fallback;  // the edit's font when the dialog's lacks the glyphs of what it holds
};

std::wstring WindowText(HWND w) {
    std::vector<wchar_t> buf(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, 0);
    const int n = GetWindowTextW(w, buf.data(), static_cast<int>(buf.size()));
    return std::wstring(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// Gives the edit a font that has the glyphs of its text: the dialog's own,
// or the same in another script's character set (a folder named in a
// script the system's fonts do not cover).
void FitEditFont(HWND dialog, HWND edit, InputState& state) {
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (!font || GetObjectW(font, sizeof lf, &lf) != sizeof lf) return;
    const HFONT fit = state.fallback.For(lf, font, WindowText(edit));
    if (fit != reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)))
        SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(fit), TRUE);
}

INT_PTR CALLBACK InputDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    try {
        switch (msg) {
            case WM_INITDIALOG: {
                SetWindowLongPtrW(dialog, DWLP_USER, lParam);
                auto* state = reinterpret_cast<InputState*>(lParam);
                HWND edit = GetDlgItem(dialog, kEditId);
                // The limit counts UTF-16 units, as the edit keeps the text.
                SendMessageW(edit, EM_LIMITTEXT, kInputMaxLength, 0);
                SetWindowTextW(edit, Wide(*state->value).c_str());
                FitEditFont(dialog, edit, *state);
                SendMessageW(edit, EM_SETSEL, 0, -1);
                SetFocus(edit);
                return FALSE;  // the focus is set
            }
            case WM_COMMAND: {
                auto* state = reinterpret_cast<InputState*>(GetWindowLongPtrW(dialog, DWLP_USER));
                const int id = LOWORD(wParam);
                if (id == kEditId && HIWORD(wParam) == EN_CHANGE && state) {
                    FitEditFont(dialog, reinterpret_cast<HWND>(lParam), *state);
                    return TRUE;
                }
                if (id == IDOK && state) {
                    state->result = Utf8(WindowText(GetDlgItem(dialog, kEditId)));
                    EndDialog(dialog, IDOK);
                    return TRUE;
                }
                if (id == IDCANCEL) {
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                }
                break;
            }
            default: break;
        }
    } catch (...) {
        Application().HandleCurrentException();
    }
    return FALSE;
}

}  // namespace

void NativeShowMessage(const std::string& caption, const std::string& text) { Box(caption, text, MB_OK); }

int NativeMessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type, unsigned buttons) {
    UINT flags = ButtonFlags(buttons);
    switch (type) {
        case TMsgDlgType::mtError: flags |= MB_ICONERROR; break;
        case TMsgDlgType::mtWarning: flags |= MB_ICONWARNING; break;
        case TMsgDlgType::mtInformation: flags |= MB_ICONINFORMATION; break;
        case TMsgDlgType::mtConfirmation: flags |= MB_ICONQUESTION; break;
        default: break;
    }
    return ModalResult(Box(caption, text, flags));
}

std::string NativeInputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
    DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, caption, 180, 63, 4);
    t.Item(SS_LEFT | SS_NOPREFIX, 8, 8, 164, 9, kPromptId, kStaticAtom, prompt);
    t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 20, 164, 12, kEditId, kEditAtom, "");
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 37, 41, 50, 14, IDOK, kButtonAtom, "OK");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 93, 41, 50, 14, IDCANCEL, kButtonAtom, "Cancel");
    InputState state{&defaultValue, {}, {}};
    const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), OwnerWindow(), InputDialogProc,
                                              reinterpret_cast<LPARAM>(&state));
    return r == IDOK ? state.result : defaultValue;
}

}  // namespace detail
}  // namespace platform
