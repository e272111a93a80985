// Unit SFXMain: the installer's one window, TForm1. It is built from its
// window design (SFXMain.dfm, carried as a resource), locates the archive
// appended to the program's own executable when it is created, shows the
// product's banner and the licence agreement, and runs the extraction when
// the user agrees.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/backup.h"
#include "install/outcome.h"
#include "platform/streams.h"
#include "platform/win32/forms.h"
#include "platform/win32/stdctrls.h"

namespace sfxmain {

using platform::TObject;

class TForm1 : public platform::TForm {
public:
    // Reads the window design (every component with its settings); the
    // design binds FormCreate, which runs once the application owns the
    // window (Application().CreateForm). Raises EReadError for a design
    // that does not fit this class.
    explicit TForm1(platform::TComponent* owner);
    const char* ClassName() const override { return "TForm1"; }
    void DefineMethods(platform::MethodList& methods) override;

    // Components made by the design, owned by the window.
    backup::TBackupFile* BackupFile1 = nullptr;
    platform::TMemo* Memo1 = nullptr;
    platform::TPanel* Panel1 = nullptr;
    platform::TPanel* Panel2 = nullptr;
    platform::TSpeedButton* SpeedButton1 = nullptr;
    platform::TSpeedButton* SpeedButton2 = nullptr;
    // Read-only, deny-none stream over the program's own executable, open
    // from FormCreate until the window is destroyed.
    std::unique_ptr<platform::TFileStream> ArchiveStream;
    // The archive's start offset, from the executable's last four bytes
    // (or those before a signature's certificate table).
    int32_t ArchiveOffset = 0;
    // Where those four bytes lie: found once at start-up and handed to the
    // run, which then does not look for them again.
    int64_t TrailerAt = -1;
    // The code page of the archive's names, the identity block's and the
    // window design's texts: the archive's code-page record, or the
    // system's ANSI code page for an installer without one. Every such text
    // is read into UTF-8 from it once, where it is read.
    int CodePage = 0;

    // Colours the window and writes the banner. When the executable could
    // not be opened or its trailer read (the constructor locates the
    // archive, whose code page the design's texts are read in), shows "Not
    // a valid self extracting archive. Please use Sealbox first." and halts
    // with exit code 0 before the window is ever shown.
    void FormCreate(TObject* Sender);
    // Releases ArchiveStream; never reports an error.
    void FormDestroy(TObject* Sender);
    // OnRestoreFile of BackupFile1: every offered file is written, straight
    // into ExtractDir (install::InstallerPlaceFile); ExtractDir gains its
    // trailing backslash here. Raises nothing.
    void BackupFile1RestoreFile(TObject* Sender, std::string& Filename, int32_t FA, bool& DoRestore);
    // OnProgress of BackupFile1: does nothing, so a restore is never stopped.
    void BackupFile1Progress(TObject* Sender, const std::string& Filename, backup::TPercentage Percent,
                             bool& Continue);
    // The extraction run: hourglass; ArchiveStream back to ArchiveOffset;
    // the "Extract Directory" input box (default "C:\Keltaro\" + product
    // name, also on Cancel) into ExtractDir; then install::Run: what an
    // earlier run that was cut off left in the folder put right, the whole
    // archive checked for that folder, the free space and the files in use
    // checked, the desktop shortcut to ExtractDir + "\" + MainExeName, the
    // folder with its parents, every file written aside and swapped in;
    // then the completion message; the default cursor; the readme and the
    // help-tour viewer opened through the shell; and the window closes,
    // which ends the program.
    // When the run does not succeed, one error box says what happened and
    // that nothing was changed (install::Describe), and the window stays
    // open for the user to agree again (or closes, when the user stopped
    // the run by closing it).
    // Errors: what CreateShellLink raises (see ShellLink.h) and
    // EInOutError "Unable to create directory" for an empty entry (after
    // the shortcut made for it is put back) leave the handler (the window's
    // message handling shows them); the window then stays open with the
    // hourglass and a new click runs again from the start. Clicks that
    // arrive while a run is in progress (the check and the restore dispatch
    // messages) are ignored; closing the window, disagreeing or ending the
    // session during a run asks whether to stop it, and stopping undoes it.
    void SpeedButton1Click(TObject* Sender);
    // Closes the window, which ends the program (during a run: asks
    // whether to stop it first).
    void SpeedButton2Click(TObject* Sender);

    // True from the start of an extraction run until it ends.
    bool Running() const { return running_; }
    // True once the user has asked to stop the run in progress.
    bool StopRequested() const { return stopRequested_; }

private:
    class RunHost;

    // Opens ArchiveStream and reads the trailer and the code page; leaves
    // ArchiveStream empty when that fails. Raises nothing.
    void LocateArchive();
    // A text of the identity block as UTF-8, read from CodePage.
    std::string Text(const std::string& stored) const;

    // Steps of the run up to the close; false when the run stopped with its
    // message and the window stays open.
    bool Extract();
    // Shows the outcome's message in an error box with the default cursor;
    // false.
    bool Refuse(const install::Outcome& outcome);
    // OnCloseQuery: while the run can be undone, asks whether to stop it
    // (once: a second request while the question is open is refused
    // without asking again).
    void AskToStop(bool& CanClose);

    bool running_ = false;
    // From the start of install::Run to its end: the part of a run that
    // stopping undoes. Before it (the folder's question) nothing is written
    // yet; after it (the completion message) nothing is left to undo.
    bool undoable_ = false;
    bool asking_ = false;
    bool stopRequested_ = false;
};

extern TForm1* Form1;
// The folder the user accepted for the extraction; empty until a run.
extern std::string ExtractDir;

// The start-up message of an executable without a readable trailer.
extern const char kNotAnArchiveMessage[];

}  // namespace sfxmain
