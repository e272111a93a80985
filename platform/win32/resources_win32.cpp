/*
 * Implements the platform's resource calls over the running module's own resources: strings from
 * its string table and raw text from its RCDATA entries, so both registration calls do nothing.
 */
#include <windows.h>

#include "platform/resources.h"
#include "platform/sysutils.h"
#include "platform/win32/wide.h"

namespace platform {

void RegisterStringTable(const StringResource*, size_t) {}

// LoadStringW copies at most 1023 characters plus a NUL and returns the count copied, or 0 when
// the id has no string, which gives "".
std::string LoadStr(int id) {
    wchar_t buf[1024];
    const int n = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buf, sizeof buf / sizeof buf[0]);
    return n > 0 ? Utf8(std::wstring_view(buf, static_cast<size_t>(n))) : std::string();
}

void RegisterResourceText(const std::string&, std::string) {}

// A loaded resource lives as long as the module; there is nothing to free.
std::string LoadResourceText(const std::string& name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, Wide(name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    // Any failed step (resource missing, load or lock failing) ends here.
    if (!bytes) throw Exception("Resource " + name + " not found");
    // Built by length, not up to a NUL, so the text may hold NUL bytes.
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, info));
}

}  // namespace platform
