// Replacing an installation so that a failure never leaves it half old,
// half new. Every file of a run is written aside, under a name of our own
// in the installation folder (the same drive, so putting it in place is a
// rename); only when all are written are they swapped in: each file being
// replaced moves aside, the new one takes its name, and the replaced ones
// are deleted once all are in place. A record of the swap, written and
// made durable before the swap begins, lets a later run undo a swap that
// was cut off (the program ended, the power failed during the swap). The
// new files' own bytes are left to the system's cache, as installers
// commonly leave them: syncing each would cost more than the whole swap,
// so a power cut in the seconds after a swap has completed can still
// find some of them unwritten.
//
// The names, 11 characters each so that they fit wherever the installer's
// folder rule lets a file go (a folder of 247 characters leaves room for
// "\" and 11 more):
//   ~sfxNNN.new   a file of the run, written aside (NNN: 000 to zzz, then
//                 longer numbers for a product of more files than that)
//   ~sfxNNN.old   a replaced file, kept until the new ones are in place
//   ~sfxswp.log   the record of a swap under way:
//                   "sealbox swap 1" CR LF
//                   per file: ASIDE TAB OLD TAB TARGET CR LF  (names in the
//                             folder; OLD empty when nothing was replaced)
//                   "end" CR LF
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "platform/sysutils.h"

namespace install {

// The file operations a replacement makes, one virtual call each, so that
// a test can make any one of them fail. The default is the system's
// (platform/fileops.h).
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Renames without replacing: fails when to exists.
    virtual platform::FileFault Rename(const std::string& from, const std::string& to);
    // Deletes a file; kNone also when it was not there.
    virtual platform::FileFault Remove(const std::string& name);
    // True when a file or a folder of that name exists.
    virtual bool Exists(const std::string& name);
    // True when name is a folder.
    virtual bool IsFolder(const std::string& name);
    // Writes text as the file name, whole and durable (replacing it).
    virtual platform::FileFault Write(const std::string& name, const std::string& text);
    // The file's text; nullopt when it cannot be read or is larger than
    // any record of ours.
    virtual std::optional<std::string> Read(const std::string& name);
    // The names in the folder.
    virtual std::vector<std::string> List(const std::string& folder);
};

// The system's file operations.
FileSystem& SystemFileSystem();

// A name of ours: a file written aside, a replaced file kept, or the
// record of a swap.
bool IsLeftoverName(const std::string& name);

// A swap or an undo that failed: the file concerned (a full path), the
// system's reason, and whether everything the run did was undone.
struct SwapFailure {
    std::string file;
    platform::FileFault fault = platform::FileFault::kOther;
    bool undone = true;
};

// One run's files into one folder. Destroying a replacement that was not
// committed removes what it wrote aside.
class Replacement {
public:
    // folder: the installation folder, with or without its trailing "\".
    explicit Replacement(const std::string& folder, FileSystem& fs = SystemFileSystem());
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // The path to write the file target (a path in the folder) to. A
    // target named again (the later of two entries of the same name) gets
    // the same path, so the later one wins. A name that was in the folder
    // when the replacement began (someone else's file) is never handed out.
    std::string Aside(const std::string& target);

    // Puts every file written aside in place. When any step fails, undoes
    // what was done (the replaced files back under their names, the new
    // ones gone) and returns the failure; the record stays only when the
    // undo itself failed, for the next run to finish it.
    std::optional<SwapFailure> Commit();

    // Removes every file written aside; nothing was swapped.
    void Abandon();

    // The target a path handed out by Aside stands for; any other path as
    // it is.
    std::string TargetOf(const std::string& path) const;

    struct Entry {
        std::string aside, old, target;  // names in the folder
    };

private:
    std::string Path(const std::string& name) const { return folder_ + name; }
    std::string NewName(const char* extension);

    std::string folder_;  // with its trailing "\"
    FileSystem& fs_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> byKey_;    // the targets as the file system compares names
    std::unordered_map<std::string, size_t> byAside_;  // the paths handed out
    // The names in the folder, as the file system compares them: listed
    // once, as it is asked for names that are not there, because a system
    // that folds case on a file system that does not (wine) reads the
    // whole folder for each such name.
    std::unordered_set<std::string> taken_;
    uint32_t next_ = 0;
    bool done_ = false;
};

// Makes a folder whole again after a run that was cut off: a swap under way
// is undone from its record, then every other name of ours is removed
// (files written aside, replaced files kept after a swap that completed).
// Returns the failure when the folder could not be made whole; it is then
// left for a later run, and nothing else should be written there.
std::optional<SwapFailure> Recover(const std::string& folder, FileSystem& fs = SystemFileSystem());

}  // namespace install
