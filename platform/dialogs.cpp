/*
 * Routes every modal box either to the installed hook or to the platform's own box. One
 * process-wide DialogHook lives in a function-local static reached through Hook(); SetDialogHook
 * swaps it, and each entry point tests it before falling back to detail::Native*. MessageDlg only
 * picks a caption from the type and forwards to MessageDlgCaptioned.
 */
#include "dialogs.h"

#include "application.h"

namespace platform {

namespace {
DialogHook& Hook() {
    static DialogHook hook;
    return hook;
}
}  // namespace

DialogHook SetDialogHook(DialogHook hook) {
    // The previous hook is moved out before the new one goes in, so a test can put it back
    // afterwards; installing an empty hook makes every box native again.
    DialogHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

const char* MsgDlgCaption(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning: return "Warning";
        case TMsgDlgType::mtError: return "Error";
        case TMsgDlgType::mtInformation: return "Information";
        case TMsgDlgType::mtConfirmation: return "Confirm";
        default: return Application().Title().c_str();
    }
}

void ShowMessage(const std::string& text) {
    const std::string caption = Application().Title();
    if (Hook()) {
        // A plain message has no answer, so the hook's result is discarded and no value pointer is
        // offered.
        Hook()(DialogRequest{DialogKind::Message, caption, text, TMsgDlgType::mtCustom, mbOK, {}}, nullptr);
        return;
    }
    detail::NativeShowMessage(caption, text);
}

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons) {
    return MessageDlgCaptioned(MsgDlgCaption(type), text, type, buttons);
}

int MessageDlgCaptioned(const std::string& caption, const std::string& text, TMsgDlgType type, unsigned buttons) {
    if (Hook()) return Hook()(DialogRequest{DialogKind::MessageDlg, caption, text, type, buttons, {}}, nullptr);
    return detail::NativeMessageDlg(caption, text, type, buttons);
}

std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
    if (Hook()) {
        std::string value = defaultValue;
        // The hook edits a copy of the default; if it sets "abc" but returns mrCancel, the default
        // is still what comes back.
        int r = Hook()(DialogRequest{DialogKind::Input, caption, prompt, TMsgDlgType::mtCustom, mbOK | mbCancel,
                                     defaultValue},
                       &value);
        return r == mrOk ? value : defaultValue;
    }
    return detail::NativeInputBox(caption, prompt, defaultValue);
}

}  // namespace platform
