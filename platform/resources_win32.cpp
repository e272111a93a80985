/*
 * On Windows LoadStr reads the executable's string table through LoadStringA; registering a table
 * does nothing.
 */
#include <windows.h>

#include "resources.h"

namespace platform {

void RegisterStringTable(const StringResource*, size_t) {}

std::string LoadStr(int id) {
    char buf[1024];
    int n = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace platform
