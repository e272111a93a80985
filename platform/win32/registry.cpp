#include "platform/win32/registry.h"

#include <cstring>
#include <vector>

namespace platform {

TRegistry::TRegistry(HKEY root, REGSAM access) : root_(root), access_(access) {}

bool TRegistry::OpenKey(const std::string& key) {
    CloseKey();
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root_, key.c_str(), 0, access_, &opened) != ERROR_SUCCESS) return false;
    key_.reset(opened);
    return true;
}

std::string TRegistry::ReadString(const std::string& name) const {
    if (!key_) return {};
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return {};

    // The size is the registry's own answer for a value that exists; the
    // data may still change before it is read, which the second query
    // reports as a failure (ERROR_MORE_DATA) rather than a short read.
    std::vector<char> data(size);
    DWORD got = size;
    if (RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) !=
        ERROR_SUCCESS)
        throw ERegistryException(Format("Failed to get data for '%s'", name.c_str()));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(Format("Invalid data type for '%s'", name.c_str()));

    // Stored text need not end with a NUL: never look past what was read.
    const size_t length = got < size ? got : size;
    const void* nul = std::memchr(data.data(), '\0', length);
    return std::string(data.data(), nul ? static_cast<const char*>(nul) - data.data() : length);
}

}  // namespace platform
