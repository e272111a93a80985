// The file operations that replace an installation safely: rename without
// replacing, delete, the free space of a drive, whether a file could be
// replaced now, and the files of a folder. Paths take "\" or "/" as in
// fileutils.h. Nothing here raises; each call says what went wrong as the
// system's reason (FileFault).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sysutils.h"

namespace platform {

class TFileStream;

// Renames the file from to to, on the same drive. Never replaces: when to
// exists the rename fails (kAccessDenied on Windows, where the system says
// so; kOther elsewhere). kNone on success.
FileFault RenameFile(const std::string& from, const std::string& to);

// Renames the file from to to, on the same drive, replacing to when it
// exists (at once: there is no moment without a file of that name). kNone
// on success.
FileFault RenameReplacing(const std::string& from, const std::string& to);

// Gives the file existing a second name, link, on the same drive (a hard
// link: both names are the one file until one goes). Fails where the file
// system has no such links (FAT), and when link exists. kNone on success.
FileFault LinkFile(const std::string& existing, const std::string& link);

// True when name is a symbolic link (whatever it points to, or nothing).
bool IsSymbolicLink(const std::string& name);

// True when both names exist and are one file (two links of it); false
// otherwise, also when either cannot be looked at.
bool SameFile(const std::string& a, const std::string& b);

// Deletes the file name. kNone when it is gone, also when it was not there.
FileFault RemoveFile(const std::string& name);

// Creates the folder name (its parent must exist). kNone on success; an
// existing name fails.
FileFault MakeFolder(const std::string& name);

// Removes the folder name when it is empty; false otherwise.
bool RemoveEmptyDir(const std::string& name);

// True when name exists, as a file or as a folder.
bool PathExists(const std::string& name);

// The space of the drive that holds path (or would hold it: the nearest
// folder above it that exists is asked). free: the bytes the user may still
// write there; cluster: the unit the file system gives files space in. Both
// -1 when the system cannot tell.
struct DiskSpace {
    int64_t free = -1;
    int64_t cluster = -1;
    std::string drive;  // the drive as the user knows it ("C:\"), or the mount point
};
DiskSpace FreeSpace(const std::string& path);

// Whether the existing file name could be replaced now: kNone when it can
// (or does not exist), kInUse when another program holds it open so that it
// cannot be replaced (a running program, an open document that denies
// sharing), kAccessDenied when it may not be changed (read-only, no
// permission), kOther for any other refusal. holder, when the system can
// tell, receives the name of a program that holds it.
FileFault ProbeReplace(const std::string& name, std::string* holder = nullptr);

// The names (no folder) of the files and folders in dir; empty when dir
// cannot be read.
std::vector<std::string> ListFolder(const std::string& dir);

// The name as the file system compares names: two names with the same key
// are one file (Windows ignores case; POSIX does not).
std::string FileNameKey(const std::string& name);

// Makes what was written to file durable (the system's cache written out):
// a record of work in progress must outlive a power cut. False on failure.
bool SyncFile(TFileStream& file);

// A claim on an installation folder for the length of one run, so that two
// runs into one folder (an installer started twice) never interleave: the
// second learns that the first holds it and changes nothing. The claim
// goes with this object, or with the process however it ends. The folder
// is compared as the system resolves it (relative parts; case on Windows).
// Where the system offers no claim (no room for its lock), the run goes on
// unclaimed: Held() is false only when another run holds the folder.
class InstallClaim {
public:
    explicit InstallClaim(const std::string& folder);
    ~InstallClaim();
    InstallClaim(const InstallClaim&) = delete;
    InstallClaim& operator=(const InstallClaim&) = delete;

    bool Held() const { return held_; }

private:
    intptr_t handle_ = -1;  // a named mutex on Windows, a locked file's descriptor elsewhere
    bool held_ = true;
};

}  // namespace platform
