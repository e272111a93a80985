#include "SFXMain.h"

#include "ProductIdentity.h"
#include "archive/installer_placement.h"
#include "archive/le.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"

namespace sfxmain {

TForm1* Form1 = nullptr;
std::string ExtractDir;

const char kNotAnArchiveMessage[] = "Not a valid self extracting archive. Please use Sealbox first.";

namespace {
constexpr platform::TColor kBannerColor = 0xF0D0D0;
constexpr platform::TColor kButtonPanelColor = 0xF0D0E0;
constexpr platform::TColor kAgreementColor = 0xF0E0F0;
}  // namespace

TForm1::TForm1(platform::TComponent* owner) : TForm(owner) {
    // Registered here as well: nothing else may pull the component's own
    // registration out of the static library.
    platform::RegisterComponentClass<backup::TBackupFile>("TBackupFile");
    ReadDesignResource("TFORM1");
    BindComponent(BackupFile1, "BackupFile1");
    BindComponent(Memo1, "Memo1");
    BindComponent(Panel1, "Panel1");
    BindComponent(Panel2, "Panel2");
    BindComponent(SpeedButton1, "SpeedButton1");
    BindComponent(SpeedButton2, "SpeedButton2");
}

void TForm1::DefineMethods(platform::MethodList& methods) {
    TForm::DefineMethods(methods);
    methods.Add("FormCreate", this, &TForm1::FormCreate);
    methods.Add("FormDestroy", this, &TForm1::FormDestroy);
    methods.Add("BackupFile1RestoreFile", this, &TForm1::BackupFile1RestoreFile);
    methods.Add("BackupFile1Progress", this, &TForm1::BackupFile1Progress);
    methods.Add("SpeedButton1Click", this, &TForm1::SpeedButton1Click);
    methods.Add("SpeedButton2Click", this, &TForm1::SpeedButton2Click);
}

void TForm1::FormCreate(TObject*) {
    Panel2->SetColor(kBannerColor);
    Panel1->SetColor(kButtonPanelColor);
    Memo1->SetColor(kAgreementColor);
    Panel2->SetCaption(identity::ProductName() + " v" + identity::ProductVersion());

    // Whatever goes wrong while the archive is located (the file cannot be
    // opened, the trailer cannot be read, memory runs out) ends the same
    // way. The offset itself is not examined here: a bad one shows when the
    // archive is read.
    try {
        ArchiveStream = std::make_unique<platform::TFileStream>(platform::ApplicationExeName(),
                                                                platform::fmOpenRead | platform::fmShareDenyNone);
        ArchiveStream->Seek(ArchiveStream->Size() - 4, platform::SeekOrigin::Beginning);
        uint8_t trailer[4];
        ArchiveStream->ReadBuffer(trailer, sizeof trailer);
        ArchiveOffset = archive::GetLE32(trailer);
        ArchiveStream->Seek(ArchiveOffset, platform::SeekOrigin::Beginning);
    } catch (...) {
        ArchiveStream.reset();
        platform::ShowMessage(kNotAnArchiveMessage);
        platform::Application().Halt(0);
    }
}

// Closing the stream never raises: a failed close is not reported.
void TForm1::FormDestroy(TObject*) { ArchiveStream.reset(); }

// Every offered file is written, straight into ExtractDir (which gains its
// trailing backslash here), whatever folders the archive stored for it.
void TForm1::BackupFile1RestoreFile(TObject*, std::string& Filename, int32_t, bool& DoRestore) {
    archive::InstallerPlaceFile(ExtractDir, Filename, DoRestore);
}

// The window never cancels a restore.
void TForm1::BackupFile1Progress(TObject*, const std::string&, backup::TPercentage, bool&) {}

void TForm1::SpeedButton1Click(TObject*) {}

void TForm1::SpeedButton2Click(TObject*) { Close(); }

}  // namespace sfxmain
