#include "SFXMain.h"

#include <windows.h>
#include <shellapi.h>

#include "ProductIdentity.h"
#include "ShellLink.h"
#include "archive/sfx.h"
#include "install/check.h"
#include "install/rules.h"
#include "platform/codepage.h"
#include "install/run.h"
#include "platform/dialogs.h"
#include "platform/fileutils.h"
#include "platform/win32/taskbar.h"
#include "platform/win32/wide.h"

namespace sfxmain {

TForm1* Form1 = nullptr;
std::string ExtractDir;

const char kNotAnArchiveMessage[] = "Not a valid self extracting archive. Please use Sealbox first.";

namespace {
constexpr platform::TColor kBannerColor = 0xF0D0D0;
constexpr platform::TColor kButtonPanelColor = 0xF0D0E0;
constexpr platform::TColor kAgreementColor = 0xF0E0F0;

// The shortcut: a normal window, on the desktop.
constexpr int32_t kShowNormal = 0;
constexpr int32_t kDesktopFolder = 16;

const char kStopQuestion[] =
    "Stop the installation?\n\nNothing will be changed: what was written so far is removed again.";

}  // namespace

// What the run asks of the window: its messages let through, the taskbar
// button's progress, the user's wish to stop, and the desktop shortcut.
class TForm1::RunHost : public install::Host {
public:
    explicit RunHost(TForm1& form) : form_(form), taskbar_(form.Handle()) {}
    void Between() override { platform::Application().ProcessMessages(); }
    void Progress(install::Stage stage, int percent) override { taskbar_.Show(percent); }
    bool StopRequested() override { return form_.stopRequested_; }
    std::string ShortcutFile(const std::string& product) override {
        return platform::Concat({JoinPath(GetShellFolderPath(kDesktopFolder), product), ".lnk"});
    }
    void MakeShortcut(const std::string& product, const std::string& target, const std::string& icon,
                      const std::string& workingDir) override {
        CreateShellLink(product, product, target, icon, workingDir, "", 0, kShowNormal, kDesktopFolder);
    }

private:
    TForm1& form_;
    platform::TTaskbarProgress taskbar_;
};

TForm1::TForm1(platform::TComponent* owner) : TForm(owner) {
    backup::RegisterComponents();
    // The design's texts are in the archive's code page, so the archive is
    // located first.
    LocateArchive();
    // A text that the design's fonts cannot show is drawn in a font of the
    // script it was written in.
    platform::SetFallbackCodePage(CodePage);
    ReadDesignResource("TFORM1", CodePage);
    BindComponent(BackupFile1, "BackupFile1");
    BindComponent(Memo1, "Memo1");
    BindComponent(Panel1, "Panel1");
    BindComponent(Panel2, "Panel2");
    BindComponent(SpeedButton1, "SpeedButton1");
    BindComponent(SpeedButton2, "SpeedButton2");
    OnCloseQuery = [this](TObject*, bool& CanClose) { AskToStop(CanClose); };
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
    Panel2->SetCaption(platform::Concat({Text(identity::ProductName()), " v", Text(identity::ProductVersion())}));

    if (!ArchiveStream) {
        platform::ShowMessage(kNotAnArchiveMessage);
        platform::Application().Halt(0);
        return;
    }
    ArchiveStream->Seek(ArchiveOffset, platform::SeekOrigin::Beginning);
}

// Whatever goes wrong while the archive is located (the file cannot be
// opened, the trailer cannot be read, memory runs out) ends the same way,
// in FormCreate. The offset itself is not examined here: a bad one shows
// when the archive is read.
void TForm1::LocateArchive() {
    try {
        ArchiveStream = std::make_unique<platform::TFileStream>(platform::ApplicationExeName(),
                                                                platform::fmOpenRead | platform::fmShareDenyNone);
        // The last four bytes, or those before the certificate table of a
        // signed installer.
        const archive::SfxTrailer trailer = archive::ReadSfxTrailer(*ArchiveStream);
        if (trailer.at < 0) throw platform::EStreamError(platform::kStreamReadError);
        ArchiveOffset = trailer.offset;
        TrailerAt = trailer.at;
        CodePage = install::InstallerCodePage(*ArchiveStream, trailer);
    } catch (...) {
        ArchiveStream.reset();
    }
    // An installer from a packer that did not record its code page was
    // written for the user's own.
    if (CodePage == 0) CodePage = static_cast<int>(GetACP());
}

std::string TForm1::Text(const std::string& stored) const { return platform::TextFromCodePage(stored, CodePage); }

// Closing the stream never raises: a failed close is not reported.
void TForm1::FormDestroy(TObject*) { ArchiveStream.reset(); }

// Every offered file is written, straight into ExtractDir (which gains its
// trailing backslash here), whatever folders the archive stored for it.
void TForm1::BackupFile1RestoreFile(TObject*, std::string& Filename, int32_t, bool& DoRestore) {
    install::InstallerPlaceFile(ExtractDir, Filename, DoRestore);
}

// The window never cancels a restore.
void TForm1::BackupFile1Progress(TObject*, const std::string&, backup::TPercentage, bool&) {}

void TForm1::SpeedButton1Click(TObject*) {
    // The run lets the window's messages through, so a click may arrive
    // while it is under way; the run owns the stream's position and
    // ExtractDir until it ends.
    if (running_) return;
    bool installed;
    {
        // A run in progress for as long as it lasts, also when it leaves
        // by an exception (the window then stays open for a new run).
        running_ = true;
        stopRequested_ = false;
        platform::TClearOnExit running(running_);
        installed = Extract();
    }
    // A run the user stopped by closing the window ends with the window.
    if (installed || stopRequested_) Close();
}

// A run can be undone until its last file is in place, so closing the
// window (or disagreeing) during one is a question, not a refusal; the run
// sees the answer between blocks and undoes what it did.
void TForm1::AskToStop(bool& CanClose) {
    if (!undoable_) return;
    CanClose = false;
    if (stopRequested_ || asking_) return;
    asking_ = true;
    platform::TClearOnExit asking(asking_);
    if (platform::MessageDlg(kStopQuestion, platform::TMsgDlgType::mtConfirmation, platform::mbYes | platform::mbNo) ==
        platform::mrYes)
        stopRequested_ = true;
}

// Says why the run stopped, in one box, and leaves the window to the user.
bool TForm1::Refuse(const install::Outcome& outcome) {
    platform::Screen().SetCursor(platform::crDefault);
    platform::MessageDlg(install::Describe(outcome, ExtractDir), platform::TMsgDlgType::mtError, platform::mbOK);
    return false;
}

bool TForm1::Extract() {
    platform::Screen().SetCursor(platform::crHourGlass);
    if (ArchiveStream) ArchiveStream->Seek(ArchiveOffset, platform::SeekOrigin::Beginning);

    // Cancel is no failure: the default is used. The entry is taken as it
    // stands, an empty one included (the folder creation refuses that).
    const std::string product = Text(identity::ProductName());
    ExtractDir = platform::InputBox("Extract Directory", "Extract Files To:", install::DefaultFolder(product));

    install::RunInput input;
    input.installer = ArchiveStream.get();
    input.trailer.at = TrailerAt;
    input.trailer.offset = ArchiveOffset;
    input.product = product;
    input.mainExe = Text(identity::MainExeName());
    input.codePage = CodePage;
    RunHost host(*this);
    install::Outcome outcome;
    {
        undoable_ = true;
        platform::TClearOnExit undoable(undoable_);
        outcome = install::Run(*BackupFile1, input, ExtractDir, host);
    }
    if (!outcome.Ok()) return Refuse(outcome);

    platform::ShowMessage(install::CompletionMessage(product));
    platform::Screen().SetCursor(platform::crDefault);

    // From ExtractDir as the restore left it. Nothing is quoted; what the
    // shell makes of a missing file is not reported.
    const std::string readme = platform::Concat({ExtractDir, "\\", install::kReadmeName});
    const std::string viewer = platform::Concat({ExtractDir, "\\", install::kViewerName});
    const std::string parameters =
        platform::Concat({Text(identity::TourProjectName()), " ", Text(identity::TourTargetExe()), " ", product});
    ShellExecuteW(Handle(), L"open", platform::Wide(readme).c_str(), nullptr, nullptr, SW_SHOW);
    ShellExecuteW(Handle(), L"open", platform::Wide(viewer).c_str(), platform::Wide(parameters).c_str(), nullptr,
                  SW_SHOW);
    return true;
}

// During a run, asks whether to stop it first, like the close box.
void TForm1::SpeedButton2Click(TObject*) { Close(); }

}  // namespace sfxmain
