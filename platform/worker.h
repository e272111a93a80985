// A second thread beside the caller's, and the one lock with a wake-up that
// the two share. Over the Windows calls on Windows (win32/worker_win32.cpp): the
// installer stub may be built with a thread model whose C++ library has no
// std::thread, std::mutex or std::condition_variable. Over those elsewhere
// (worker_posix.cpp).
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// The processors this process may run on; at least 1.
unsigned ProcessorCount();

// A lock with one wake-up condition.
class TSignalLock {
public:
    TSignalLock();
    ~TSignalLock();
    TSignalLock(const TSignalLock&) = delete;
    TSignalLock& operator=(const TSignalLock&) = delete;

    void Lock();
    void Unlock();
    // With the lock held: releases it, sleeps until a WakeAll (or for no
    // reason: callers look at their condition again), takes it back.
    void Wait();
    void WakeAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds the lock for a scope.
class TLockScope {
public:
    explicit TLockScope(TSignalLock& lock) : lock_(lock) { lock_.Lock(); }
    ~TLockScope() { lock_.Unlock(); }
    TLockScope(const TLockScope&) = delete;
    TLockScope& operator=(const TLockScope&) = delete;

private:
    TSignalLock& lock_;
};

// Lets a held lock go for a scope (work done outside it), and takes it back.
class TUnlockScope {
public:
    explicit TUnlockScope(TSignalLock& lock) : lock_(lock) { lock_.Unlock(); }
    ~TUnlockScope() { lock_.Lock(); }
    TUnlockScope(const TUnlockScope&) = delete;
    TUnlockScope& operator=(const TUnlockScope&) = delete;

private:
    TSignalLock& lock_;
};

// One thread that runs one routine. The routine must not throw; should it,
// the exception ends there, at the thread's edge, and goes no further.
class TWorkerThread {
public:
    using Routine = void (*)(void* arg);

    TWorkerThread();
    // Joins a thread that is still running.
    ~TWorkerThread();
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;

    // Starts routine(arg); false when the system gives no thread (or one is
    // already started).
    bool Start(Routine routine, void* arg);
    // Waits for the routine to return; nothing when none was started.
    void Join();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Runs step(arg, i) for every i from 0 to count - 1, each index once: on the
// caller's thread and, when count is at least twoFrom and the process has a
// second processor, on one more thread, each taking the next index not yet
// taken. Once a step returns false, no later index is started (a step
// under way on the other thread ends). Returns the lowest index whose step
// returned false, or count when none did: every step before it ran and
// returned true, as one thread going in order would leave them. For work
// that mostly waits on the system (a file's rename, a file opened to see
// whether it is free), which a second thread overlaps. A step may run on
// either thread, so steps of different indices must be safe to run at
// once; a step that throws ends the run, and the exception reaches the
// caller once both threads have stopped.
size_t ForEachIndex(size_t count, size_t twoFrom, bool (*step)(void* arg, size_t i), void* arg);

// The same, for a callable taking the index.
template <class Step>
size_t ForEachIndex(size_t count, size_t twoFrom, const Step& step) {
    return ForEachIndex(
        count, twoFrom, [](void* s, size_t i) { return static_cast<bool>((*static_cast<const Step*>(s))(i)); },
        const_cast<void*>(static_cast<const void*>(&step)));
}

}  // namespace platform
