// The installer's application manifest, read back the way Windows reads it:
// the resource (type RT_MANIFEST, id 1) in the built stub and in an
// installer packed from it with identity fields filled to their width, and
// the activation context the system makes of it: the run level, the
// supported systems, and version 6 of the common controls.
#include <gtest/gtest.h>

#include "sealbox/helpers.h"

namespace {

using support::TempDir;

std::string BinDir() { return platform::ExtractFilePath(platform::ApplicationExeName()); }

// Releases a module loaded as a data file.
struct ModuleDeleter {
    void operator()(HMODULE m) const {
        if (m) FreeLibrary(m);
    }
};

// The bytes of resource (type 24, id 1) of image; empty when it has none.
std::string ManifestResource(const std::string& image) {
    std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter> module(
        LoadLibraryExA(image.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return "";
    HRSRC info = FindResourceA(module.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    HGLOBAL data = info ? LoadResource(module.get(), info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(module.get(), info)) : "";
}

// An activation context made from image's manifest resource.
class ActivationContext {
public:
    explicit ActivationContext(const std::string& image) {
        ACTCTXA ctx{};
        ctx.cbSize = sizeof ctx;
        ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        ctx.lpSource = image.c_str();
        ctx.lpResourceName = MAKEINTRESOURCEA(1);
        handle_ = CreateActCtxA(&ctx);
    }
    ~ActivationContext() {
        if (Valid()) ReleaseActCtx(handle_);
    }
    ActivationContext(const ActivationContext&) = delete;
    ActivationContext& operator=(const ActivationContext&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

    // The context's answer to a query of class infoClass.
    std::string Query(ULONG infoClass) const {
        SIZE_T needed = 0;
        QueryActCtxW(0, handle_, nullptr, infoClass, nullptr, 0, &needed);
        std::string info(needed, '\0');
        if (needed == 0 || !QueryActCtxW(0, handle_, nullptr, infoClass, &info[0], needed, &needed)) return "";
        return info;
    }

    // The file a DLL requested by bare name comes from while the context is
    // active.
    std::string LoadedPath(const char* dll) const {
        ULONG_PTR cookie = 0;
        if (!ActivateActCtx(handle_, &cookie)) return "";
        char path[MAX_PATH] = "";
        if (HMODULE m = LoadLibraryA(dll)) GetModuleFileNameA(m, path, MAX_PATH);
        DeactivateActCtx(0, cookie);
        CharLowerA(path);
        return path;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

std::string GuidBytes(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

// What the system must read from image's manifest.
void CheckManifest(const std::string& image) {
    ActivationContext ctx(image);
    ASSERT_TRUE(ctx.Valid()) << "the system refuses the manifest of " << image << " (error " << GetLastError()
                             << ")";

    // Started by the user's own rights: never the elevation that Windows
    // guesses for a program named setup.exe.
    const std::string runLevel = ctx.Query(RunlevelInformationInActivationContext);
    ASSERT_GE(runLevel.size(), sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION));
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level;
    std::memcpy(&level, runLevel.data(), sizeof level);
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level.UiAccess, 0u);

    // Every supported system, as the context lists them (the element
    // layout differs between system versions, so the identifiers are
    // looked for as bytes).
    const std::string compat = ctx.Query(CompatibilityInformationInActivationContext);
    const struct {
        const char* system;
        GUID id;
    } systems[] = {
        {"Vista", {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}}},
        {"7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
        {"8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
        {"8.1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
        {"10 and 11", {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
    };
    for (const auto& s : systems)
        EXPECT_NE(compat.find(GuidBytes(s.id)), std::string::npos) << "Windows " << s.system << " is not listed";

    // The dependency names the assembly the system really has.
    const std::string comctl = ctx.LoadedPath("comctl32.dll");
    EXPECT_NE(comctl.find("microsoft.windows.common-controls"), std::string::npos) << comctl;
    EXPECT_NE(comctl.find("_6.0."), std::string::npos) << comctl;
}

TEST(Manifest, StubAndPackedInstallerCarryIt) {
    TempDir dir;
    const std::string stub = BinDir() + "sfx.exe";
    const std::string manifest = ManifestResource(stub);
    ASSERT_FALSE(manifest.empty()) << stub << " has no manifest resource";
    {
        SCOPED_TRACE("sfx.exe");
        CheckManifest(stub);
    }

    sbtest::WriteFile(dir / "product/readme.txt", "Read me.\r\n");
    const sbtest::RunResult r =
        sbtest::Sealbox({"pack", "-o", dir / "setup.exe", "--stub", stub, "--product", std::string(50, 'P'),
                         "--version", std::string(10, '9'), "--main-exe", std::string(16, 'm') + ".exe",
                         "--tour-project", std::string(49, 't'), "--tour-exe", std::string(49, 'x'), dir / "product"},
                        dir.Native());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ManifestResource(dir / "setup.exe"), manifest) << "packing changed the manifest";
    SCOPED_TRACE("setup.exe");
    CheckManifest(dir / "setup.exe");
}

}  // namespace
