// Replacing an installation so that a failure never leaves it half old,
// half new. Every file of a run is written aside, under a name of our own
// in a folder of ours inside the installation folder (the same drive, so
// putting it in place is a rename); only when all are written are they
// swapped in: each file being replaced is kept aside (a second link to it,
// or moved there where the file system has no links), the new one takes
// its name, and the replaced ones are deleted once all are in place. A
// record of the swap, written and made durable before the swap begins,
// lets a later run undo a swap that was cut off (the program ended, the
// power failed during the swap). The new files' own bytes are left to the
// system's cache, as installers commonly leave them: syncing each would
// cost more than the whole swap, so a power cut in the seconds after a
// swap has completed can still find some of them unwritten.
//
// The files aside are spread over up to 36 folders of ours, so that no
// folder grows long: a system that folds the case of names over a file
// system that does not (wine) reads a whole folder for every name that is
// not there yet, and a new file's name never is. The new file then takes
// the place of the old one whose name it has, which such a system finds
// at once. Each path, folder and name, has 11 characters, which fit
// wherever the installer's folder rule lets a file go (a folder of 247
// characters leaves room for "\" and 11 more):
//   ~sD\NNN.new   a file of the run, written aside (D: 0-9, a-z, the folder;
//                 NNN: 000 to zzz, then longer numbers)
//   ~sD\NNN.old   a replaced file, kept until the new ones are in place
//   ~sfxswp.log   the record of a swap under way:
//                   "sealbox swap 1" CR LF
//                   per file: ASIDE TAB OLD TAB TARGET CR LF  (paths in the
//                             folder; OLD empty when nothing was replaced)
//                   "end" CR LF
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/sysutils.h"

namespace install {

// The number of files from which the steps a run takes for each (opening
// it to see that it is free, its swap) run on two threads: each step
// mostly waits on the system (under wine, on its server, about a tenth of
// a millisecond a call), which a second thread overlaps. Fewer are over
// before a thread would start.
constexpr size_t kTwoThreadsFrom = 64;

// The file operations a replacement makes, one virtual call each, so that
// a test can make any one of them fail. The default is the system's
// (platform/fileops.h). A swap of kTwoThreadsFrom files or more calls
// Rename, Replace and Link from two threads at once.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Renames without replacing: fails when to exists.
    virtual platform::FileFault Rename(const std::string& from, const std::string& to);
    // Renames, replacing to when it exists.
    virtual platform::FileFault Replace(const std::string& from, const std::string& to);
    // Gives the file existing a second name, link (a hard link); fails
    // where the file system has none.
    virtual platform::FileFault Link(const std::string& existing, const std::string& link);
    // Deletes a file; kNone also when it was not there.
    virtual platform::FileFault Remove(const std::string& name);
    // Creates a folder; fails when it could not (or exists).
    virtual platform::FileFault MakeFolder(const std::string& name);
    // Removes a folder when it is empty; false otherwise.
    virtual bool RemoveFolder(const std::string& name);
    // True when a file or a folder of that name exists.
    virtual bool Exists(const std::string& name);
    // True when both names are one file (two links of it).
    virtual bool SameFile(const std::string& a, const std::string& b);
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

// A name in an installation folder that is ours: the record of a swap, or
// one of the folders of files written aside (~s0 to ~sz).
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

    // Makes the folders of ours that files many files need, before any is
    // written: a folder that refuses new files is found before the
    // restore begins. Returns the failure (the folder concerned and the
    // system's reason); what it made is removed again with the
    // replacement.
    std::optional<SwapFailure> Reserve(size_t files);

    // The path to write the file target (a path in the folder) to; its
    // folder of ours is made here unless Reserve made it. A target named again (the later of two
    // entries of the same name) gets the same path, so the later one wins.
    // A name that was in the folder when the replacement began (someone
    // else's file or folder) is never used for a folder of ours.
    std::string Aside(const std::string& target);

    // The target a path handed out by Aside stands for; any other path as
    // it is.
    std::string TargetOf(const std::string& path) const;

    // Puts every file written aside in place. When any step fails, undoes
    // what was done (the replaced files back under their names, the new
    // ones gone) and returns the failure; the record stays only when the
    // undo itself failed, for the next run to finish it.
    std::optional<SwapFailure> Commit();

    // Removes every file written aside; nothing was swapped.
    void Abandon();

    struct Entry {
        std::string aside, old, target;  // paths in the folder
    };

private:
    std::string Path(const std::string& name) const { return folder_ + name; }
    // A new name in the folder of ours that entry index i goes to.
    std::string NewName(size_t i, const char* extension);
    void RemoveFolders();

    std::string folder_;  // with its trailing "\"
    FileSystem& fs_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> byKey_;    // the targets as the file system compares names
    std::unordered_map<std::string, size_t> byAside_;  // the paths handed out
    // The names in the folder when the replacement began, as the file
    // system compares them: listed once, rather than asked for one by one.
    std::unordered_set<std::string> taken_;
    std::vector<std::string> folders_;        // the folders of ours that may be used, in turn
    std::vector<uint32_t> next_;              // the next number in each
    std::vector<bool> made_;                  // whether each was made yet
    bool done_ = false;
};

// Makes a folder whole again after a run that was cut off: a swap under way
// is undone from its record, then every other name of ours is removed
// (files written aside, replaced files kept after a swap that completed,
// and the folders of ours once empty). A file of ours that will not go (a
// program holds it) stays, with its folder, for a later run: a replacement
// never uses a folder of ours that is there already. Returns the failure
// when the swap under way could not be undone; the folder is then left for
// a later run, and nothing else should be written there.
std::optional<SwapFailure> Recover(const std::string& folder, FileSystem& fs = SystemFileSystem());

}  // namespace install
