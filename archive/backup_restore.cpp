// The restore engine and the block-list decoder of TBackupFile.
#include <zlib.h>

#include <cstring>

#include "backup.h"
#include "blocks.h"
#include "decode_ahead.h"
#include "format.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"
#include "platform/resources.h"

namespace backup {

namespace {

constexpr const char* kStreamName = ":STREAM";

// The part of the target path that comes from the archive: the stored name
// (empty target directory), its file-name part or its fourth character on.
std::string TargetPath(const std::string& dir, const std::string& name, bool fullPath) {
    if (dir.empty()) return name;
    if (!fullPath) return dir + platform::ExtractFileName(name);
    return name.size() <= 3 ? dir : dir + name.substr(3);
}

bool RestoreDecision(TRestoreMode mode, int32_t age, int32_t stamp) {
    bool exists = age != -1;
    bool older = exists && age < stamp;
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
    // of two per record), and with a second processor decodes blocks ahead
    // (decode_ahead.h); when it goes, a caller's stream is put back right
    // after the last byte the restore took. Declared after ownedSource, so
    // it is released first.
    std::unique_ptr<platform::TStream> reader;
    archive::TDecodeAheadStream* ahead = nullptr;  // reader, when it decodes ahead
    platform::TStream* source = nullptr;

    void Read(platform::TStream* from) {
        reader = archive::OpenRestoreSource(*from);
        ahead = dynamic_cast<archive::TDecodeAheadStream*>(reader.get());
        source = reader.get();
    }
    void CloseSource() {
        ahead = nullptr;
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
    FErrorCode = code;
    FFailedFile = FCurrentFile;
    FFailureText = why;
    FFailureFault = fault;
}

bool TBackupFile::RestoreFromStream(platform::TStream* stream, const std::string& targetDir) {
    if (!stream) return false;
    FLastException.clear();
    FSourceStream = stream;
    try {
        return RestoreArchive(kStreamName, targetDir);
    } catch (const std::exception& e) {
        FLastException = e.what();
    } catch (...) {
        FLastException = "Unknown exception";
    }
    return false;
}

bool TBackupFile::RestoreArchive(const std::string& archiveName, const std::string& targetDir) {
    RestoreRun run;
    run.archiveName = archiveName;
    run.targetDir = targetDir;
    if (!run.targetDir.empty() && run.targetDir.back() != '\\') run.targetDir += '\\';
    run.streamMode = archiveName == kStreamName;
    FErrorCode = 0;
    FFailedFile.clear();
    FFailureText.clear();
    FFailureFault = platform::FileFault::kNone;
    FRestoredCount = 0;
    FContinue = true;

    if (!run.streamMode && !platform::FileExists(archiveName)) return false;
    platform::TClearOnExit busy(FBusy);  // however the restore ends
    try {
        if (run.streamMode) {
            if (!FSourceStream) throw platform::EStreamError(platform::kStreamReadError);
            run.Read(FSourceStream);
        } else {
            run.ownedSource = std::make_unique<platform::TFileStream>(
                archiveName, platform::fmOpenRead | platform::fmShareDenyNone);
            run.Read(run.ownedSource.get());
        }
        FBusy = true;
        int32_t titleLength = archive::ReadInt32(*run.source);
        // The title is discarded: passed over, never allocated.
        if (titleLength < 0 || titleLength > archive::Remaining(*run.source))
            throw platform::EStreamError(platform::kStreamReadError);
        run.source->Seek(titleLength, platform::SeekOrigin::Current);
        FTotalBytes = archive::ReadInt32(*run.source);
        FFileCount = archive::ReadInt32(*run.source);
        FBytesDone = 0;
    } catch (...) {
        FBusy = false;
        run.CloseSource();
        throw platform::Exception(BackupErrorMessage(beCannotReadArchive));
    }

    if (run.ahead) run.ahead->LookAheadFromEntries();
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
        int32_t nameLength = archive::ReadInt32(*run.source);
        if (nameLength > archive::kMaxNameLength) {
            // Only the marker's first twelve characters count; a file name
            // this long could be opened nowhere, and is never held in full.
            if (nameLength > archive::Remaining(*run.source)) throw platform::EStreamError(platform::kStreamReadError);
            std::string head = archive::ReadText(*run.source, archive::kNextDiskNameLength);
            run.source->Seek(nameLength - archive::kNextDiskNameLength, platform::SeekOrigin::Current);
            if (archive::IsNextDiskName(head))
                ChangeVolume(run, head);
            else
                PassOverUnsafeEntry(run);
        } else if (nameLength > 0) {
            std::string name = archive::ReadText(*run.source, nameLength);
            if (archive::IsNextDiskName(name))
                ChangeVolume(run, name);
            else
                RestoreFileEntry(run, name);
        }
        if (nameLength == 0 || !FContinue) return;
    }
}

void TBackupFile::RestoreFileEntry(RestoreRun& run, const std::string& name) {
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
        RestoreBlocks(*run.source, nullptr, false);
        return;
    }

    std::unique_ptr<platform::TFileStream> target;
    try {
        target = std::make_unique<platform::TFileStream>(FCurrentFile, platform::fmCreate);
        RestoreBlocks(*run.source, target.get(), true);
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

// An entry whose name is too long to hold: passed over unread, reported at
// the end. There is no name to offer to OnRestoreFile.
void TBackupFile::PassOverUnsafeEntry(RestoreRun& run) {
    run.stamp = archive::ReadInt32(*run.source);
    run.decision = false;
    FCurrentFile.clear();
    SetError(beUnsafeFileName);
    RestoreBlocks(*run.source, nullptr, false);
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
    const std::string digits = name.substr(archive::kNextDiskPrefixLength, 3);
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
    run.Read(run.ownedSource.get());
    if (run.ahead) run.ahead->LookAheadFromBlockList(!run.decision);
    if (!run.decision) {
        RestoreBlocks(*run.source, nullptr, false);
        return;
    }
    auto target = std::make_unique<platform::TFileStream>(FCurrentFile, platform::fmOpenWrite);
    target->Seek(0, platform::SeekOrigin::End);
    try {
        RestoreBlocks(*run.source, target.get(), true);
    } catch (...) {
        // The restore ends here; what was appended keeps the entry's date.
        platform::FileSetDate(*target, run.stamp);
        throw;
    }
    FinishTarget(target, run.stamp);
}

void TBackupFile::RestoreBlocks(platform::TStream& source, platform::TStream* target, bool restore) {
    uint8_t signature[archive::kSignatureSize];
    source.ReadBuffer(signature, archive::kSignatureSize);
    if (std::memcmp(signature, archive::kSignature, archive::kSignatureSize) != 0)
        throw platform::Exception(BackupErrorMessage(beInvalidArchiveType));

    // The decoder's whole working storage: no block data on the heap.
    uint8_t input[kBlockSize];
    uint8_t output[kBlockSize];
    const bool counted = dynamic_cast<platform::TFileStream*>(target) != nullptr;
    auto* ahead = dynamic_cast<archive::TDecodeAheadStream*>(&source);
    int32_t blockLength = -1;
    while (blockLength != 0 && FContinue) {
        blockLength = archive::ReadInt32(source);
        int32_t amount = 0;
        if (blockLength != 0) {
            const bool compressed = blockLength > 0;
            // 64 bits: the magnitude of -2^31 does not fit 32.
            const int64_t n = compressed ? int64_t{blockLength} : -int64_t{blockLength};
            if (n > kBlockSize)
                throw platform::Exception(platform::Format("Invalid block length %d", static_cast<int>(blockLength)));
            const int32_t size = static_cast<int32_t>(n);
            if (!restore) {
                source.Seek(size, platform::SeekOrigin::Current);
            } else if (compressed) {
                archive::InflateResult r;
                const uint8_t* decoded = output;
                if (ahead) {
                    // Possibly the worker's bytes: written before the
                    // source is touched again, which is as long as they last.
                    decoded = ahead->ReadCompressedBlock(size, input, output, r);
                } else {
                    source.ReadBuffer(input, size);
                    r = archive::InflateBlock(input, size, output);
                }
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
        if (counted) {
            FBytesDone = AddWrapping(FBytesDone, amount);
            if (OnProgress)
                OnProgress(this, FCurrentFile, archive::ProgressPercent(FBytesDone, FTotalBytes), FContinue);
        }
    }
}

}  // namespace backup
