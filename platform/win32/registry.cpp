#include "platform/win32/registry.h"

#include <vector>

#include "platform/win32/wide.h"

namespace platform {

TRegistry::TRegistry(HKEY root, REGSAM access) : root_(root), access_(access) {}

bool TRegistry::OpenKey(const std::string& key) {
    CloseKey();
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root_, Wide(key).c_str(), 0, access_, &opened) != ERROR_SUCCESS) return false;
    key_.reset(opened);
    return true;
}

std::string TRegistry::ReadString(const std::string& name) const {
    if (!key_) return {};
    const std::wstring wideName = Wide(name);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_.get(), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return {};

    // The size is the registry's own answer for a value that exists; the
    // data may still change before it is read, which the second query
    // reports as a failure (ERROR_MORE_DATA) rather than a short read.
    // The size is in bytes, and stored text may have an odd count of them.
    std::vector<wchar_t> data((size + 1) / sizeof(wchar_t));
    DWORD got = size;
    if (RegQueryValueExW(key_.get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) !=
        ERROR_SUCCESS)
        throw ERegistryException(Format("Failed to get data for '%s'", name.c_str()));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(Format("Invalid data type for '%s'", name.c_str()));

    // Stored text need not end with a NUL: never look past what was read
    // (a last odd byte is half a character, and dropped).
    const size_t length = (got < size ? got : size) / sizeof(wchar_t);
    size_t end = 0;
    while (end < length && data[end] != L'\0') ++end;
    return Utf8(std::wstring_view(data.data(), end));
}

}  // namespace platform
