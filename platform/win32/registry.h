// The registry reader: one key below a root key, opened without ever being
// created, and its values read as text. Windows only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "platform/sysutils.h"

namespace platform {

// Raised by TRegistry when a value exists but cannot be read as text.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    // A reader over `root` (a predefined key such as HKEY_CURRENT_USER, which
    // is never closed) that opens its keys asking for `access`. No key is open
    // until OpenKey succeeds. Never fails.
    explicit TRegistry(HKEY root = HKEY_CURRENT_USER, REGSAM access = KEY_ALL_ACCESS);
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;
    // Closes the open key, if any.
    ~TRegistry() = default;

    HKEY RootKey() const { return root_; }
    REGSAM Access() const { return access_; }

    // Opens `key` (a path below the root, "\"-separated) with the reader's
    // access, first closing the key that was open. A missing key is never
    // created. Returns false when the key is missing or the access is
    // refused; no key is open then. Never throws.
    bool OpenKey(const std::string& key);
    // Closes the open key; harmless when none is open.
    void CloseKey() { key_.reset(); }
    bool HasOpenKey() const { return key_ != nullptr; }

    // The value `name` of the open key as text ("" names the key's unnamed
    // default value). Returns "" when no key is open, the value does not
    // exist, its type and size cannot be queried, or its size is zero.
    // REG_SZ and REG_EXPAND_SZ data is returned up to its first NUL, as
    // stored: environment references are not expanded.
    // Throws ERegistryException "Failed to get data for '<name>'" when the
    // data cannot be read after its size was found, and "Invalid data type
    // for '<name>'" for a value of any other type.
    std::string ReadString(const std::string& name) const;

private:
    struct KeyCloser {
        void operator()(HKEY key) const { RegCloseKey(key); }
    };
    using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

    HKEY root_;
    REGSAM access_;
    KeyHandle key_;
};

}  // namespace platform
