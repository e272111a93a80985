// The application object: title, message processing, the handler for
// exceptions that escape a window message, and halting. The Windows side
// adds the main form and the message loop (platform/win32).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class TApplication {
public:
    TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();

    // The executable's file name without its extension unless set.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& t) { title_ = t; }

    // Dispatches every pending window message, then returns. Natively
    // there are none; the hook lets tests observe the calls.
    void ProcessMessages();
    std::function<void()> OnProcessMessages;

    // Shows the message of an exception that escaped a window message or a
    // callback in a modal error box (caption: the title, one OK button).
    void HandleException(const std::exception& e);
    void HandleUnknownException();

    // Ends the program at once with the exit code; end-of-program clean-up
    // (the main form's destruction) runs first.
    [[noreturn]] void Halt(int exitCode);


private:
    std::string title_;
};

TApplication& Application();

}  // namespace platform
