/*
 * Keeps one application object, titled by the executable's name without its extension, and shows
 * exceptions that escape as error boxes captioned with that title.
 */
#include "application.h"

#include "dialogs.h"
#include "fileutils.h"

namespace platform {

TApplication::TApplication() { title_ = ChangeFileExt(ExtractFileName(ApplicationExeName()), ""); }

TApplication& Application() {
    // Built on the first call only, so every caller shares this one object and its title.
    static TApplication app;
    return app;
}

void TApplication::HandleException(const std::exception& e) {
    MessageDlgCaptioned(title_, e.what(), TMsgDlgType::mtError, mbOK);
}

void TApplication::HandleUnknownException() {
    MessageDlgCaptioned(title_, "Unknown exception", TMsgDlgType::mtError, mbOK);
}

}  // namespace platform
