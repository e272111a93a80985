// The installer's own extraction, timed inside the process: the restore
// component reads the archive behind a self-extracting file's trailer and
// places every file as the installer does (flat into DIR), with the
// application's message processing after every block. Built for Windows
// (run under wine) and natively, so the two compare the same code on the
// same product. Prints the seconds of RestoreFromStream alone, and of the
// check the installer makes before it (install::CheckInstaller).
//
//   restore_bench SETUP.EXE DIR [one-thread]
//       prints "SECONDS DECODER", DECODER being libdeflate+zlib or zlib;
//       one-thread restores without decoding ahead on a second thread.
//       A second line tells how the blocks were shared between the threads.
//       A third, "check SECONDS DEEP_SECONDS RECORD": the installer's check
//       (which trusts a matching integrity record for the blocks), the
//       same check decoding every block (what an installer without the
//       record costs), and whether the record is there (yes/no). A fourth,
//       "read BYTES DEEP_BYTES ARCHIVE_BYTES": what each check read of the
//       installer file, beside the bytes from the archive's start to the
//       file's end.
#include <chrono>
#include <cstdio>
#include <string>

#include "archive/backup.h"
#include "archive/blocks.h"
#include "archive/check.h"
#include "install/check.h"
#include "archive/decode_ahead.h"
#include "install/rules.h"
#include "archive/format.h"
#include "archive/sfx.h"
#include "platform/application.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "tests/support/counting_stream.h"


int main(int argc, char** argv) {
    const bool oneThread = argc == 4 && std::string(argv[3]) == "one-thread";
    if (argc != 3 && !oneThread) {
        std::fprintf(stderr, "usage: restore_bench SETUP.EXE DIR [one-thread]\n");
        return 2;
    }
    try {
        platform::TFileStream stream(argv[1], platform::fmOpenRead | platform::fmShareDenyNone);
        const archive::SfxTrailer trailer = archive::ReadSfxTrailer(stream);
        if (!trailer.Inside()) throw platform::Exception("no installer trailer");
        stream.SetPosition(trailer.offset);

        std::string extractDir = argv[2];
        platform::ForceDirectories(extractDir);
        backup::TBackupFile component(nullptr);
        if (oneThread) {
            archive::DecodeAheadPolicy policy;
            policy.use = archive::DecodeAheadPolicy::kNever;
            component.SetDecodeAheadPolicy(policy);
        }
        component.OnRestoreFile = [&extractDir](platform::TObject*, std::string& name, int32_t, bool& doRestore) {
            install::InstallerPlaceFile(extractDir, name, doRestore);
        };
        // The installer's check, as it runs it: with the trailer it read
        // when it started, the window's messages let through between
        // entries and blocks.
        auto check = [&](bool decodeAll, bool& hasRecord, int64_t& read) {
            install::CheckOptions options;
            options.decodeAll = decodeAll;
            options.installDir = extractDir;
            options.between = [] { platform::Application().ProcessMessages(); };
            support::CountingStream counted(stream);
            const auto c0 = std::chrono::steady_clock::now();
            const archive::CheckReport report = install::CheckInstaller(counted, trailer, options);
            const std::chrono::duration<double> cd = std::chrono::steady_clock::now() - c0;
            if (!report.Ok()) throw platform::Exception("the check failed: " + report.problems.front().what);
            hasRecord = report.hasRecord;
            read = counted.total;
            return cd.count();
        };
        bool hasRecord = false;
        int64_t checkRead = 0, deepRead = 0;
        const double checkSeconds = check(false, hasRecord, checkRead);
        const double deepSeconds = check(true, hasRecord, deepRead);
        stream.SetPosition(trailer.offset);

        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = component.RestoreFromStream(&stream, extractDir);
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        std::printf("%.3f %s\n", d.count(), archive::FastDecoderBuiltIn() ? "libdeflate+zlib" : "zlib");
        const archive::DecodeAheadStats& st = component.DecodeAheadStats();
        std::printf("blocks found ahead %d, decoded by the worker %d, by the restore %d, waits %d\n",
                     static_cast<int>(st.jobs), static_cast<int>(st.byWorker), static_cast<int>(st.byCaller),
                     static_cast<int>(st.waits));
        std::printf("check %.3f %.3f %s\n", checkSeconds, deepSeconds, hasRecord ? "yes" : "no");
        std::printf("read %lld %lld %lld\n", static_cast<long long>(checkRead), static_cast<long long>(deepRead),
                    static_cast<long long>(stream.Size() - trailer.offset));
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
