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
    // The archive's start offset, from the executable's last four bytes.
    int32_t ArchiveOffset = 0;

    // Colours the window, writes the banner and locates the archive. When
    // the executable cannot be opened or its trailer read, shows "Not a
    // valid self extracting archive. Please use Sealbox first." and halts
    // with exit code 0 before the window is ever shown.
    void FormCreate(TObject* Sender);
    // Releases ArchiveStream; never reports an error.
    void FormDestroy(TObject* Sender);
    void BackupFile1RestoreFile(TObject* Sender, std::string& Filename, int32_t FA, bool& DoRestore);
    void BackupFile1Progress(TObject* Sender, const std::string& Filename, backup::TPercentage Percent,
                             bool& Continue);
    void SpeedButton1Click(TObject* Sender);
    // Closes the window, which ends the program.
    void SpeedButton2Click(TObject* Sender);
};

extern TForm1* Form1;
// The folder the user accepted for the extraction; empty until a run.
extern std::string ExtractDir;

// The start-up message of an executable without a readable trailer.
extern const char kNotAnArchiveMessage[];

}  // namespace sfxmain
