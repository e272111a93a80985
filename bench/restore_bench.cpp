// The installer's own extraction, timed inside the process: the restore
// component reads the archive behind a self-extracting file's trailer and
// places every file as the installer does (flat into DIR), with the
// application's message processing after every block. Built for Windows
// (run under wine) and natively, so the two compare the same code on the
// same product. Prints the seconds of RestoreFromStream alone.
//
//   restore_bench SETUP.EXE DIR   (prints "SECONDS DECODER", DECODER being
//                                  libdeflate+zlib or zlib)
#include <chrono>
#include <cstdio>
#include <string>

#include "archive/backup.h"
#include "archive/blocks.h"
#include "archive/installer_placement.h"
#include "archive/format.h"
#include "archive/sfx.h"
#include "platform/fileutils.h"
#include "platform/streams.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: restore_bench SETUP.EXE DIR\n");
        return 2;
    }
    try {
        platform::TFileStream stream(argv[1], platform::fmOpenRead | platform::fmShareDenyNone);
        const int64_t trailer = archive::SfxTrailerPosition(stream);
        if (trailer < 0) throw platform::Exception("too short to hold a trailer");
        stream.SetPosition(trailer);
        stream.SetPosition(archive::ReadInt32(stream));

        std::string extractDir = argv[2];
        platform::ForceDirectories(extractDir);
        backup::TBackupFile component(nullptr);
        component.OnRestoreFile = [&extractDir](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
            archive::InstallerPlaceFile(extractDir, name, doRestore);
        };
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = component.RestoreFromStream(&stream, extractDir);
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        std::printf("%.3f %s\n", d.count(), archive::FastDecoderBuiltIn() ? "libdeflate+zlib" : "zlib");
        if (!ok) {
            std::fprintf(stderr, "restore_bench: the restore failed: %s (error code %d)\n",
                         component.LastException().c_str(), static_cast<int>(component.ErrorCode()));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "restore_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
