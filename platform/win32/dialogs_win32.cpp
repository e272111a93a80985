#include <windows.h>

#include "platform/dialogs.h"

namespace platform {
namespace detail {

void NativeShowMessage(const std::string& caption, const std::string& text) {
    MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK);
}

int NativeMessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type, unsigned buttons) {
    UINT flags = 0;
    switch (type) {
        case TMsgDlgType::mtError: flags |= MB_ICONERROR; break;
        case TMsgDlgType::mtWarning: flags |= MB_ICONWARNING; break;
        case TMsgDlgType::mtInformation: flags |= MB_ICONINFORMATION; break;
        case TMsgDlgType::mtConfirmation: flags |= MB_ICONQUESTION; break;
        default: break;
    }
    flags |= (buttons & mbCancel) ? MB_OKCANCEL : MB_OK;
    int r = MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), flags);
    return r == IDOK ? mrOk : mrCancel;
}

std::string NativeInputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
    return defaultValue;
}

}  // namespace detail
}  // namespace platform
