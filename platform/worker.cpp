/*
 * Shares one Indices record between the caller's thread and at most one worker, each running
 * TakeIndices to claim the next index under the lock. A failed step lowers failed, which stops
 * further claims, and the first exception is kept and rethrown once the worker is joined.
 */
#include "worker.h"

#include <exception>

namespace platform {

namespace {

struct Indices {
    Indices(size_t n, bool (*s)(void*, size_t), void* a) : count(n), step(s), arg(a), failed(n) {}
    const size_t count;
    bool (*const step)(void*, size_t);
    void* const arg;
    TSignalLock lock;
    // Guarded by lock:
    size_t next = 0;
    size_t failed;  // the lowest index whose step failed, count while none
    std::exception_ptr error;
};

void TakeIndices(void* p) {
    Indices& s = *static_cast<Indices*>(p);
    for (;;) {
        size_t i;
        {
            TLockScope hold(s.lock);
            // Every index below a failed one was taken before it.
            if (s.next >= s.count || s.failed < s.count) return;
            i = s.next++;
        }
        bool ok = false;
        try {
            ok = s.step(s.arg, i);
        } catch (...) {
            TLockScope hold(s.lock);
            // Only the first exception is kept, and ok stays false, so the throwing index also
            // counts as failed.
            if (!s.error) s.error = std::current_exception();
        }
        if (!ok) {
            TLockScope hold(s.lock);
            if (i < s.failed) s.failed = i;
        }
    }
}

}  // namespace

size_t ForEachIndex(size_t count, size_t twoFrom, bool (*step)(void* arg, size_t i), void* arg) {
    Indices s(count, step, arg);
    TWorkerThread worker;
    if (count >= 2 && count >= twoFrom && ProcessorCount() >= 2) worker.Start(TakeIndices, &s);
    TakeIndices(&s);
    // The worker may still be writing failed or error, so it must be joined before they are read.
    worker.Join();
    if (s.error) std::rethrow_exception(s.error);
    return s.failed;
}

}  // namespace platform
