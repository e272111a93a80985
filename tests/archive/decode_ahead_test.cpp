// Decoding blocks ahead on a second thread must change nothing that can be
// seen. Each archive here is restored on one thread, with windows so small
// that they are recycled every few blocks (down to one block decoded
// ahead), and with the usual window; events (with every message pump),
// files, results, error codes, exceptions and the caller's stream position
// must come out the same. And the reader never hands back a block decoded
// from bytes other than those asked for.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "archive/blocks.h"
#include "archive/decode_ahead.h"
#include "fixture.h"
#include "platform/application.h"
#include "platform/worker.h"

using archive::DecodeAheadPolicy;
using fixture::Builder;
using fixture::Bytes;
using fixture::Words;

namespace {

// The usual sizes unless others are given.
DecodeAheadPolicy Policy(DecodeAheadPolicy::Use use, int32_t chunkSize = 0, int32_t chunks = 0, int32_t slots = 0) {
    DecodeAheadPolicy p;
    p.use = use;
    if (chunkSize) p.chunkSize = chunkSize;
    if (chunks) p.chunks = chunks;
    if (slots) p.slots = slots;
    return p;
}

struct Way {
    const char* name;
    DecodeAheadPolicy policy;
};
// The first is the reference.
const Way kWays[] = {
    {"one thread", Policy(DecodeAheadPolicy::kNever)},
    {"two 16 KB chunks, one slot", Policy(DecodeAheadPolicy::kAlways, 16384, 2, 1)},
    {"three 16 KB chunks, four slots", Policy(DecodeAheadPolicy::kAlways, 16384, 3, 4)},
    {"usual window", Policy(DecodeAheadPolicy::kAlways)},
};

// Archive shapes, each with a place to break it: `at` is called once the
// named part is written, so a case can cut or corrupt the bytes there.
struct Shape {
    int32_t files = 14;
    std::function<void(Builder&, int file)> beforeFile;  // may add records before file i
    std::function<void(Builder&, int file, int block)> afterBlock;
};

// Names the restore takes: c:\d\f<i>.txt, in the target's top folder.
std::string FileName(int i) { return "c:\\d\\f" + std::to_string(i) + ".txt"; }

// FILE:LIST (compressed, passed over), then files of 0 to 4 blocks, mostly
// compressed, some stored, one of near-limit compressed blocks that cross
// every small chunk; a negative NameLength and an entry whose name is too
// long to restore lie between them.
Bytes MakeArchive(const Shape& shape) {
    Builder b;
    b.Header(0x7FFFFFF, shape.files);
    b.Entry("FILE:LIST").Zlib(Words(16384, 99)).Zlib(Words(5000, 98)).EndList();
    for (int i = 0; i < shape.files; ++i) {
        if (shape.beforeFile) shape.beforeFile(b, i);
        if (i == 3) b.Int(-7);
        if (i == 12) b.Entry(std::string(archive::kMaxNameLength + 1, 'n')).Zlib(Words(3000, 77)).EndList();
        b.Entry(FileName(i));
        const int blocks = i % 5;
        for (int k = 0; k < blocks; ++k) {
            if (i == 4)
                b.Zlib(fixture::Noise(16000, static_cast<uint32_t>(k + 1)), 1);
            else if (k == 1 && i % 3 == 0)
                b.Stored(Words(900, static_cast<uint32_t>(i * 10 + k)));
            else
                b.Zlib(Words(k + 1 < blocks ? 16384 : 7000 + 97 * i, static_cast<uint32_t>(i * 10 + k)));
            if (shape.afterBlock) shape.afterBlock(b, i, k);
        }
        b.EndList();
    }
    b.End();
    return b.bytes;
}

struct Outcome {
    bool result = false;
    int32_t error = 0;
    int32_t restored = 0;
    int32_t bytesDone = 0;
    int64_t position = 0;
    std::string exception;
    std::vector<std::string> events;
    std::map<std::string, std::string> files;  // path below the target -> bytes
    archive::DecodeAheadStats stats;             // how it was read, not compared

    bool operator==(const Outcome& o) const {
        return result == o.result && error == o.error && restored == o.restored && bytesDone == o.bytesDone &&
               position == o.position && exception == o.exception && events == o.events && files == o.files;
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "result " << o.result << ", error " << o.error << ", restored " << o.restored << ", bytes "
       << o.bytesDone << ", position " << o.position << ", exception \"" << o.exception << "\", "
       << o.events.size() << " events, " << o.files.size() << " files";
    return os;
}

std::map<std::string, std::string> FilesBelow(const std::string& dir) {
    std::map<std::string, std::string> files;
    const std::filesystem::path root = platform::NativePath(dir);
    if (!std::filesystem::exists(root)) return files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[std::filesystem::relative(e.path(), root).generic_string()] = bytes.str();
    }
    return files;
}

using Handlers = std::function<void(backup::TBackupFile&, fixture::Recorder&)>;

// Restores archive from a memory stream that starts with `lead` bytes the
// restore does not read, into a fresh folder below tmp.
Outcome RestoreStream(const support::TempDir& tmp, const std::string& sub, const DecodeAheadPolicy& policy,
                      const Bytes& archive, const Handlers& handlers) {
    const std::string dir = tmp.Path(sub);
    backup::TBackupFile b(nullptr);
    b.SetDecodeAheadPolicy(policy);
    fixture::Recorder rec(b, dir);
    if (handlers) handlers(b, rec);
    platform::Application().OnProcessMessages = [&rec] { rec.Add("messages"); };
    constexpr size_t kLead = 3;
    Bytes bytes(kLead + archive.size(), 0xEE);
    std::copy(archive.begin(), archive.end(), bytes.begin() + kLead);
    platform::TMemoryStream s(bytes);
    s.Seek(kLead, platform::SeekOrigin::Beginning);

    Outcome o;
    o.result = b.RestoreFromStream(&s, dir + "\\out");
    platform::Application().OnProcessMessages = nullptr;
    o.position = s.Position();
    o.exception = b.LastException();
    o.error = b.ErrorCode();
    o.restored = b.RestoredCount();
    o.bytesDone = b.BytesDone();
    o.events = rec.events;
    o.files = FilesBelow(dir);
    o.stats = b.DecodeAheadStats();
    return o;
}

// Every way against the first; returns the reference outcome.
Outcome SameEveryWay(const Bytes& archive, const Handlers& handlers = nullptr) {
    support::TempDir tmp;
    const Outcome reference = RestoreStream(tmp, "ref", kWays[0].policy, archive, handlers);
    int run = 0;
    for (const Way& way : kWays) {
        // Racy paths differ from run to run; a few runs each see more of them.
        for (int repeat = 0; repeat < 3; ++repeat) {
            SCOPED_TRACE(std::string(way.name) + ", run " + std::to_string(repeat));
            const Outcome o = RestoreStream(tmp, "w" + std::to_string(run++), way.policy, archive, handlers);
            EXPECT_EQ(o, reference);
            if (o.events != reference.events) {
                for (size_t i = 0; i < std::max(o.events.size(), reference.events.size()); ++i) {
                    std::string a = i < o.events.size() ? o.events[i] : "<none>";
                    std::string r = i < reference.events.size() ? reference.events[i] : "<none>";
                    if (a != r) {
                        ADD_FAILURE() << "first different event " << i << ": " << a << " instead of " << r;
                        break;
                    }
                }
            }
        }
    }
    return reference;
}

int CountPrefix(const std::vector<std::string>& events, const std::string& prefix) {
    int n = 0;
    for (const auto& e : events) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
}

TEST(DecodeAhead, AWholeArchiveComesOutTheSame) {
    const Outcome o = SameEveryWay(MakeArchive({}));
    // The entry with the over-long name is passed over and reported.
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.error, backup::beUnsafeFileName);
    EXPECT_EQ(o.restored, 14);
    EXPECT_EQ(o.files.size(), 14u);
    EXPECT_EQ(o.files.at("out/f8.txt").size(), 2u * 16384 + 7000 + 97 * 8);

    // The look-ahead did its work: it found blocks, and the worker decoded
    // some of them for the restore.
    support::TempDir tmp;
    const archive::DecodeAheadStats st = RestoreStream(tmp, "stats", kWays[3].policy, MakeArchive({}), nullptr).stats;
    EXPECT_GT(st.jobs, 20);
    EXPECT_GT(st.byWorker + st.byCaller, 20);
}

TEST(DecodeAhead, HandlersThatStopVetoOrThrow) {
    // Progress events: f0 has one (its end marker), f1 two, f2 three, and
    // the 9th follows f3's third block.
    size_t stopAt = 0;
    Shape shape;
    shape.afterBlock = [&stopAt](Builder& b, int i, int k) {
        if (i == 3 && k == 2) stopAt = b.bytes.size();
    };
    const Bytes archive = MakeArchive(shape);
    struct Case {
        const char* name;
        Handlers handlers;
    };
    const Case cases[] = {
        {"Continue cleared at the 9th progress event, in the middle of a file",
         [](backup::TBackupFile&, fixture::Recorder& rec) {
             auto n = std::make_shared<int>(0);
             rec.onProgress = [n](bool& cont) {
                 if (++*n == 9) cont = false;
             };
         }},
        {"every third file refused",
         [](backup::TBackupFile&, fixture::Recorder& rec) {
             auto n = std::make_shared<int>(0);
             rec.onRestoreFile = [n](std::string&, bool& doRestore) {
                 if (++*n % 3 == 0) doRestore = false;
             };
         }},
        {"OnProgress throws at its 12th event",
         [](backup::TBackupFile&, fixture::Recorder& rec) {
             auto n = std::make_shared<int>(0);
             rec.onProgress = [n](bool&) {
                 if (++*n == 12) throw platform::Exception("handler failed");
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SameEveryWay(archive, c.handlers);
    }

    // The stop leaves the stream right after the block it came after, and
    // nothing of the rest is written, though the look-ahead went past it.
    support::TempDir tmp;
    const Outcome o = RestoreStream(tmp, "stop", kWays[3].policy, archive, cases[0].handlers);
    EXPECT_FALSE(o.result);
    EXPECT_EQ(CountPrefix(o.events, "progress|"), 9 + 1);
    EXPECT_EQ(CountPrefix(o.events, "file-restored|"), CountPrefix(o.events, "restore-file|"));
    const archive::DecodeAheadStats& st = o.stats;
    EXPECT_GT(st.jobs, st.byWorker + st.byCaller);
    EXPECT_EQ(o.position, static_cast<int64_t>(stopAt) + 3);  // after the lead bytes
    EXPECT_EQ(o.files.at("out/f3.txt").size(), 16384u + 900 + 7000 + 97 * 3);
    EXPECT_EQ(o.files.count("out/f4.txt"), 0u);

    // Damage beyond the stop, though decoded ahead, is never met: no error,
    // no exception, the same stop.
    Shape corrupt = shape;
    corrupt.afterBlock = [&shape](Builder& b, int i, int k) {
        shape.afterBlock(b, i, k);
        if (i == 7 && k == 1) b.bytes.back() ^= 0x55;
    };
    const Bytes corrupted = MakeArchive(corrupt);
    const Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(stopAt + 20000));
    for (const Bytes* damaged : {&corrupted, &cut}) {
        SCOPED_TRACE(damaged == &cut ? "cut" : "corrupt");
        const Outcome d = SameEveryWay(*damaged, cases[0].handlers);
        EXPECT_EQ(d.error, 0);
        EXPECT_EQ(d.exception, "");
        EXPECT_EQ(d.position, static_cast<int64_t>(stopAt) + 3);
        EXPECT_EQ(d.files, o.files);
    }
}

TEST(DecodeAhead, DamageAheadOfTheRestore) {
    struct Case {
        const char* name;
        Shape shape;
        int32_t error;
    };
    auto breakAt = [](int file, int block, std::function<void(Builder&)> f) {
        Shape s;
        s.afterBlock = [=](Builder& b, int i, int k) {
            if (i == file && k == block) f(b);
        };
        return s;
    };
    auto before = [](int file, std::function<void(Builder&)> f) {
        Shape s;
        s.beforeFile = [=](Builder& b, int i) {
            if (i == file) f(b);
        };
        return s;
    };
    const Case cases[] = {
        // The Adler-32 of f7's block 1 (its last byte) flipped.
        {"a corrupt block", breakAt(7, 1, [](Builder& b) { b.bytes.back() ^= 0x55; }), backup::beCompressionError},
        // A zlib stream cut short inside its block: decoded as far as it
        // goes, then the entry fails.
        {"a zlib stream cut short",
         breakAt(8, 0, [](Builder& b) { b.Int(200).Raw(fixture::Deflate(Words(9000, 5)).substr(0, 200)); }),
         backup::beCompressionError},
        {"a bad Signature", before(9, [](Builder& b) { b.Text(FileName(99)).Int(fixture::kStamp).Raw("EC3"); }),
         backup::beCannotReadFile},
        {"a block length out of range", breakAt(9, 0, [](Builder& b) { b.Int(16385); }), backup::beCannotReadFile},
        {"a block length of -2^31", breakAt(9, 0, [](Builder& b) { b.Int(INT32_MIN); }), backup::beCannotReadFile},
        {"a continuation marker in a stream", before(6, [](Builder& b) { b.NextDisk(); }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = SameEveryWay(MakeArchive(c.shape), [](backup::TBackupFile& b, fixture::Recorder&) {
            // A stream has no next volume: give up at the first question.
            b.OnNeedDisk = [](platform::TObject*, uint16_t, bool& cont) { cont = false; };
        });
        if (c.error) {
            EXPECT_EQ(o.error, c.error);
        }
        EXPECT_FALSE(o.result);
    }

    // Cut anywhere: inside a length, a name, a block; all the same.
    const Bytes whole = MakeArchive({});
    for (size_t cut : {whole.size() - 2, whole.size() / 2, whole.size() / 3 + 1, size_t{40}}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Outcome o = SameEveryWay(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_FALSE(o.result);
    }
}

// Entries passed over are skipped past the blocks found in them; the
// look-ahead keeps up with the restore however small its window, and
// follows the records to the end.
TEST(DecodeAhead, TheLookAheadGoesOnPastEntriesPassedOver) {
    const Bytes archive = MakeArchive({});
    support::TempDir tmp;
    for (const Way& way : kWays) {
        if (way.policy.use == DecodeAheadPolicy::kNever) continue;
        SCOPED_TRACE(way.name);
        EXPECT_TRUE(RestoreStream(tmp, "all", way.policy, archive, nullptr).stats.reachedEnd);
        const archive::DecodeAheadStats st =
            RestoreStream(tmp, "last", way.policy, archive, [](backup::TBackupFile&, fixture::Recorder& rec) {
                rec.onRestoreFile = [](std::string& name, bool& doRestore) {
                    doRestore = name.find("f13") != std::string::npos;
                };
            }).stats;
        EXPECT_TRUE(st.reachedEnd);
        EXPECT_GT(st.jobs, 0);
    }
}

// An OnProgress handler that sets Continue back after a zlib failure lets
// the restore go on; the blocks after the failure come out as they are.
TEST(DecodeAhead, GoingOnAfterAZlibFailure) {
    Shape s;
    s.afterBlock = [](Builder& b, int i, int k) {
        if ((i == 2 && k == 0) || (i == 11 && k == 2)) b.bytes.back() ^= 1;
    };
    const Outcome o = SameEveryWay(MakeArchive(s), [](backup::TBackupFile&, fixture::Recorder& rec) {
        rec.onProgress = [](bool& cont) { cont = true; };
    });
    EXPECT_EQ(o.error, backup::beCompressionError);
    EXPECT_EQ(o.restored, 14);
}

// As the restore chooses: a second thread only with a second processor and
// for a volume of kDecodeAheadFrom bytes or more from where the restore
// starts (bytes after the archive count: the reader cannot know where it
// ends), and the same outcome either way.
TEST(DecodeAhead, ASecondThreadOnlyForALargeVolume) {
    if (platform::ProcessorCount() < 2) GTEST_SKIP() << "one processor: never a second thread";
    const Bytes archive = MakeArchive({});
    ASSERT_LT(archive.size(), static_cast<size_t>(archive::kDecodeAheadFrom));
    support::TempDir tmp;
    const Outcome reference = RestoreStream(tmp, "ref", kWays[0].policy, archive, nullptr);
    const struct {
        int64_t size;
        bool worker;
    } cases[] = {{static_cast<int64_t>(archive.size()), false},
                 {archive::kDecodeAheadFrom - 1, false},
                 {archive::kDecodeAheadFrom, true}};
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes padded = archive;
        padded.resize(static_cast<size_t>(c.size), 0);
        const Outcome o =
            RestoreStream(tmp, "auto" + std::to_string(run++), Policy(DecodeAheadPolicy::kAuto), padded, nullptr);
        EXPECT_EQ(o.stats.worker, c.worker);
        EXPECT_EQ(o.stats.jobs > 0, c.worker);
        EXPECT_EQ(o, reference);
    }
}

// Volumes demo.arc, demo.002, demo.003: f1 split over the first two, f2
// after it, f3 split over the last two; compressed blocks on every side.
std::vector<Bytes> MakeVolumes() {
    std::vector<Bytes> v;
    Builder a;
    a.Header(0x7FFFFFF, 3).File(FileName(0), Words(40000, 1)).Entry(FileName(1)).Zlib(Words(16384, 2)).EndList();
    v.push_back(a.NextDisk("NEXT:DISK002").bytes);
    Builder b;
    b.Signature().Zlib(Words(16384, 3)).Zlib(Words(5000, 4)).EndList().File(FileName(2), Words(30000, 5));
    b.Entry(FileName(3)).Zlib(Words(12000, 6)).EndList();
    v.push_back(b.NextDisk("NEXT:DISK003").bytes);
    Builder c;
    c.Signature().Zlib(Words(16384, 7)).Stored("tail").EndList().File(FileName(4), Words(20000, 8)).End();
    v.push_back(c.bytes);
    return v;
}

Outcome RestoreVolumes(const support::TempDir& tmp, const std::string& sub, const DecodeAheadPolicy& policy,
                       const Handlers& handlers) {
    const std::string dir = tmp.Path(sub);
    std::filesystem::create_directories(platform::NativePath(dir));
    const std::vector<Bytes> volumes = MakeVolumes();
    fixture::WriteFile(dir + "\\demo.arc", volumes[0]);
    fixture::WriteFile(dir + "\\demo.002", volumes[1]);
    fixture::WriteFile(dir + "\\demo.003", volumes[2]);
    backup::TBackupFile b(nullptr);
    b.SetDecodeAheadPolicy(policy);
    fixture::Recorder rec(b, dir);
    b.OnNeedDisk = [&rec](platform::TObject*, uint16_t disk, bool&) { rec.Add("need-disk|" + std::to_string(disk)); };
    if (handlers) handlers(b, rec);
    platform::Application().OnProcessMessages = [&rec] { rec.Add("messages"); };
    Outcome o;
    try {
        o.result = b.RestoreArchive(dir + "\\demo.arc", dir + "\\out");
    } catch (const std::exception& e) {
        o.exception = e.what();
    }
    platform::Application().OnProcessMessages = nullptr;
    o.error = b.ErrorCode();
    o.restored = b.RestoredCount();
    o.bytesDone = b.BytesDone();
    o.events = rec.events;
    o.files = FilesBelow(dir + "\\out");
    return o;
}

TEST(DecodeAhead, VolumesComeOutTheSame) {
    const Handlers variants[] = {
        nullptr,
        // The split file refused: its continuation is passed over.
        [](backup::TBackupFile&, fixture::Recorder& rec) {
            rec.onRestoreFile = [](std::string& name, bool& doRestore) {
                if (name.find("f3") != std::string::npos) doRestore = false;
            };
        },
        // Stopped in the second volume.
        [](backup::TBackupFile&, fixture::Recorder& rec) {
            auto n = std::make_shared<int>(0);
            rec.onProgress = [n](bool& cont) {
                if (++*n == 8) cont = false;
            };
        },
    };
    for (size_t variant = 0; variant < std::size(variants); ++variant) {
        SCOPED_TRACE("variant " + std::to_string(variant));
        const Handlers& h = variants[variant];
        support::TempDir tmp;
        const Outcome reference = RestoreVolumes(tmp, "ref", kWays[0].policy, h);
        int run = 0;
        for (const Way& way : kWays) {
            SCOPED_TRACE(way.name);
            EXPECT_EQ(RestoreVolumes(tmp, "w" + std::to_string(run++), way.policy, h), reference);
        }
        if (variant == 0) {
            EXPECT_TRUE(reference.result);
            EXPECT_EQ(reference.files.at("f1.txt").size(), 2u * 16384 + 5000);
            EXPECT_EQ(reference.files.at("f3.txt").size(), 12000u + 16384 + 4);
        }
    }
}

void Pause() {
#ifdef _WIN32
    Sleep(50);
#else
    usleep(50 * 1000);
#endif
}

// The reader over a block list it looks ahead into; the caller then asks
// for blocks at other places and lengths than the look-ahead found: each
// answer is what decoding exactly the bytes asked for gives.
TEST(DecodeAhead, AResultIsHandedBackOnlyForTheBytesItCameFrom) {
    const std::string z1 = fixture::Deflate(Words(16384, 11));
    const std::string z2 = fixture::Deflate(Words(9000, 12));
    const std::string z3 = fixture::Deflate(Words(4000, 13));
    const Bytes list = Builder().Signature().Zlib(Words(16384, 11)).Zlib(Words(9000, 12)).Zlib(Words(4000, 13))
                           .EndList().End().bytes;
    auto expect = [&](const char* what, const uint8_t* got, const archive::InflateResult& r, const std::string& z,
                      int32_t from, int32_t size) {
        SCOPED_TRACE(what);
        uint8_t want[archive::kMaxBlock];
        archive::InflateResult w =
            archive::InflateBlock(reinterpret_cast<const uint8_t*>(z.data()) + from, size, want);
        EXPECT_EQ(r.status, w.status);
        EXPECT_EQ(r.decoded, w.decoded);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), static_cast<size_t>(r.decoded)),
                  std::string(reinterpret_cast<const char*>(want), static_cast<size_t>(w.decoded)));
    };
    platform::TMemoryStream mem(list);
    {
        archive::TDecodeAheadSource s(mem, Policy(DecodeAheadPolicy::kAlways, 16384, 2, 2));
        ASSERT_TRUE(s.Running());
        s.LookAheadFromBlockList(false);
        Pause();  // the worker has decoded what it found
        uint8_t input[archive::kMaxBlock], output[archive::kMaxBlock];
        archive::InflateResult r;
        s.Records().Seek(8, platform::SeekOrigin::Beginning);
        // z1 shorter than found.
        const int32_t n1 = static_cast<int32_t>(z1.size()) - 5;
        expect("a shorter length at a block's start", s.ReadCompressedBlock(n1, input, output, r), r, z1, 0, n1);
        // z2 from its second byte: no block starts there.
        s.Records().Seek(5 + 4 + 1, platform::SeekOrigin::Current);
        const int32_t n2 = static_cast<int32_t>(z2.size()) - 1;
        expect("a start inside a block", s.ReadCompressedBlock(n2, input, output, r), r, z2, 1, n2);
        // z3 exactly as found.
        s.Records().Seek(4, platform::SeekOrigin::Current);
        Pause();
        const int32_t n3 = static_cast<int32_t>(z3.size());
        expect("the block as found", s.ReadCompressedBlock(n3, input, output, r), r, z3, 0, n3);
        EXPECT_EQ(s.Records().Position(), static_cast<int64_t>(list.size()) - 8);
        // Cut short: the read error, as a plain read gives it.
        EXPECT_THROW(s.ReadCompressedBlock(100, input, output, r), platform::EStreamError);
        EXPECT_EQ(s.Stats().byWorker, 1);
    }
    // The wrapped stream stands where the reader stopped: at the end, after
    // the cut read took what there was.
    EXPECT_EQ(mem.Position(), static_cast<int64_t>(list.size()));
}

}  // namespace
