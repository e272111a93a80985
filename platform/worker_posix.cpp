#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "worker.h"

namespace platform {

unsigned ProcessorCount() {
#ifdef __linux__
    // The affinity mask, not the machine: a process held to one processor
    // (taskset, a container's cpuset) gains nothing from a second thread.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

struct TSignalLock::Impl {
    std::mutex mutex;
    std::condition_variable wake;
};

TSignalLock::TSignalLock() : impl_(std::make_unique<Impl>()) {}
TSignalLock::~TSignalLock() = default;
void TSignalLock::Lock() { impl_->mutex.lock(); }
void TSignalLock::Unlock() { impl_->mutex.unlock(); }

void TSignalLock::Wait() {
    // The caller holds the mutex; adopt it for the wait and hand it back.
    std::unique_lock<std::mutex> held(impl_->mutex, std::adopt_lock);
    impl_->wake.wait(held);
    held.release();
}

void TSignalLock::WakeAll() { impl_->wake.notify_all(); }

struct TWorkerThread::Impl {
    std::thread thread;
};

TWorkerThread::TWorkerThread() : impl_(std::make_unique<Impl>()) {}
TWorkerThread::~TWorkerThread() { Join(); }

bool TWorkerThread::Start(Routine routine, void* arg) {
    if (impl_->thread.joinable()) return false;
    try {
        impl_->thread = std::thread([routine, arg] {
            try {
                routine(arg);
            } catch (...) {
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TWorkerThread::Join() {
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace platform
