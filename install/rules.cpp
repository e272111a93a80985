#include "rules.h"

#include "archive/format.h"
#include "replace.h"
#include "platform/fileutils.h"
#include "platform/sysutils.h"

namespace install {

std::string DefaultFolder(const std::string& productName) {
    return platform::Concat({kDefaultFolderParent, productName});
}

std::string IconBaseName(const std::string& mainExeName) {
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
    std::string lower = leaf;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return IsLeftoverName(lower);
}

std::optional<archive::CheckProblem> JudgeFolder(const std::string& folder) {
    const std::string f = !folder.empty() && folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder;
    if (f.size() <= static_cast<size_t>(kWindowsMaxFolder)) return std::nullopt;
    return archive::CheckProblem{archive::CheckFault::kNameTooLong,
                                 platform::Format("the folder is %llu characters long; Windows allows %d",
                                                  static_cast<unsigned long long>(f.size()), kWindowsMaxFolder),
                                 "", f};
}

std::optional<archive::CheckProblem> JudgePlacement(const std::string& folder, const std::string& storedName,
                                                    const std::function<std::string(const std::string&)>& showName) {
    std::string dir = folder, target = storedName;
    bool write = false;
    InstallerPlaceFile(dir, target, write);
    const std::string leaf = platform::ExtractFileName(storedName);
    const std::string shown = showName ? showName(leaf) : leaf;
    if (!write)
        return archive::CheckProblem{archive::CheckFault::kUnsafeName,
                                     "the file name \"" + shown + "\" " + archive::UnsafeRelativeNameReason(leaf), "",
                                     target};
    if (IsOwnName(leaf))
        return archive::CheckProblem{archive::CheckFault::kUnsafeName,
                                     "the file name \"" + shown + "\" " + kOwnNameReason, "", target};
    if (target.size() > static_cast<size_t>(kWindowsMaxPath))
        return archive::CheckProblem{
            archive::CheckFault::kNameTooLong,
            platform::Format("the path of \"%s\" in that folder is %llu characters long; Windows allows %d",
                             shown.c_str(), static_cast<unsigned long long>(target.size()), kWindowsMaxPath),
            "", target};
    return std::nullopt;
}

}  // namespace install
