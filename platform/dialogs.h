// Modal boxes: the plain message box, the message dialog with its kinds and
// buttons, and the single-line input dialog. Every box goes through one
// seam (SetDialogHook) so tests can answer boxes without a screen.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, combined as a bit set.
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };

// Modal results.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

enum class DialogKind { Message, MessageDlg, Input };

// What a box would show; handed to the hook in place of the real box.
struct DialogRequest {
    DialogKind kind;
    std::string caption;
    std::string text;      // message, or the prompt of an input box
    TMsgDlgType type;      // MessageDlg only
    unsigned buttons;      // MessageDlg only
    std::string value;     // Input: the default value
};

// A hook returns the modal result and, for an input box, may set *value.
using DialogHook = std::function<int(const DialogRequest&, std::string* value)>;
// Installs a hook (empty to remove); returns the previous one.
DialogHook SetDialogHook(DialogHook hook);

// The plain message box: the text, one OK button, captioned with the
// application's title.
void ShowMessage(const std::string& text);

// The message dialog of the given kind ("Error", "Information"... caption,
// the kind's icon) with the buttons; returns the modal result.
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons);
// The same with a caption of the caller's (the application's exception box).
int MessageDlgCaptioned(const std::string& caption, const std::string& text, TMsgDlgType type, unsigned buttons);

// The single-line input dialog; returns the edited text on OK and
// defaultValue on Cancel or close.
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);

// Caption of a message dialog of the given kind.
const char* MsgDlgCaption(TMsgDlgType type);

namespace detail {
// The platform's own boxes, used when no hook is installed.
void NativeShowMessage(const std::string& caption, const std::string& text);
int NativeMessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type, unsigned buttons);
std::string NativeInputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);
}  // namespace detail

}  // namespace platform
