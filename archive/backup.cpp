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
    props.Add(StringProperty<T>("Version", &T::Version, &T::SetVersion));
    props.Add(StringProperty<T>("BackupTitle", &T::BackupTitle, &T::SetBackupTitle));
    props.Add(EnumProperty<T>("BackupMode", {"bmAll", "bmIncremental"}, &T::BackupMode, &T::SetBackupMode));
    props.Add(EnumProperty<T>("CompressionLevel", {"clFastest", "clNone", "clDefault", "clMax"}, &T::CompressionLevel,
                              &T::SetCompressionLevel));
    props.Add(EnumProperty<T>("RestoreMode", {"rmAll", "rmNoOverwrite", "rmNewer", "rmExisting", "rmExistingNewer"},
                              &T::RestoreMode, &T::SetRestoreMode));
    props.Add(IntegerProperty<T>("MaxSize", &T::MaxSize, &T::SetMaxSize));
    props.Add(BooleanProperty<T>("SetArchiveFlag", &T::SetArchiveFlag, &T::SetSetArchiveFlag));
    props.Add(EventProperty("OnProgress", &T::OnProgress));
    props.Add(EventProperty("OnNeedDisk", &T::OnNeedDisk));
    props.Add(EventProperty("OnRestoreFile", &T::OnRestoreFile));
    props.Add(EventProperty("OnFileRestored", &T::OnFileRestored));
    props.Add(EventProperty("OnError", &T::OnError));
    props.Add(BooleanProperty<T>("RestoreFullPath", &T::RestoreFullPath, &T::SetRestoreFullPath));
    props.Add(BooleanProperty<T>("SaveFileID", &T::SaveFileID, &T::SetSaveFileID));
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
