/*
 * Runs the Windows message loop and owns the forms: the first adopted form is the main one, Run
 * shows it and dispatches messages until the queue quits or the main form's window is gone, and
 * DestroyForms and Halt release the forms.
 */
#include <windows.h>

#include <exception>

#include "platform/application.h"
#include "platform/win32/forms.h"

namespace platform {

void TApplication::Initialize() {}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT ends the draining and sets the flag that stops Run's loop.
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (OnProcessMessages) OnProcessMessages();
}

void TApplication::AdoptForm(FormPtr form) {
    TForm* raw = form.get();
    forms_.push_back(std::move(form));
    if (!mainForm_) mainForm_ = raw;
    raw->DoCreate();
}

void TApplication::Run() {
    if (mainForm_) mainForm_->Show();
    MSG msg;
    while (!terminated_) {
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; either ends the loop.
        const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0 || r == -1) {
            terminated_ = true;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (mainForm_ && !mainForm_->HandleAllocated()) terminated_ = true;
    }
}

// The loop ends after the message being handled: clicks still queued behind
// a closing main form are not dispatched any more.
void TApplication::Terminate() {
    terminated_ = true;
    PostQuitMessage(0);
}

void TApplication::DestroyForms() {
    if (destroying_) return;
    destroying_ = true;
    while (!forms_.empty()) {
        // Forms are released newest first, each taken off the list before it is destroyed; the
        // flag stops a destructor that calls back from starting this again.
        FormPtr form = std::move(forms_.back());
        forms_.pop_back();
        if (form.get() == mainForm_) mainForm_ = nullptr;
        form.reset();
    }
    destroying_ = false;
}

void TApplication::HandleCurrentException() noexcept {
    try {
        try {
            // Rethrows the exception being handled to sort it, so this must be called inside a
            // catch block; anything the handlers raise is swallowed, as nothing may leave this
            // noexcept function.
            throw;
        } catch (const std::exception& e) {
            HandleException(e);
        } catch (...) {
            HandleUnknownException();
        }
    } catch (...) {
    }
}

void TApplication::Halt(int exitCode) {
    DestroyForms();
    ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace platform
