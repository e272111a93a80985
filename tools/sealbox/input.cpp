#include "input.h"

#include <cstdio>
#include <exception>

#include "codepage.h"
#include "commands.h"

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

ArchiveCommand StartArchiveCommand(const char* name, int argc, char** argv, const std::vector<OptionSpec>& options,
                                   const std::string& help,
                                   const std::function<std::string(const ParsedArgs&)>& moreUsage) {
    ArchiveCommand c;
    c.args = ParseArgs(argc, argv, options);
    const ParsedArgs& a = c.args;
    if (a.error.empty() && a.Has("--help")) {
        std::fputs(help.c_str(), stdout);
        c.exitCode = kExitOk;
        return c;
    }
    std::string usage = a.error;
    if (usage.empty()) usage = InputUsage(a);
    if (usage.empty()) ReadCodePage(a, c.codePage, usage);
    if (usage.empty() && moreUsage) usage = moreUsage(a);
    if (!usage.empty()) {
        std::fprintf(stderr, "sealbox %s: %s\n%s", name, usage.c_str(), help.c_str());
        c.exitCode = kExitUsage;
    } else if (!OpenArchiveInput(name, a, c.in)) {
        c.exitCode = kExitUsage;
    }
    return c;
}

}  // namespace sealbox
