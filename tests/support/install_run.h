// An installer built in memory and run through the installer's own run into
// a folder, with the window's placement and no window: what the run ended
// with and what the folder holds afterwards.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/sfx.h"
#include "install/check.h"
#include "install/rules.h"
#include "install/run.h"
#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "tests/support/archive_builder.h"

namespace support {

// An installer (a 1 KB stub) of files, its archive recording codePage (0:
// none).
inline fixture::Bytes InstallerOf(const std::vector<fixture::MemoryFile>& files, uint32_t codePage) {
    fixture::BuildOptions options;
    options.writer.codePage = codePage;
    return fixture::Installer(fixture::BuildArchive(files, options), 0, 1024);
}

struct RunResult {
    install::Outcome outcome;
    std::vector<std::string> names;  // what the folder holds afterwards, sorted
};

inline RunResult RunInstaller(const fixture::Bytes& exe, const std::string& folder) {
    platform::TMemoryStream s;
    s.WriteBuffer(exe.data(), static_cast<int32_t>(exe.size()));
    install::RunInput input;
    input.installer = &s;
    input.trailer = archive::ReadSfxTrailer(s);
    input.product = "Product";
    input.codePage = install::InstallerCodePage(s, input.trailer);
    backup::TBackupFile component(nullptr);
    std::string extractDir = folder;
    component.OnRestoreFile = [&extractDir](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
        install::InstallerPlaceFile(extractDir, name, doRestore);
    };
    install::Host host;
    RunResult r;
    r.outcome = install::Run(component, input, extractDir, host);
    if (platform::DirectoryExists(folder)) r.names = platform::ListFolder(folder);
    std::sort(r.names.begin(), r.names.end());
    return r;
}

}  // namespace support
