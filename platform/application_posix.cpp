/*
 * Unix application hooks: Initialize does nothing, ProcessMessages runs any assigned callback, and
 * Halt flushes output before exiting.
 */
#include <cstdio>
#include <cstdlib>

#include "application.h"

namespace platform {

void TApplication::Initialize() {}

void TApplication::ProcessMessages() {
    if (OnProcessMessages) OnProcessMessages();
}

void TApplication::Halt(int exitCode) {
    std::fflush(nullptr);
    std::exit(exitCode);
}

}  // namespace platform
