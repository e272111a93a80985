// TBackupFile: construction, settings and error reporting. The restore
// itself is in backup_restore.cpp.
#include "backup.h"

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

std::string BackupErrorMessage(int32_t code) {
    if (code < beCannotReadFile || code > beCannotCreateIdFile) return std::string();
    EnsureMessages();
    return platform::LoadStr(kBackupMessageBase + code);
}

TBackupFile::TBackupFile(platform::TComponent* owner) : TComponent(owner) { EnsureMessages(); }

void TBackupFile::SetBackupMode(TBackupMode v) {
    if (v == FMode) return;
    if (v == bmIncremental) FArchiveFlag = true;
    FMode = v;
}

void TBackupFile::DefineProperties(platform::PropertyList& props) { TComponent::DefineProperties(props); }

void TBackupFile::ReportError(int32_t code) {
    std::string message = BackupErrorMessage(code);
    if (OnError) {
        OnError(this, code, message);
        return;
    }
    platform::MessageDlg(message, platform::TMsgDlgType::mtError, platform::mbOK);
}

}  // namespace backup
