// The progress shown on a window's taskbar button, through the shell's
// taskbar object. Where the shell offers none (an older Windows, no
// taskbar), every call does nothing: the display is a courtesy, never a
// reason for a run to fail.
#pragma once

#include <windows.h>

struct ITaskbarList3;

namespace platform {

class TTaskbarProgress {
public:
    explicit TTaskbarProgress(HWND window);
    // Clears the display.
    ~TTaskbarProgress();
    TTaskbarProgress(const TTaskbarProgress&) = delete;
    TTaskbarProgress& operator=(const TTaskbarProgress&) = delete;

    // percent 0..100, or -1 for work whose end cannot be told yet.
    void Show(int percent);

private:
    HWND window_;
    ITaskbarList3* list_ = nullptr;
    int shown_ = -2;
};

}  // namespace platform
