#include <windows.h>

#include "platform/application.h"

namespace platform {

void TApplication::Initialize() {}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (OnProcessMessages) OnProcessMessages();
}

void TApplication::Halt(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace platform
