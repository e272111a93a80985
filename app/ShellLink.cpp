#include "app/ShellLink.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include "platform/fileutils.h"
#include "platform/sysutils.h"
#include "platform/win32/registry.h"
#include "platform/win32/wide.h"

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

// The link file's name as Save wants it: at most 511 UTF-16 characters. A
// name that does not fit becomes an empty name, which Save then refuses, so
// an over-long name is reported rather than cut short.
std::wstring WideLinkFileName(const std::string& name) {
    std::wstring wide = platform::Wide(name);
    if (wide.size() > 511) wide.clear();
    return wide;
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
    // In UTF-8 the byte 0x5C is never part of another character.
    return platform::Concat({Dir, Dir.back() == '\\' ? "" : "\\", Leaf});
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
    ComRef<IShellLinkW> shellLink;
    ComRef<IPersistFile> persistFile;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shellLink.Put())) ||
        !shellLink)
        throw platform::Exception("IShellLink initialization error!");
    if (FAILED(shellLink->QueryInterface(IID_IPersistFile, persistFile.Put())) || !persistFile)
        throw platform::Exception("IPersistFile initialization error!");

    // Texts go to the object as NUL-terminated strings of any length; the
    // object itself decides what it keeps of an over-long one.
    shellLink->SetDescription(platform::Wide(Description).c_str());
    const std::wstring target = platform::Wide(TargetPath.empty() ? platform::ApplicationExeName() : TargetPath);
    shellLink->SetPath(target.c_str());
    shellLink->SetIconLocation(IconPath.empty() ? target.c_str() : platform::Wide(IconPath).c_str(), IconIndex);
    shellLink->SetWorkingDirectory(platform::Wide(WorkingDir).c_str());
    shellLink->SetArguments(platform::Wide(Arguments).c_str());
    int showCommand = 0;
    if (ShowCommandFor(ShowMode, showCommand)) shellLink->SetShowCmd(showCommand);

    if (FAILED(persistFile->Save(WideLinkFileName(linkFile).c_str(), TRUE)))
        throw platform::Exception(
            platform::Format("IPersistFile.Save - Link creation error!\rFile Name \"%s\"", linkFile.c_str()));
}

}  // namespace sfxmain
