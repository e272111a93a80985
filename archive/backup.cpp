// TBackupFile: construction, settings and error reporting. The restore
// itself is in backup_restore.cpp.
#include "backup.h"

#include "platform/design.h"
#include "platform/dialogs.h"
#include "platform/resources.h"

namespace backup {

namespace {
#ifndef _WIN32
// The native build's copy of the string table the Windows stub carries as
// a STRINGTABLE resource.
const platform::StringResource kMessages[] = {
#define BACKUP_MESSAGE(id, text) {id, text},
#include "backup_messages.def"
#undef BACKUP_MESSAGE
};
#endif

void EnsureMessages() {
#ifndef _WIN32
    platform::RegisterStringTable(kMessages, sizeof kMessages / sizeof kMessages[0]);
#endif
}
}  // namespace

void RegisterComponents() { platform::RegisterComponentClass<TBackupFile>("TBackupFile"); }

std::string BackupErrorMessage(int32_t code) {
    if (code < beCannotReadFile || code > beUnsafeFileName) return std::string();
    EnsureMessages();
    return platform::LoadStr(kBackupMessageBase + code);
}

TBackupFile::TBackupFile(platform::TComponent* owner) : TComponent(owner) { EnsureMessages(); }

void TBackupFile::SetBackupMode(TBackupMode v) {
    if (v == FMode) return;
    if (v == bmIncremental) FArchiveFlag = true;
    FMode = v;
}

// None of the component's own properties declares a default, so a design
// stores every one of them (empty strings and unassigned events aside).
void TBackupFile::DefineProperties(platform::PropertyList& props) {
    using T = TBackupFile;
    using namespace platform;
    TComponent::DefineProperties(props);
    props.Add(StringProperty<T, &T::Version, &T::SetVersion>("Version"));
    props.Add(StringProperty<T, &T::BackupTitle, &T::SetBackupTitle>("BackupTitle"));
    props.Add(EnumProperty<T, &T::BackupMode, &T::SetBackupMode>("BackupMode", {"bmAll", "bmIncremental"}));
    props.Add(EnumProperty<T, &T::CompressionLevel, &T::SetCompressionLevel>(
        "CompressionLevel", {"clFastest", "clNone", "clDefault", "clMax"}));
    props.Add(EnumProperty<T, &T::RestoreMode, &T::SetRestoreMode>(
        "RestoreMode", {"rmAll", "rmNoOverwrite", "rmNewer", "rmExisting", "rmExistingNewer"}));
    props.Add(IntegerProperty<T, &T::MaxSize, &T::SetMaxSize>("MaxSize"));
    props.Add(BooleanProperty<T, &T::SetArchiveFlag, &T::SetSetArchiveFlag>("SetArchiveFlag"));
    props.Add(EventProperty<&T::OnProgress>("OnProgress"));
    props.Add(EventProperty<&T::OnNeedDisk>("OnNeedDisk"));
    props.Add(EventProperty<&T::OnRestoreFile>("OnRestoreFile"));
    props.Add(EventProperty<&T::OnFileRestored>("OnFileRestored"));
    props.Add(EventProperty<&T::OnError>("OnError"));
    props.Add(BooleanProperty<T, &T::RestoreFullPath, &T::SetRestoreFullPath>("RestoreFullPath"));
    props.Add(BooleanProperty<T, &T::SaveFileID, &T::SetSaveFileID>("SaveFileID"));
}

void TBackupFile::ReportError(int32_t code) {
    std::string message = BackupErrorMessage(code);
    if (OnError) {
        OnError(this, code, message);
        return;
    }
    platform::MessageDlg(message, platform::TMsgDlgType::mtError, platform::mbOK);
}

}  // namespace backup
