// The application object: title, message processing, the handler for
// exceptions that escape a window message, and halting. The Windows side
// adds the main form and the message loop (platform/win32).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#ifdef _WIN32
#include <vector>
#endif

namespace platform {

#ifdef _WIN32
class TForm;
// Destroys a form the way the program ends it: OnDestroy first, while the
// form and its components are whole, then the object.
struct FormDeleter {
    void operator()(TForm* form) const;
};
using FormPtr = std::unique_ptr<TForm, FormDeleter>;
#endif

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

#ifdef _WIN32
    // --- Forms and the message loop (Windows)

    // Creates a form of class T owned by the application and points
    // reference at it; the first form created becomes the main form. The
    // form's OnCreate runs once the form is whole and owned, so a Halt from
    // it destroys the form with the others. Raises what the form's
    // construction raises (a broken window design).
    template <class T>
    void CreateForm(T*& reference) {
        std::unique_ptr<T> form = std::make_unique<T>(nullptr);
        reference = form.get();
        AdoptForm(FormPtr(form.release()));
    }
    TForm* MainForm() const { return mainForm_; }
    // Shows the main form and dispatches messages until Terminate is called
    // (closing the main form calls it) or the main form's window is gone.
    void Run();
    // Asks the message loop to end (posts WM_QUIT).
    void Terminate();
    bool Terminated() const { return terminated_; }
    // End-of-program clean-up: destroys every form, the main form last.
    void DestroyForms();
    // Inside a catch block at a window procedure or other system callback:
    // shows the exception being handled as HandleException does. Never
    // raises; should the box itself fail, the exception is dropped.
    void HandleCurrentException() noexcept;
#endif

private:
    std::string title_;
#ifdef _WIN32
    void AdoptForm(FormPtr form);
    std::vector<FormPtr> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool destroying_ = false;
#endif
};

TApplication& Application();

}  // namespace platform
