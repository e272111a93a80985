/*
 * Shows a window's progress on its taskbar button. The constructor makes the shell's taskbar
 * object and keeps list_ null when any step fails, which turns every later call into nothing. Show
 * passes only changed values, tracked in shown_; the destructor clears the display and releases
 * the object.
 */
#include "taskbar.h"

#include <shobjidl.h>

namespace platform {

namespace {

// Defined here, so the toolchain's uuid library (thousands of identifiers
// in one object) is not linked for two of them.
const GUID kTaskbarList = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
const GUID kTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

}  // namespace

TTaskbarProgress::TTaskbarProgress(HWND window) : window_(window) {
    void* list = nullptr;
    if (SUCCEEDED(CoInitialize(nullptr)) &&
        SUCCEEDED(CoCreateInstance(kTaskbarList, nullptr, CLSCTX_INPROC_SERVER, kTaskbarList3, &list))) {
        list_ = static_cast<ITaskbarList3*>(list);
        if (FAILED(list_->HrInit())) {
            list_->Release();
            list_ = nullptr;
        }
    }
}

TTaskbarProgress::~TTaskbarProgress() {
    if (!list_) return;
    list_->SetProgressState(window_, TBPF_NOPROGRESS);
    list_->Release();
}

void TTaskbarProgress::Show(int percent) {
    // shown_ starts at -2, so the first call always gets through.
    if (!list_ || percent == shown_) return;
    if (percent < 0) {
        list_->SetProgressState(window_, TBPF_INDETERMINATE);
    } else {
        // Leaving the indeterminate or initial state switches to normal first: Show(-1) then
        // Show(40) sets normal and 40 of 100.
        if (shown_ < 0) list_->SetProgressState(window_, TBPF_NORMAL);
        list_->SetProgressValue(window_, static_cast<ULONGLONG>(percent), 100);
    }
    shown_ = percent;
}

}  // namespace platform
