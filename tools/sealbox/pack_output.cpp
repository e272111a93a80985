#include "pack_output.h"

#include <atomic>
#include <filesystem>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace sealbox {

namespace {

// Set by Ctrl-C (or a termination signal): the copy loop then stops and the
// temporaries are removed on the way out, as after any failure.
std::atomic<bool> gInterrupted{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleCtrl(DWORD) {
    gInterrupted = true;
    return TRUE;
}
#else
extern "C" void OnSignal(int) { gInterrupted = true; }
#endif

}  // namespace

void CatchInterrupts() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
#else
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
#endif
}

void StopIfInterrupted() {
    if (gInterrupted) throw platform::Exception("interrupted; nothing was written");
}

namespace {

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

}  // namespace

Outputs::~Outputs() {
    streams_.clear();
    for (const Pending& p : pending_) {
        std::error_code ec;
        std::filesystem::remove(p.temp, ec);
    }
}

platform::TFileStream& Outputs::Create(const std::string& final) {
    Pending p{final, platform::Format("%s.%d.sealbox-tmp", final.c_str(), ProcessId())};
    streams_.emplace_back(new platform::TFileStream(p.temp, platform::fmCreate));
    pending_.push_back(std::move(p));
    return *streams_.back();
}

void Outputs::Commit() {
    streams_.clear();
    while (!pending_.empty()) {
        std::error_code ec;
        std::filesystem::rename(pending_.back().temp, pending_.back().final, ec);
        if (ec)
            throw platform::Exception("cannot rename " + pending_.back().temp + " to " + pending_.back().final +
                                      ": " + ec.message());
        pending_.pop_back();
    }
}

}  // namespace sealbox
