/*
 * Keeps the installer's placement rules in one place, so the packer's warnings and the stub's run
 * agree. JudgePlacement places a name through InstallerPlaceFile exactly as a run would. It then
 * checks, in order, for a file-name part that is not clean, a name the installer uses for its own
 * files, and a path too long for Windows. JudgeStoredPlacement first decodes the stored bytes with
 * InstalledName, and reports a name that cannot be decoded itself.
 */
#include "rules.h"

#include "archive/format.h"
#include "platform/codepage.h"
#include "replace.h"
#include "platform/fileutils.h"
#include "platform/sysutils.h"

namespace install {

std::string DefaultFolder(const std::string& productName) {
    return platform::Concat({kDefaultFolderParent, productName});
}

std::string IconBaseName(const std::string& mainExeName) {
    // The first dot decides: "game.v2.exe" gives "game", and ".exe" gives "" because the dot is at
    // 0.
    const size_t dot = mainExeName.find('.');
    return dot == std::string::npos ? std::string() : mainExeName.substr(0, dot);
}

std::string IconName(const std::string& mainExeName) { return IconBaseName(mainExeName) + ".ico"; }

std::string CompletionMessage(const std::string& productName) {
    return platform::Concat(
        {"Extraction was completed. You can click on the ", productName, " icon on the desktop to execute it"});
}

void InstallerPlaceFile(std::string& extractDir, std::string& filename, bool& doRestore) {
    if (!extractDir.empty() && extractDir.back() != '\\') extractDir += '\\';
    // ExtractFileName splits at "\", "/" and ":" alike.
    const std::string leaf = platform::ExtractFileName(filename);
    filename = extractDir + leaf;
    doRestore = archive::UnsafeRelativeNameReason(leaf).empty();
}

const char kOwnNameReason[] = "is a name the installer gives its own files while it works";

bool IsOwnName(const std::string& leaf) {
    // Only ASCII letters are folded, so "~SFXSWP.LOG" becomes "~sfxswp.log", the swap record's
    // name, while other bytes are compared as they are.
    std::string lower = leaf;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return IsLeftoverName(lower);
}

std::optional<archive::CheckProblem> JudgeFolder(const std::string& folder) {
    // Only one trailing backslash is dropped before counting, so "C:\Keltaro\Game\" is measured as
    // 15 units, not 16.
    const std::string f = !folder.empty() && folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
    const size_t length = platform::Utf16Length(f);
    // A folder of exactly 247 units passes; 248 fails.
    if (length <= static_cast<size_t>(kWindowsMaxFolder)) return std::nullopt;
    return archive::CheckProblem{archive::CheckFault::kNameTooLong,
                                 platform::Format("the folder is %llu characters long; Windows allows %d",
                                                  static_cast<unsigned long long>(length), kWindowsMaxFolder),
                                 "", f};
}

std::optional<std::string> InstalledName(const std::string& storedName, int codePage) {
    // Code page 0 takes the stored bytes as the name unchanged, so this branch never fails.
    if (codePage == 0) return storedName;
    std::string name;
    if (!platform::FromCodePage(storedName, codePage, name)) return std::nullopt;
    return name;
}

std::optional<archive::CheckProblem> JudgePlacement(const std::string& folder, const std::string& name) {
    std::string dir = folder, target = name;
    bool write = false;
    // write reports whether the file-name part is clean, and target is the full path either way,
    // so every problem below names where the file would land.
    InstallerPlaceFile(dir, target, write);
    const std::string leaf = platform::ExtractFileName(name);
    if (!write)
        return archive::CheckProblem{archive::CheckFault::kUnsafeName,
                                     "the file name \"" + leaf + "\" " + archive::UnsafeRelativeNameReason(leaf), "",
                                     target};
    // This comes after the cleanliness check, so a name that is both unclean and one of the
    // installer's own is reported with the unsafe-name reason.
    if (IsOwnName(leaf))
        return archive::CheckProblem{archive::CheckFault::kUnsafeName,
                                     "the file name \"" + leaf + "\" " + kOwnNameReason, "", target};
    // The whole joined path is counted in UTF-16 units, separators included; 259 passes and 260
    // fails.
    const size_t length = platform::Utf16Length(target);
    if (length > static_cast<size_t>(kWindowsMaxPath))
        return archive::CheckProblem{
            archive::CheckFault::kNameTooLong,
            platform::Format("the path of \"%s\" in that folder is %llu characters long; Windows allows %d",
                             leaf.c_str(), static_cast<unsigned long long>(length), kWindowsMaxPath),
            "", target};
    return std::nullopt;
}

std::optional<archive::CheckProblem> JudgeStoredPlacement(const std::string& folder, const std::string& storedName,
                                                          int codePage) {
    if (std::optional<std::string> name = InstalledName(storedName, codePage)) return JudgePlacement(folder, *name);
    // Shown, not placed: the escapes' backslashes are no separators (the
    // file-name part is cut from the bytes, as the name cannot be read).
    const std::string shown = platform::ShownText(platform::ExtractFileName(storedName), codePage);
    // The join is done by hand, adding "\" only when the folder lacks one, so that the backslashes
    // of the "\xNN" escapes stay part of the shown name.
    const std::string target = folder.empty() || folder.back() == '\\' ? folder + shown : folder + "\\" + shown;
    return archive::CheckProblem{
        archive::CheckFault::kUnsafeName,
        platform::Format("the file name \"%s\" is no text in code page %d, the archive's", shown.c_str(), codePage),
        "", target};
}

}  // namespace install
