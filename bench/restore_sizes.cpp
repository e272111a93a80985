// What the restore's second thread costs and saves by archive size: an
// archive of text that compresses nearly six to one is written to
// DIR/SIZE.arc, then restored from a file stream into DIR/out as the
// installer restores (RestoreFromStream), on one thread, on two (the
// decode-ahead reader whatever the size) and as the restore chooses by
// itself. Prints one line per size and way: the best time of one restore
// (wall clock, and processor time of all threads) over RUNS rounds, each
// round restoring the archive several times (more for small archives, so
// that the clock sees them), with the archive's size.
//
//   restore_sizes DIR RUNS SIZE_KB...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "archive/backup.h"
#include "archive/decode_ahead.h"
#include "archive/writer.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "tests/support/archive_builder.h"

namespace {

// Writes an archive of about sizeKb KB: files of up to 1 MB each.
void WriteArchive(const std::string& path, int64_t sizeKb) {
    platform::TFileStream out(path, platform::fmCreate);
    archive::ArchiveWriter w(out);
    const int64_t decoded = sizeKb * 1024 * 58 / 10;
    const int64_t perFile = std::min<int64_t>(decoded, 1024 * 1024);
    const int32_t files = static_cast<int32_t>((decoded + perFile - 1) / perFile);
    w.WriteHeader("", static_cast<int32_t>(std::min<int64_t>(decoded, INT32_MAX)), files);
    for (int32_t i = 0; i < files; ++i) {
        w.BeginEntry("c:\\p\\f" + std::to_string(i) + ".txt", archive::kDefaultStamp);
        const std::string data = fixture::Words(static_cast<size_t>(std::min(perFile, decoded - i * perFile)), i + 1u);
        w.WriteData(data.data(), data.size());
        w.EndEntry();
    }
    w.EndArchive();
}

struct Seconds {
    double wall = 1e30;
    double cpu = 1e30;  // of every thread of the process
};

Seconds RestoreSeconds(const std::string& archivePath, const std::string& outDir, archive::DecodeAheadPolicy::Use use,
                       int repeat) {
    archive::DecodeAheadPolicy policy;
    policy.use = use;
    platform::TFileStream in(archivePath, platform::fmOpenRead | platform::fmShareDenyNone);
    backup::TBackupFile component(nullptr);
    component.SetDecodeAheadPolicy(policy);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    for (int r = 0; r < repeat; ++r) {
        in.SetPosition(0);
        if (!component.RestoreFromStream(&in, outDir)) throw platform::Exception("the restore failed");
    }
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return {d.count() / repeat, static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC / repeat};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: restore_sizes DIR RUNS SIZE_KB...\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    platform::ForceDirectories(dir);
    const struct {
        const char* name;
        archive::DecodeAheadPolicy::Use use;
    } kWays[] = {{"one thread", archive::DecodeAheadPolicy::kNever},
                 {"two threads", archive::DecodeAheadPolicy::kAlways},
                 {"as chosen", archive::DecodeAheadPolicy::kAuto}};
    try {
        for (int a = 3; a < argc; ++a) {
            const int64_t kb = std::atoll(argv[a]);
            const std::string path = dir + "/" + argv[a] + "k.arc";
            WriteArchive(path, kb);
            const int64_t bytes = platform::TFileStream(path, platform::fmOpenRead).Size();
            // Enough restores per round for some 50 ms of work.
            const int repeat =
                static_cast<int>(std::clamp<int64_t>(50 * 1024 * 1024 / 40 / std::max<int64_t>(bytes, 1), 1, 2000));
            for (const auto& way : kWays) {
                Seconds best;
                for (int r = 0; r < runs; ++r) {
                    const Seconds s = RestoreSeconds(path, dir + "/out", way.use, repeat);
                    best.wall = std::min(best.wall, s.wall);
                    best.cpu = std::min(best.cpu, s.cpu);
                }
                std::printf("%10lld bytes  %-11s  %10.6f s per restore, %10.6f s of processor\n",
                            static_cast<long long>(bytes), way.name, best.wall, best.cpu);
                std::fflush(stdout);
            }
            std::remove(platform::NativePath(path).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "restore_sizes: %s\n", e.what());
        return 1;
    }
    return 0;
}
