// Console stand-ins for the modal boxes: messages go to stderr, a question
// is answered by one line on stdin (empty or "ok" = OK, end of input =
// Cancel).
#include <cstdio>
#include <iostream>

#include "dialogs.h"

namespace platform {
namespace detail {

void NativeShowMessage(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

int NativeMessageDlg(const std::string& caption, const std::string& text, TMsgDlgType type, unsigned buttons) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    if (!(buttons & (mbCancel | mbNo))) return (buttons & mbYes) ? mrYes : mrOk;
    std::fprintf(stderr, "[ok/cancel] ");
    std::fflush(stderr);
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) return (buttons & mbCancel) ? mrCancel : mrNo;
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.empty() || answer == "ok" || answer == "OK" || answer == "yes") return (buttons & mbOK) ? mrOk : mrYes;
    return (buttons & mbCancel) ? mrCancel : mrNo;
}

std::string NativeInputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue) {
    return defaultValue;
}

}  // namespace detail
}  // namespace platform
