// The restore engine and the block-list decoder of TBackupFile.
#include "backup.h"

namespace backup {

bool TBackupFile::RestoreFromStream(platform::TStream* stream, const std::string& targetDir) { return false; }

bool TBackupFile::RestoreArchive(const std::string& archiveName, const std::string& targetDir) { return false; }

void TBackupFile::RestoreBlocks(platform::TStream& source, platform::TStream* target, bool restore) {}

}  // namespace backup
