// The restore engine and the block-list decoder of TBackupFile.
#include <zlib.h>


#include "backup.h"
#include "blocks.h"
#include "decode_ahead.h"
#include "format.h"
#include "records.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"
#include "platform/resources.h"

namespace backup {

namespace {

constexpr const char* kStreamName = ":STREAM";

// The restore follows the records as far as the format allows (records.h):
// of a name too long to restore it keeps only what tells a continuation
// marker, and it follows a marker wherever a name may stand.
constexpr archive::RecordOptions kRestoreRecords = {
    .longNameKept = archive::kNextDiskNameLength, .continuationOnlyAfterList = false, .keepTitle = false};

// The part of the target path that comes from the archive: the stored name
// (empty target directory), its file-name part or its fourth character on.
std::string TargetPath(const std::string& dir, const std::string& name, bool fullPath) {
    if (dir.empty()) return name;
    if (!fullPath) return dir + platform::ExtractFileName(name);
    return name.size() <= 3 ? dir : dir + name.substr(3);
}

bool RestoreDecision(TRestoreMode mode, int32_t age, int32_t stamp) {
    bool exists = age != -1;
    // Compared unsigned, as dates: from 2044 on the year sets the top bit.
    bool older = exists && static_cast<uint32_t>(age) < static_cast<uint32_t>(stamp);
    switch (mode) {
        case rmAll: return true;
        case rmNoOverwrite: return !exists;
        case rmNewer: return !exists || older;
        case rmExisting: return exists;
        case rmExistingNewer: return older;
    }
    return false;  // a mode from outside the enumeration writes nothing
}

// The disk number shown to the user: the volume digits without leading
// zeros ("002" -> "2", "000" -> "").
std::string DiskNumberText(const std::string& digits) {
    size_t i = digits.find_first_not_of('0');
    return i == std::string::npos ? std::string() : digits.substr(i);
}

// The DiskID of OnNeedDisk; raises when the text is no decimal number.
uint16_t DiskNumber(const std::string& text) {
    bool ok = !text.empty() && text.size() <= 5;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') ok = false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!ok || value > 0xFFFF) throw platform::Exception("'" + text + "' is not a valid integer value");
    return static_cast<uint16_t>(value);
}

// FBytesDone is a signed 32-bit counter; an archive that decodes to more
// than 2 GB wraps it around instead of overflowing.
int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

// Run state of one RestoreArchive call.
struct TBackupFile::RestoreRun {
    std::string archiveName;
    std::string targetDir;
    bool streamMode = false;
    std::unique_ptr<platform::TFileStream> ownedSource;  // file mode only
    // Reads the source in large chunks (one system call per chunk instead
    // of two per record), and in a large volume with a second processor
    // decodes blocks ahead (decode_ahead.h); when it goes, a caller's stream
    // is put back right after the last byte the restore took. Declared
    // after ownedSource, so it is released first.
    std::unique_ptr<archive::TBlockSource> reader;
    platform::TStream* source = nullptr;  // reader's records
    // Where the last volume's figures go when its reader is released.
    archive::DecodeAheadStats* stats = nullptr;

    void Read(platform::TStream* from, const archive::DecodeAheadPolicy& policy) {
        reader = archive::OpenRestoreSource(*from, policy);
        source = &reader->Records();
    }
    ~RestoreRun() { CloseSource(); }
    void CloseSource() {
        if (reader && stats) *stats = reader->Stats();
        reader.reset();
        ownedSource.reset();
        source = nullptr;
    }
    // The last file entry's decision and stamp, used by a continuation.
    // False before any file entry, so a continuation marker that continues
    // nothing of this restore passes its blocks over.
    bool decision = false;
    int32_t stamp = 0;
};

// A restore holds one error code: the first one set stays, with the file
// being written then and why.
void TBackupFile::SetError(int32_t code, const std::string& why, platform::FileFault fault) {
    if (FErrorCode != 0) return;
    FOutcome.errorCode = code;
    FOutcome.file = FCurrentFile;
    FOutcome.text = why;
    FOutcome.fault = fault;
}

bool TBackupFile::RestoreFromStream(platform::TStream* stream, const std::string& targetDir) {
    if (!stream) return false;
    FOutcome.exception.clear();
    FSourceStream = stream;
    try {
        return RestoreArchive(kStreamName, targetDir);
    } catch (const std::exception& e) {
        FOutcome.exception = e.what();
    } catch (...) {
        FOutcome.exception = "Unknown exception";
    }
    return false;
}

bool TBackupFile::RestoreArchive(const std::string& archiveName, const std::string& targetDir) {
    RestoreRun run;
    run.stats = &FDecodeAheadStats;
    *run.stats = {};
    run.archiveName = archiveName;
    run.targetDir = targetDir;
    if (!run.targetDir.empty() && run.targetDir.back() != '\\') run.targetDir += '\\';
    run.streamMode = archiveName == kStreamName;
    // A new restore's outcome; what ended the last one outside a file is
    // cleared by RestoreFromStream, which is where it is set.
    FOutcome.errorCode = 0;
    FOutcome.file.clear();
    FOutcome.text.clear();
    FOutcome.fault = platform::FileFault::kNone;
    FRestoredCount = 0;
    FContinue = true;

    if (!run.streamMode && !platform::FileExists(archiveName)) return false;
    platform::TClearOnExit busy(FBusy);  // however the restore ends
    try {
        if (run.streamMode) {
            if (!FSourceStream) throw platform::EStreamError(platform::kStreamReadError);
            run.Read(FSourceStream, FDecodeAhead);
        } else {
            run.ownedSource = std::make_unique<platform::TFileStream>(
                archiveName, platform::fmOpenRead | platform::fmShareDenyNone);
            run.Read(run.ownedSource.get(), FDecodeAhead);
        }
        FBusy = true;
        const archive::HeaderFields header = archive::RecordReader(*run.source, kRestoreRecords).ReadHeader();
        FTotalBytes = header.totalBytes;
        FFileCount = header.fileCount;
        FBytesDone = 0;
    } catch (...) {
        FBusy = false;
        run.CloseSource();
        throw platform::Exception(BackupErrorMessage(beCannotReadArchive));
    }

    run.reader->LookAheadFromEntries();
    RestoreEntries(run);

    run.CloseSource();
    bool result = FErrorCode == 0 && FContinue;
    if (OnProgress) OnProgress(this, std::string(), 100, FContinue);
    FBusy = false;
    if (FErrorCode != 0) ReportError(FErrorCode);
    return result;
}

void TBackupFile::RestoreEntries(RestoreRun& run) {
    for (;;) {
        // The source changes with the volume: a reader per record.
        const archive::NameRecord r = archive::RecordReader(*run.source, kRestoreRecords).ReadName();
        switch (r.kind) {
            case archive::NameKind::kEnd: return;
            case archive::NameKind::kContinuation: ChangeVolume(run, r.name); break;
            // A file name this long could be opened nowhere, and is never
            // held in full.
            case archive::NameKind::kLongName: PassOverUnsafeEntry(run, std::string()); break;
            default: RestoreFileEntry(run, r.name); break;
        }
        if (!FContinue) return;
    }
}

void TBackupFile::RestoreFileEntry(RestoreRun& run, const std::string& stored) {
    std::string name = stored;
    if (FNameCodePage != 0 && !platform::FromCodePage(stored, FNameCodePage, name)) {
        // The report names it with its odd bytes shown as "\xNN".
        PassOverUnsafeEntry(run, TargetPath(run.targetDir, name, FFullPath));
        return;
    }
    run.stamp = archive::ReadInt32(*run.source);
    FCurrentFile = TargetPath(run.targetDir, name, FFullPath);
    // rmAll writes whatever is there, so the file's age is not looked up.
    const int32_t age = FRestoreMode == rmAll ? -1 : platform::FileAge(FCurrentFile);
    bool decision = RestoreDecision(FRestoreMode, age, run.stamp);
    if (name == archive::kFileListName) {
        decision = false;
    } else {
        if (OnRestoreFile) OnRestoreFile(this, FCurrentFile, run.stamp, decision);
        // Judged after the handler, which may have placed the file safely
        // elsewhere (the installer's drops the stored folders), and whatever
        // the decision, so that a handler that refuses an unsafe name is
        // reported the same way.
        if (!archive::UnsafePlacementReason(run.targetDir, FCurrentFile).empty()) {
            SetError(beUnsafeFileName);
            decision = false;
        }
    }
    run.decision = decision;

    if (decision) {
        std::string dir = platform::ExtractFileDir(FCurrentFile);
        platform::ForceDirectories(dir);
        decision = platform::DirectoryExists(dir);
        run.decision = decision;
    }
    if (!decision) {
        RestoreBlockList(*run.reader, nullptr, false, false);
        return;
    }

    std::unique_ptr<platform::TFileStream> target;
    try {
        target = std::make_unique<platform::TFileStream>(FCurrentFile, platform::fmCreate);
        RestoreBlockList(*run.reader, target.get(), true, true);
        ++FRestoredCount;
    } catch (const platform::EStreamError& e) {
        SetError(beCannotReadFile, e.Message(), e.Fault());
        FContinue = false;
    } catch (const std::exception& e) {
        SetError(beCannotReadFile, e.what());
        FContinue = false;
    } catch (...) {
        SetError(beCannotReadFile);
        FContinue = false;
    }
    if (target) FinishTarget(target, run.stamp);
}

// An entry whose name cannot be used (too long to hold, or no text in the
// names' code page): passed over unread, reported at the end. There is no
// name to offer to OnRestoreFile; shown is what the report calls it.
void TBackupFile::PassOverUnsafeEntry(RestoreRun& run, const std::string& shown) {
    run.stamp = archive::ReadInt32(*run.source);
    run.decision = false;
    FCurrentFile = shown;
    SetError(beUnsafeFileName);
    RestoreBlockList(*run.reader, nullptr, false, false);
}

void TBackupFile::FinishTarget(std::unique_ptr<platform::TFileStream>& target, int32_t stamp) {
    if (OnFileRestored) OnFileRestored(this, FCurrentFile, target);
    // The handler may have replaced the stream; date whatever it left.
    if (target) platform::FileSetDate(*target, stamp);
    target.reset();
}

bool TBackupFile::AskForDisk(const std::string& diskText) {
    std::string text = platform::LoadStr(kInsertDiskMessageId);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, diskText);
    return platform::MessageDlg(text, platform::TMsgDlgType::mtInformation, platform::mbOK | platform::mbCancel) ==
           platform::mrOk;
}

void TBackupFile::ChangeVolume(RestoreRun& run, const std::string& name) {
    run.CloseSource();
    const std::string digits = archive::ContinuationDigits(name);
    const std::string diskText = DiskNumberText(digits);
    bool found;
    do {
        if (OnNeedDisk)
            OnNeedDisk(this, DiskNumber(diskText), FContinue);
        else
            FContinue = AskForDisk(diskText);
        run.archiveName = archive::VolumeName(run.archiveName, digits);
        // A stream has no file name to continue from: its next volume is
        // never found, on any system (":STREAM.002" is a legal POSIX name).
        found = !run.streamMode && platform::FileExists(run.archiveName);
    } while (!found && FContinue);
    if (!FContinue) return;

    run.ownedSource =
        std::make_unique<platform::TFileStream>(run.archiveName, platform::fmOpenRead | platform::fmShareDenyNone);
    run.Read(run.ownedSource.get(), FDecodeAhead);
    run.reader->LookAheadFromBlockList(!run.decision);
    if (!run.decision) {
        RestoreBlockList(*run.reader, nullptr, false, false);
        return;
    }
    auto target = std::make_unique<platform::TFileStream>(FCurrentFile, platform::fmOpenWrite);
    target->Seek(0, platform::SeekOrigin::End);
    try {
        RestoreBlockList(*run.reader, target.get(), true, true);
    } catch (...) {
        // The restore ends here; what was appended keeps the entry's date.
        platform::FileSetDate(*target, run.stamp);
        throw;
    }
    FinishTarget(target, run.stamp);
}

void TBackupFile::RestoreBlocks(platform::TStream& source, platform::TStream* target, bool restore,
                                bool countProgress) {
    archive::TDirectBlockSource direct(source);
    RestoreBlockList(direct, target, restore, countProgress);
}

void TBackupFile::RestoreBlockList(archive::TBlockSource& blocks, platform::TStream* target, bool restore,
                                   bool countProgress) {
    platform::TStream& source = blocks.Records();
    archive::RecordReader records(source, kRestoreRecords);
    if (!records.ReadSignature()) throw platform::Exception(BackupErrorMessage(beInvalidArchiveType));

    // The decoder's whole working storage: no block data on the heap.
    uint8_t input[kBlockSize];
    uint8_t output[kBlockSize];
    int32_t blockLength = -1;
    while (blockLength != 0 && FContinue) {
        int32_t size;
        blockLength = records.ReadBlockLength(size);
        int32_t amount = 0;
        if (blockLength != 0) {
            const bool compressed = blockLength > 0;
            if (size < 0)
                throw platform::Exception(platform::Format("Invalid block length %d", static_cast<int>(blockLength)));
            if (!restore) {
                source.Seek(size, platform::SeekOrigin::Current);
            } else if (compressed) {
                archive::InflateResult r;
                // Possibly the worker's bytes: written before the source is
                // touched again, which is as long as they last.
                const uint8_t* decoded = blocks.ReadCompressedBlock(size, input, output, r);
                if (r.Failed()) {
                    SetError(beCompressionError);
                    FContinue = false;
                }
                amount = r.decoded;
                // A write the disk cannot take in full raises here and so
                // fails the entry, instead of leaving a short file behind
                // a success.
                if (target) target->WriteBuffer(decoded, amount);
            } else {
                source.ReadBuffer(input, size);
                amount = size;
                if (target) target->WriteBuffer(input, amount);
            }
        }
        platform::Application().ProcessMessages();
        if (countProgress) {
            FBytesDone = AddWrapping(FBytesDone, amount);
            if (OnProgress)
                OnProgress(this, FCurrentFile, archive::ProgressPercent(FBytesDone, FTotalBytes), FContinue);
        }
    }
}

}  // namespace backup
