#include "app/ShellLink.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <array>
#include <climits>

#include "platform/fileutils.h"
#include "platform/sysutils.h"
#include "platform/win32/registry.h"

namespace sfxmain {

const char ShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

namespace {

// Owns one COM interface reference and releases it exactly once.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { Reset(); }

    // The slot an interface is returned through; releases what was held.
    void** Put() {
        Reset();
        return reinterpret_cast<void**>(&ref_);
    }
    T* operator->() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    void Reset() {
        if (ref_) {
            T* ref = ref_;
            ref_ = nullptr;
            ref->Release();
        }
    }

private:
    T* ref_ = nullptr;
};

// The shell-link object takes show commands, not our show modes; a mode
// outside the table leaves the object's own default in place.
bool ShowCommandFor(int32_t showMode, int& command) {
    switch (showMode) {
        case 0: command = SW_SHOWNORMAL; return true;
        case 1: command = SW_SHOWMINNOACTIVE; return true;
        case 2: command = SW_SHOWMAXIMIZED; return true;
        default: return false;
    }
}

// The link file's name as Save wants it: at most 511 UTF-16 characters and a
// NUL. A name that does not fit converts to an empty name, which Save then
// refuses, so an over-long name is reported rather than cut short.
std::array<wchar_t, 512> WideLinkFileName(const std::string& name) {
    std::array<wchar_t, 512> wide{};
    int count = 0;
    if (name.size() <= static_cast<size_t>(INT_MAX))
        count = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                                    static_cast<int>(wide.size() - 1));
    wide[count > 0 ? count : 0] = L'\0';
    return wide;
}

// True when the last character of `text` is a backslash. Characters are
// walked from the start with the system code page's lead-byte rule, the only
// way to tell a double-byte character's trail byte 0x5C from a backslash.
bool EndsWithBackslash(const std::string& text) {
    size_t pos = 0, last = 0;
    while (pos < text.size()) {
        last = pos;
        const bool doubleByte = IsDBCSLeadByte(static_cast<BYTE>(text[pos])) && pos + 1 < text.size();
        pos += doubleByte ? 2 : 1;
    }
    return !text.empty() && last == text.size() - 1 && text[last] == '\\';
}

}  // namespace

std::string ShellFolderValueName(int32_t FolderId) {
    switch (FolderId) {
        case 2: return "Programs";
        case 7: return "StartUp";
        case 8: return "Recent";
        case 11: return "Start Menu";
        case 16: return "Desktop";
        default: return "";
    }
}

std::string ReadShellFolderPath(const std::string& keyPath, int32_t FolderId) {
    const std::string name = ShellFolderValueName(FolderId);
    platform::TRegistry registry(HKEY_CURRENT_USER, KEY_ALL_ACCESS);
    // A key that cannot be opened reads as an empty folder path.
    registry.OpenKey(keyPath);
    return registry.ReadString(name);
}

std::string GetShellFolderPath(int32_t FolderId) { return ReadShellFolderPath(ShellFoldersKey, FolderId); }

std::string JoinPath(const std::string& Dir, const std::string& Leaf) {
    if (Dir.empty()) return Leaf;
    return platform::Concat({Dir, EndsWithBackslash(Dir) ? "" : "\\", Leaf});
}

void CreateShellLink(const std::string& LinkName, const std::string& Description, const std::string& TargetPath,
                     const std::string& IconPath, const std::string& WorkingDir, const std::string& Arguments,
                     int32_t IconIndex, int32_t ShowMode, int32_t FolderId) {
    const std::string linkFile = platform::Concat({JoinPath(GetShellFolderPath(FolderId), LinkName), ".lnk"});

    // Already initialised threads answer S_FALSE, and a thread in another
    // apartment still has usable COM; when COM is unusable the object's
    // creation below fails and says so.
    CoInitialize(nullptr);

    // Declared in this order so that IPersistFile is released first.
    ComRef<IShellLinkA> shellLink;
    ComRef<IPersistFile> persistFile;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, shellLink.Put())) ||
        !shellLink)
        throw platform::Exception("IShellLink initialization error!");
    if (FAILED(shellLink->QueryInterface(IID_IPersistFile, persistFile.Put())) || !persistFile)
        throw platform::Exception("IPersistFile initialization error!");

    // Texts go to the object as NUL-terminated strings of any length; the
    // object itself decides what it keeps of an over-long one.
    shellLink->SetDescription(Description.c_str());
    const std::string target = TargetPath.empty() ? platform::ApplicationExeName() : TargetPath;
    shellLink->SetPath(target.c_str());
    const std::string& icon = IconPath.empty() ? target : IconPath;
    shellLink->SetIconLocation(icon.c_str(), IconIndex);
    shellLink->SetWorkingDirectory(WorkingDir.c_str());
    shellLink->SetArguments(Arguments.c_str());
    int showCommand = 0;
    if (ShowCommandFor(ShowMode, showCommand)) shellLink->SetShowCmd(showCommand);

    const std::array<wchar_t, 512> wideName = WideLinkFileName(linkFile);
    if (FAILED(persistFile->Save(wideName.data(), TRUE)))
        throw platform::Exception(
            platform::Format("IPersistFile.Save - Link creation error!\rFile Name \"%s\"", linkFile.c_str()));
}

}  // namespace sfxmain
