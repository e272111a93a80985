/*
 * Warns on stderr about settings that let the pack finish but leave the installer lacking: no
 * version, main program or licence given, files the installer opens or starts after installing
 * that are not packed, and a name too long for its default folder. Each check adds a line to w,
 * and all lines are printed at the end; none goes into Problems, so the pack goes on.
 */
#include "pack_warnings.h"

#include <cstdio>

#include "install/rules.h"

namespace sealbox {

void WarnAboutSettings(const PackOptions& o, const std::vector<InputFile>& files) {
    // The UTF-8 values as given, not those in the code page, so messages show names as the
    // publisher typed them.
    const IdentityValues& t = o.identityText;
    // Compares lower-cased leaf names, so a --main-exe of "App.EXE" matches a packed "app.exe"
    // even with --keep-case.
    const auto packed = [&](const std::string& name) {
        const std::string want = LowerCase(name);
        for (const InputFile& f : files)
            if (LowerCase(f.leaf) == want) return true;
        return false;
    };
    std::vector<std::string> w;
    if (t.productVersion.empty())
        w.push_back("no --version given: the installer's banner will read \"" + t.productName + " v\"");
    if (t.mainExeName.empty()) {
        w.push_back("no --main-exe given: the desktop shortcut will open the installation folder, not a program");
    } else {
        if (!packed(t.mainExeName))
            w.push_back("--main-exe " + t.mainExeName +
                        " is not among the packed files: the desktop shortcut will point at nothing");
        // Checked only with a main program named, as the icon's name is derived from it.
        const std::string icon = install::IconName(t.mainExeName);
        if (!packed(icon)) w.push_back(icon + " is not among the packed files: the desktop shortcut will have no icon");
    }
    if (o.licence.empty())
        w.push_back("no --licence given: the installer's agreement window will show the stub's own sample text");
    if (!t.tourProjectName.empty() && !packed(t.tourProjectName))
        w.push_back("--tour-project " + t.tourProjectName + " is not among the packed files: " +
                    install::kViewerName + " is started with it after installing and will not find it");
    if (!packed(install::kReadmeName))
        w.push_back(std::string(install::kReadmeName) + " is not among the packed files: the installer opens it after installing and the "
                    "user will see an error instead");
    if (!packed(install::kViewerName))
        w.push_back(std::string(install::kViewerName) + " is not among the packed files: the installer starts it after installing and the "
                    "user will see an error instead");

    // The installer's own rule, on the names as the installer will read
    // them back from the code page (as packed, in UTF-8), in its default
    // folder: a user who keeps it would have the installer refuse these
    // files there.
    const std::string folder = install::DefaultFolder(t.productName);
    // Only the first name too long is reported, then the loop stops; other faults JudgePlacement
    // finds are not warned of here.
    for (const InputFile& f : files)
        if (std::optional<archive::CheckProblem> p = install::JudgePlacement(folder, f.leaf))
            if (p->fault == archive::CheckFault::kNameTooLong) {
                w.push_back(p->what + " under the installer's default folder " + folder +
                            ": the installer will refuse to install there");
                break;
            }
    for (const std::string& line : w) std::fprintf(stderr, "sealbox pack: warning: %s\n", line.c_str());
}

}  // namespace sealbox
