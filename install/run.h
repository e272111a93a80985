// The installer's run, from the folder the user chose to the last file in
// place, written once for the installer's window and for `sealbox extract
// --installer`, which predicts the installer by running it:
//   0. the folder is claimed for this run: another run into it is refused;
//   1. what an earlier run that was cut off left in the folder is put right;
//   2. the whole archive is checked, with every file's place in the folder;
//   3. the drive's free space against what the run will write;
//   4. every file the run would replace, that no other program holds it;
//   5. the desktop shortcut (before its target exists);
//   6. the folder, with its missing parents;
//   7. every file restored aside, then swapped in.
// Nothing is written before step 5; a failure from step 5 on undoes all of
// it: the replaced files back, the new ones gone, a folder the run made
// removed, a shortcut it made or replaced put back as it was.
#pragma once

#include <cstdint>
#include <string>

#include "archive/backup.h"
#include "archive/sfx.h"
#include "outcome.h"

namespace platform {
class TStream;
}

namespace install {

// The stage a run is in, for a progress display.
enum class Stage : uint8_t { kChecking, kWriting };

// What the caller of a run supplies.
class Host {
public:
    virtual ~Host() = default;
    // Called often during the long steps (the check, the restore's blocks):
    // a window lets its messages through here.
    virtual void Between() {}
    // How far the run is: percent of the stage, -1 when it cannot tell.
    virtual void Progress(Stage stage, int percent) {}
    // True once the user has asked to stop: the run then undoes what it did
    // and ends with kStopped.
    virtual bool StopRequested() { return false; }
    // The file the shortcut for product is written to; "" when there is
    // none.
    virtual std::string ShortcutFile(const std::string& product) { return std::string(); }
    // Writes the desktop shortcut. What it raises leaves the run.
    virtual void MakeShortcut(const std::string& product, const std::string& target, const std::string& icon,
                              const std::string& workingDir) {}
};

struct RunInput {
    platform::TStream* installer = nullptr;  // the installer file, read whole
    // Its trailer, as archive::ReadSfxTrailer read it when the installer
    // started: where its archive begins. The run does not look for it again.
    archive::SfxTrailer trailer;
    std::string product;                     // ProductName
    std::string mainExe;                     // MainExeName
    // The code page of the archive's names (its code-page record, or the
    // system's when it has none): they are installed under their UTF-8
    // form. 0 takes them as stored (product and mainExe are UTF-8 either
    // way).
    int codePage = 0;
};

// Runs an installation into extractDir (the folder as the user entered it;
// the placement gives it its trailing backslash once a file is placed) with
// component, whose OnRestoreFile places the files (the window's handler)
// and whose other handlers are left as they are, but for OnError, which is
// silenced: the outcome says it all. A success leaves every file of the
// archive flat in the folder with its date, the later of two entries of the
// same name winning, and the shortcut; a failure leaves the folder and the
// desktop as they were.
// Raises what Host::MakeShortcut raises and EInOutError("Unable to create
// directory") for an empty folder, as the installer's folder routine does
// (the user's entry was accepted as it is); the shortcut it made for that
// folder is put back as it was first.
Outcome Run(backup::TBackupFile& component, const RunInput& input, std::string& extractDir, Host& host);

}  // namespace install
