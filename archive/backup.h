// Unit backup: TBackupFile, the event-driven archive restore component, with
// its enumerations, event types and error codes.
//
// A restore reads an archive (format.h) from a caller's stream
// (RestoreFromStream) or from an archive file and its continuation volumes
// (RestoreArchive), decides per entry whether to write it (RestoreMode and
// OnRestoreFile), writes and dates it, fires OnProgress after every block
// and reports one error code at the end (OnError, or the error box).
//
// Where a second processor is at hand, a worker thread decodes the
// compressed blocks that lie ahead of the restore (decode_ahead.h) in a
// volume large enough for it to pay; the source is still read, every event
// fired and every file written on the caller's thread, in the same order
// and with the same values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "decode_ahead.h"
#include "format.h"
#include "platform/component.h"
#include "platform/streams.h"

namespace backup {

using platform::TObject;

enum TBackupMode : uint8_t { bmAll, bmIncremental };
enum TRestoreMode : uint8_t { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };
// clFastest comes first: the zero value of a new component is clFastest.
enum TCompressionLevel : uint8_t { clFastest, clNone, clDefault, clMax };

using TPercentage = int;

using TProgressEvent =
    platform::TEvent<void(TObject* Sender, const std::string& Filename, TPercentage Percent, bool& Continue)>;
using TNeedDiskEvent = platform::TEvent<void(TObject* Sender, uint16_t DiskID, bool& Continue)>;
using TRestoreFileEvent =
    platform::TEvent<void(TObject* Sender, std::string& Filename, int32_t FA, bool& DoRestore)>;
// Stream holds the open target file; a handler may replace it with another
// open file stream, which the component then dates and releases.
using TFileRestoredEvent = platform::TEvent<void(TObject* Sender, std::string& Filename,
                                                 std::unique_ptr<platform::TFileStream>& Stream)>;
using TBackupErrorEvent = platform::TEvent<void(TObject* Sender, int32_t Error, const std::string& ErrString)>;

// Error codes and the string-resource ids of their messages (id = base +
// code; backup_messages.def).
enum : int32_t {
    beCannotReadFile = 1,
    beOverwriteFailed = 2,
    beCannotReadArchive = 3,
    beCannotWriteArchive = 4,
    beInvalidArchiveType = 5,
    beCompressionError = 6,
    beCannotCreateIdFile = 7,
    // An entry whose name would have been written outside the target
    // directory, to a device or to another stream of a file was passed
    // over; the restore went on with the next entry.
    beUnsafeFileName = 8,
};
constexpr int kBackupMessageBase = 1000;
constexpr int kInsertDiskMessageId = 1100;  // "Please insert disk %s and click OK to continue."

// Makes TBackupFile creatable by name from a window design. Every program
// that reads a design holding the component calls it once before; a
// registration made by a static object would be dropped with the object
// file when nothing else of it is linked.
void RegisterComponents();

// The message text of an error code ("" for an unknown code), loaded from
// the string resources.
std::string BackupErrorMessage(int32_t code);

// How the last restore ended, whole: its error code and, for the first
// failure (the one the code stands for), the target path being written then
// ("" for a name too long to hold), the message of the exception that
// failed the file ("" for a decoding error or a name passed over), the
// system's reason when a file could not be created or written (a full
// disk, denied access), and the message of an exception that ended the
// restore outside any file ("" when none did).
struct TRestoreOutcome {
    int32_t errorCode = 0;
    std::string file;
    std::string text;
    platform::FileFault fault = platform::FileFault::kNone;
    std::string exception;
};

// The largest block, stored or compressed, and the largest decoded block,
// under the component's own name.
constexpr int32_t kBlockSize = archive::kMaxBlock;

class TBackupFile : public platform::TComponent {
public:
    static constexpr const char* kVersion = "5.10";

    explicit TBackupFile(platform::TComponent* owner);
    const char* ClassName() const override { return "TBackupFile"; }
    void DefineProperties(platform::PropertyList& props) override;

    // --- Published properties (declared order after Name and Tag)
    std::string Version() const { return kVersion; }
    void SetVersion(const std::string&) {}  // read-only in effect
    const std::string& BackupTitle() const { return FTitle; }
    void SetBackupTitle(const std::string& v) { FTitle = v; }
    TBackupMode BackupMode() const { return FMode; }
    // A change to bmIncremental also sets SetArchiveFlag.
    void SetBackupMode(TBackupMode v);
    TCompressionLevel CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(TCompressionLevel v) { FCompressionLevel = v; }
    TRestoreMode RestoreMode() const { return FRestoreMode; }
    void SetRestoreMode(TRestoreMode v) { FRestoreMode = v; }
    int32_t MaxSize() const { return FMaxSize; }
    void SetMaxSize(int32_t v) { FMaxSize = v; }
    bool SetArchiveFlag() const { return FArchiveFlag; }
    void SetSetArchiveFlag(bool v) { FArchiveFlag = v; }
    TProgressEvent OnProgress;
    TNeedDiskEvent OnNeedDisk;
    TRestoreFileEvent OnRestoreFile;
    TFileRestoredEvent OnFileRestored;
    TBackupErrorEvent OnError;
    bool RestoreFullPath() const { return FFullPath; }
    void SetRestoreFullPath(bool v) { FFullPath = v; }
    bool SaveFileID() const { return FSaveFileID; }
    void SetSaveFileID(bool v) { FSaveFileID = v; }

    // The Windows code page the archive's names are in (its code-page
    // record, or the system's for an archive without one). When set, every
    // stored name is read into UTF-8 before it is placed or offered to
    // OnRestoreFile, so a double-byte name whose trail byte is a backslash
    // stays one name; a name with a byte that is no character there is
    // passed over and reported as an unsafe name (beUnsafeFileName), never
    // written under a guessed name. 0 (the default) takes names as stored.
    // Not a published property.
    int NameCodePage() const { return FNameCodePage; }
    void SetNameCodePage(int v) { FNameCodePage = v; }

    // How a restore reads its source: on one thread, or with a second one
    // that decodes blocks ahead (decode_ahead.h). Not a published property;
    // tests pin it and benchmarks compare.
    const archive::DecodeAheadPolicy& DecodeAheadPolicy() const { return FDecodeAhead; }
    void SetDecodeAheadPolicy(const archive::DecodeAheadPolicy& v) { FDecodeAhead = v; }
    // What decoding ahead did in the last volume the last restore read.
    const archive::DecodeAheadStats& DecodeAheadStats() const { return FDecodeAheadStats; }

    // --- Restore
    // Restores the archive that starts at stream's current position into
    // targetDir. The stream stays the caller's. Returns true when the whole
    // archive was restored without error and without being stopped; false
    // for no stream, and for every exception (which is dropped unreported).
    bool RestoreFromStream(platform::TStream* stream, const std::string& targetDir);
    // Restores the archive file archiveName (and its continuation volumes),
    // or FSourceStream when archiveName is ":STREAM". Returns false at once
    // when the file does not exist. Raises Exception("Cannot read archive")
    // when the source cannot be opened or its header read, and lets other
    // failures outside an entry's writing leave as exceptions. An entry
    // whose name is longer than archive::kMaxNameLength, and, with a
    // targetDir, one that would be written there under a name that is not
    // clean (archive::UnsafePlacementReason), is passed over with error code
    // beUnsafeFileName and the restore goes on; the first code set stays.
    bool RestoreArchive(const std::string& archiveName, const std::string& targetDir);

    // Decodes (restore true, target given) or passes over (restore false)
    // one block list, source positioned at its Signature, read as it
    // stands. With countProgress, each block's decoded bytes are added to
    // BytesDone and OnProgress is fired after it (the restore counts the
    // blocks it writes to a file); without, neither. Raises
    // Exception("Invalid archive type") for a bad Signature and the stream's
    // read error for data cut short; sets FErrorCode 6 and clears FContinue
    // on a zlib failure. A BlockLength whose magnitude exceeds kBlockSize
    // (no block that large fits the decoder's buffer) raises
    // Exception("Invalid block length ...") before anything of it is read,
    // when passing over as well. With restore true and no target the blocks
    // are decoded and checked but written nowhere.
    void RestoreBlocks(platform::TStream& source, platform::TStream* target, bool restore, bool countProgress);

    // --- The last restore's fields, read-only
    int32_t FileCount() const { return FFileCount; }
    int32_t RestoredCount() const { return FRestoredCount; }
    int32_t TotalBytes() const { return FTotalBytes; }
    int32_t BytesDone() const { return FBytesDone; }
    const std::string& CurrentFile() const { return FCurrentFile; }
    bool Busy() const { return FBusy; }
    bool Continue() const { return FContinue; }
    // How the last restore ended, whole; the accessors below are views of
    // it.
    const TRestoreOutcome& Outcome() const { return FOutcome; }
    int32_t ErrorCode() const { return FErrorCode; }
    // The message of the exception that RestoreFromStream last turned into
    // false ("" when none did). Nobody is told of it; tools may show it.
    const std::string& LastException() const { return FOutcome.exception; }
    const std::string& FailedFile() const { return FOutcome.file; }
    const std::string& FailureText() const { return FOutcome.text; }
    platform::FileFault FailureFault() const { return FOutcome.fault; }

private:
    friend struct TBackupFileTestAccess;

    // Fires OnError with the code's message, or shows the error box.
    void ReportError(int32_t code);
    // Sets the restore's error code unless one is set, noting FCurrentFile
    // and why as the failure.
    void SetError(int32_t code, const std::string& why = std::string(),
                  platform::FileFault fault = platform::FileFault::kNone);

    // Parts of one restore (backup_restore.cpp); RestoreRun is its run state.
    struct RestoreRun;
    void RestoreEntries(RestoreRun& run);
    void RestoreFileEntry(RestoreRun& run, const std::string& stored);
    void PassOverUnsafeEntry(RestoreRun& run, const std::string& shown);
    void ChangeVolume(RestoreRun& run, const std::string& name);
    bool AskForDisk(const std::string& diskText);
    void FinishTarget(std::unique_ptr<platform::TFileStream>& target, int32_t stamp);
    // RestoreBlocks over the restore's source.
    void RestoreBlockList(archive::TBlockSource& source, platform::TStream* target, bool restore, bool countProgress);

    std::string FTitle;
    int32_t FMaxSize = 0;
    TBackupMode FMode = bmAll;
    TRestoreMode FRestoreMode = rmAll;
    TCompressionLevel FCompressionLevel = clFastest;
    bool FArchiveFlag = false;
    int32_t FFileCount = 0;
    int32_t FRestoredCount = 0;
    int32_t FTotalBytes = 0;
    int32_t FBytesDone = 0;
    std::string FCurrentFile;
    bool FBusy = false;
    bool FContinue = false;
    TRestoreOutcome FOutcome;
    // The restore's error code, held in the outcome.
    int32_t& FErrorCode = FOutcome.errorCode;
    platform::TStream* FSourceStream = nullptr;  // borrowed, never released here
    bool FFullPath = false;
    int FNameCodePage = 0;
    bool FSaveFileID = false;
    archive::DecodeAheadPolicy FDecodeAhead;
    archive::DecodeAheadStats FDecodeAheadStats;
};

}  // namespace backup
