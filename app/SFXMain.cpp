#include "SFXMain.h"

#include <windows.h>
#include <shellapi.h>

#include "InstallMessages.h"
#include "ProductIdentity.h"
#include "ShellLink.h"
#include "archive/check.h"
#include "archive/installer_placement.h"
#include "archive/sfx.h"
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

// The shortcut: a normal window, on the desktop.
constexpr int32_t kShowNormal = 0;
constexpr int32_t kDesktopFolder = 16;

}  // namespace

std::string IconBaseName(const std::string& mainExeName) {
    const size_t dot = mainExeName.find('.');
    return dot == std::string::npos ? std::string() : mainExeName.substr(0, dot);
}

std::string CompletionMessage(const std::string& productName) {
    return platform::Concat(
        {"Extraction was completed. You can click on the ", productName, " icon on the desktop to execute it"});
}

TForm1::TForm1(platform::TComponent* owner) : TForm(owner) {
    backup::RegisterComponents();
    ReadDesignResource("TFORM1");
    BindComponent(BackupFile1, "BackupFile1");
    BindComponent(Memo1, "Memo1");
    BindComponent(Panel1, "Panel1");
    BindComponent(Panel2, "Panel2");
    BindComponent(SpeedButton1, "SpeedButton1");
    BindComponent(SpeedButton2, "SpeedButton2");
    OnCloseQuery = [this](TObject*, bool& CanClose) {
        if (running_) CanClose = false;
    };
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
    Panel2->SetCaption(platform::Concat({identity::ProductName(), " v", identity::ProductVersion()}));

    // Whatever goes wrong while the archive is located (the file cannot be
    // opened, the trailer cannot be read, memory runs out) ends the same
    // way. The offset itself is not examined here: a bad one shows when the
    // archive is read.
    try {
        ArchiveStream = std::make_unique<platform::TFileStream>(platform::ApplicationExeName(),
                                                                platform::fmOpenRead | platform::fmShareDenyNone);
        // The last four bytes, or those before the certificate table of a
        // signed installer.
        const archive::SfxTrailer trailer = archive::ReadSfxTrailer(*ArchiveStream);
        if (trailer.at < 0) throw platform::EStreamError(platform::kStreamReadError);
        ArchiveOffset = trailer.offset;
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

void TForm1::SpeedButton1Click(TObject*) {
    // The restore lets the window's messages through between blocks, so a
    // click may arrive while a run is under way; the run owns the stream's
    // position and ExtractDir until it ends.
    if (running_) return;
    bool installed;
    {
        // A run in progress for as long as it lasts, also when it leaves
        // by an exception (the window then stays open for a new run).
        running_ = true;
        platform::TClearOnExit running(running_);
        installed = Extract();
    }
    if (installed) Close();
}

archive::CheckReport TForm1::CheckArchive() {
    archive::CheckOptions options;
    // The sum covers every byte the packer wrote: with a matching one the
    // blocks are decoded once, by the restore, not twice.
    options.decodeAll = false;
    options.installDir = ExtractDir;
    options.between = [] { platform::Application().ProcessMessages(); };
    archive::CheckReport report = archive::CheckInstaller(*ArchiveStream, options);
    ArchiveStream->Seek(ArchiveOffset, platform::SeekOrigin::Beginning);
    return report;
}

// Says why the run stopped, in one box, and leaves the window to the user.
bool TForm1::Refuse(const std::string& message) {
    platform::Screen().SetCursor(platform::crDefault);
    platform::MessageDlg(message, platform::TMsgDlgType::mtError, platform::mbOK);
    return false;
}

bool TForm1::Extract() {
    platform::Screen().SetCursor(platform::crHourGlass);
    if (ArchiveStream) ArchiveStream->Seek(ArchiveOffset, platform::SeekOrigin::Beginning);

    // Cancel is no failure: the default is used. The entry is taken as it
    // stands, an empty one included (the folder creation refuses that).
    const std::string product = identity::ProductName();
    const std::string defaultDir = platform::Concat({"C:\\Keltaro\\", product});
    ExtractDir = platform::InputBox("Extract Directory", "Extract Files To:", defaultDir);

    // The whole archive is checked before the shortcut, the folder or any
    // file is made: a damaged download, or a file whose path would pass
    // the Windows limit in this folder, writes nothing, and a product
    // already installed there stays as it was.
    const archive::CheckReport report = CheckArchive();
    if (!report.Ok()) return Refuse(CheckFailureMessage(report.problems.front(), ExtractDir));

    // Built from the entry as it is, before the restore may add a trailing
    // backslash; the shortcut comes before its target exists.
    const std::string mainExe = identity::MainExeName();
    const std::string iconPath = platform::Concat({ExtractDir, "\\", IconBaseName(mainExe), ".ico"});
    const std::string target = platform::Concat({ExtractDir, "\\", mainExe});
    CreateShellLink(product, product, target, iconPath, ExtractDir, "", 0, kShowNormal, kDesktopFolder);
    // A shortcut this run made goes again when the run fails and leaves it
    // pointing at nothing.
    const std::string link = platform::Concat({JoinPath(GetShellFolderPath(kDesktopFolder), product), ".lnk"});
    auto dropLink = [&] {
        if (!platform::FileExists(target)) DeleteFileA(link.c_str());
    };

    platform::ForceDirectories(ExtractDir);
    if (!platform::DirectoryExists(ExtractDir)) {
        dropLink();
        return Refuse(FolderFailureMessage(ExtractDir));
    }

    // The component's error box would tell half the story ("Cannot read
    // file" for a write that failed); the run tells it whole, once.
    BackupFile1->OnError = [](TObject*, int32_t, const std::string&) {};
    const bool restored = BackupFile1->RestoreFromStream(ArchiveStream.get(), ExtractDir);
    BackupFile1->OnError.Clear();
    if (!restored || BackupFile1->RestoredCount() != report.files) {
        RestoreFailure failure;
        failure.errorCode = BackupFile1->ErrorCode();
        failure.file = BackupFile1->FailedFile();
        failure.text = BackupFile1->FailureText();
        failure.fault = BackupFile1->FailureFault();
        failure.exception = BackupFile1->LastException();
        dropLink();
        return Refuse(RestoreFailureMessage(failure, ExtractDir));
    }

    platform::ShowMessage(CompletionMessage(product));
    platform::Screen().SetCursor(platform::crDefault);

    // From ExtractDir as the restore left it. Nothing is quoted; what the
    // shell makes of a missing file is not reported.
    const std::string readme = platform::Concat({ExtractDir, "\\readme.txt"});
    const std::string viewer = platform::Concat({ExtractDir, "\\", "qtour.exe"});
    const std::string parameters =
        platform::Concat({identity::TourProjectName(), " ", identity::TourTargetExe(), " ", product});
    ShellExecuteA(Handle(), "open", readme.c_str(), nullptr, nullptr, SW_SHOW);
    ShellExecuteA(Handle(), "open", viewer.c_str(), parameters.c_str(), nullptr, SW_SHOW);
    return true;
}

// Refused while a run is in progress, like the close box.
void TForm1::SpeedButton2Click(TObject*) { Close(); }

}  // namespace sfxmain
