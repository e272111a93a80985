#include <windows.h>

#include "platform/resources.h"
#include "platform/sysutils.h"

namespace platform {

void RegisterStringTable(const StringResource*, size_t) {}

std::string LoadStr(int id) {
    char buf[1024];
    int n = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void RegisterResourceText(const std::string&, std::string) {}

// A loaded resource lives as long as the module; there is nothing to free.
std::string LoadResourceText(const std::string& name) {
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) throw Exception("Resource " + name + " not found");
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, info));
}

}  // namespace platform
