/*
 * Win32 versions of the worker primitives: the processor count, a lock with a condition variable,
 * and a thread that runs one routine.
 */
#include <windows.h>
#include <process.h>

#include "platform/worker.h"

namespace platform {

unsigned ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        // Each step clears the lowest set bit: a mask of 0b1011 counts 3.
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // The fallback never reports zero processors.
    return info.dwNumberOfProcessors == 0 ? 1 : static_cast<unsigned>(info.dwNumberOfProcessors);
}

struct TSignalLock::Impl {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
};

TSignalLock::TSignalLock() : impl_(std::make_unique<Impl>()) {}
TSignalLock::~TSignalLock() = default;
void TSignalLock::Lock() { AcquireSRWLockExclusive(&impl_->lock); }
void TSignalLock::Unlock() { ReleaseSRWLockExclusive(&impl_->lock); }
// The caller must hold the lock; it is released while sleeping and held again on return.
void TSignalLock::Wait() { SleepConditionVariableSRW(&impl_->wake, &impl_->lock, INFINITE, 0); }
void TSignalLock::WakeAll() { WakeAllConditionVariable(&impl_->wake); }

struct TWorkerThread::Impl {
    HANDLE thread = nullptr;
    Routine routine = nullptr;
    void* arg = nullptr;

    static unsigned __stdcall ThreadStart(void* p) {
        auto* impl = static_cast<Impl*>(p);
        // An exception from the routine is swallowed, so none leaves the thread.
        try {
            impl->routine(impl->arg);
        } catch (...) {
        }
        return 0;
    }
};

TWorkerThread::TWorkerThread() : impl_(std::make_unique<Impl>()) {}
TWorkerThread::~TWorkerThread() { Join(); }

bool TWorkerThread::Start(Routine routine, void* arg) {
    // A second Start before Join fails without touching the running thread.
    if (impl_->thread) return false;
    impl_->routine = routine;
    impl_->arg = arg;
    // _beginthreadex rather than CreateThread: the routine uses the C
    // runtime.
    uintptr_t h = _beginthreadex(nullptr, 0, &Impl::ThreadStart, impl_.get(), 0, nullptr);
    if (h == 0) return false;
    impl_->thread = reinterpret_cast<HANDLE>(h);
    return true;
}

// Waits for the routine to end and closes the handle, after which Start may be called again; the
// destructor joins too.
void TWorkerThread::Join() {
    if (!impl_->thread) return;
    WaitForSingleObject(impl_->thread, INFINITE);
    CloseHandle(impl_->thread);
    impl_->thread = nullptr;
}

}  // namespace platform
