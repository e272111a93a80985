// The system's reason for a refused file operation, in the platform's
// terms. Shared by the platform's own files; not for its callers.
#pragma once

#include "sysutils.h"

namespace platform {

// error: errno natively, GetLastError() on Windows.
#ifdef _WIN32
FileFault FaultOf(unsigned long error);
#else
FileFault FaultOf(int error);
#endif

}  // namespace platform
