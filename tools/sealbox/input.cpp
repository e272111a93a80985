#include "input.h"

#include <cstdio>
#include <exception>

namespace sealbox {

archive::CheckReport ArchiveInput::Check(const install::CheckOptions& options) {
    if (kind == InputKind::kVolumes) return archive::CheckArchiveFile(file, options);
    std::unique_ptr<platform::TFileStream> own;
    platform::TStream* s = stream.get();
    if (!s) {
        own = std::make_unique<platform::TFileStream>(file, platform::fmOpenRead | platform::fmShareDenyNone);
        s = own.get();
    }
    s->SetPosition(0);
    return kind == InputKind::kInstaller ? install::CheckInstaller(*s, options)
                                         : archive::CheckArchiveStream(*s, options);
}

std::string InputUsage(const ParsedArgs& a) {
    if (a.positional.size() != 1) return "give exactly one FILE";
    if (a.Has("--stream") && a.Has("--sfx")) return "--stream and --sfx exclude each other";
    return std::string();
}

bool BeginsWithMZ(platform::TStream& s) {
    char mz[2] = {0, 0};
    return s.Read(mz, 2) == 2 && mz[0] == 'M' && mz[1] == 'Z';
}

bool OpenArchiveInput(const char* command, const ParsedArgs& a, ArchiveInput& in) {
    if (!SystemArgument(command, a.positional[0], in.file)) return false;
    try {
        in.stream =
            std::make_unique<platform::TFileStream>(in.file, platform::fmOpenRead | platform::fmShareDenyWrite);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sealbox %s: %s\n", command, e.what());
        return false;
    }
    if (a.Has("--sfx") || (!a.Has("--stream") && BeginsWithMZ(*in.stream)))
        in.kind = InputKind::kInstaller;
    else
        in.kind = a.Has("--stream") ? InputKind::kStream : InputKind::kVolumes;
    in.stream->SetPosition(0);
    return true;
}

}  // namespace sealbox
