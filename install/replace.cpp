#include "replace.h"

#include <algorithm>

#include "platform/fileops.h"
#include "platform/fileutils.h"
#include "platform/streams.h"
#include "platform/worker.h"

namespace install {

namespace {

constexpr char kRecordName[] = "~sfxswp.log";
constexpr char kRecordHeader[] = "sealbox swap 1";
constexpr char kRecordEnd[] = "end";
constexpr char kFolderPrefix[] = "~s";
constexpr size_t kFolderNameLength = 3;
constexpr char kNewExtension[] = ".new";
constexpr char kOldExtension[] = ".old";
constexpr size_t kExtensionLength = 4;
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kBase = 36;
// Numbers have three digits at least, up to zzz; a product of more files
// than that gets longer names.
constexpr size_t kNumberLength = 3;
constexpr size_t kMaxNumberLength = 7;
// A record lists at most every name the numbering gives, each under three
// paths of at most MAX_PATH: anything larger is not ours.
constexpr int64_t kMaxRecordBytes = int64_t{64} << 20;

bool IsDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

std::string Number(uint32_t n) {
    std::string s;
    do {
        s.insert(s.begin(), kDigits[n % kBase]);
        n /= kBase;
    } while (n != 0);
    if (s.size() < kNumberLength) s.insert(0, kNumberLength - s.size(), '0');
    return s;
}

// A folder of ours: "~s" and one digit.
bool IsFolderName(const std::string& name) {
    return name.size() == kFolderNameLength && name.compare(0, 2, kFolderPrefix) == 0 && IsDigit(name[2]);
}

// A file of ours inside such a folder: a number, ".new" or ".old".
bool IsAsideName(const std::string& name) {
    if (name.size() < kNumberLength + kExtensionLength || name.size() > kMaxNumberLength + kExtensionLength)
        return false;
    const std::string ext = name.substr(name.size() - kExtensionLength);
    if (ext != kNewExtension && ext != kOldExtension) return false;
    return std::all_of(name.begin(), name.end() - kExtensionLength, IsDigit);
}

// "~sD\NAME": a path of ours in the installation folder.
bool IsAsidePath(const std::string& path) {
    return path.size() > kFolderNameLength && path[kFolderNameLength] == '\\' &&
           IsFolderName(path.substr(0, kFolderNameLength)) && IsAsideName(path.substr(kFolderNameLength + 1));
}

std::string WithSlash(const std::string& folder) {
    return folder.empty() || platform::IsPathDelimiter(folder.back()) ? folder : folder + "\\";
}

// The record's lines, header and end marker checked: nullopt for a record
// that was cut off while it was written (the swap had not begun).
std::optional<std::vector<Replacement::Entry>> ParseRecord(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) return std::nullopt;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (lines.size() < 2 || lines.front() != kRecordHeader || lines.back() != kRecordEnd) return std::nullopt;
    std::vector<Replacement::Entry> entries;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        const size_t a = l.find('\t'), b = a == std::string::npos ? a : l.find('\t', a + 1);
        if (b == std::string::npos) return std::nullopt;
        Replacement::Entry e{l.substr(0, a), l.substr(a + 1, b - a - 1), l.substr(b + 1)};
        // Only paths of ours are ever removed or renamed from a record.
        if (!IsAsidePath(e.aside) || (!e.old.empty() && !IsAsidePath(e.old)) || e.target.empty() ||
            e.target.find_first_of("\\/:") != std::string::npos)
            return std::nullopt;
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string RecordText(const std::vector<Replacement::Entry>& entries) {
    std::string text = std::string(kRecordHeader) + "\r\n";
    for (const Replacement::Entry& e : entries) text += e.aside + "\t" + e.old + "\t" + e.target + "\r\n";
    return text + kRecordEnd + "\r\n";
}

// Puts the folder back as it was before the swap of entries began, from
// what is there now, so that it can be run again after it was cut off
// itself: a replaced file that is still aside takes its name again over
// the new one (where the new one never took it, the replaced file's second
// link goes); a file of the run that is still aside is removed; one that
// took a free name is removed from there. Stops at the first step that
// fails.
std::optional<SwapFailure> Undo(FileSystem& fs, const std::string& folder,
                                const std::vector<Replacement::Entry>& entries) {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        const std::string target = folder + e->target, aside = folder + e->aside;
        platform::FileFault f = platform::FileFault::kNone;
        if (!e->old.empty()) {
            const std::string old = folder + e->old;
            if (fs.SameFile(old, target)) {
                // The new file never took the name (it is never a link of
                // the old one): the target is still the replaced file, and
                // old only a second link to it, also where an earlier undo
                // removed the new one already.
                // Moving that over the target would ask the system to drop
                // a name of a file that a program may hold by now (the
                // product started during the run, its image in use); the
                // second link goes instead, or stays for a later run.
                fs.Remove(old);
            } else if (fs.Exists(old)) {
                f = fs.Replace(old, target);
                // Two links of one file: the rename leaves both.
                if (f == platform::FileFault::kNone) f = fs.Remove(old);
                if (f != platform::FileFault::kNone) return SwapFailure{target, f, false};
            }
        } else if (!fs.Exists(aside)) {
            f = fs.Remove(target);
            if (f != platform::FileFault::kNone) return SwapFailure{target, f, false};
        }
        f = fs.Remove(aside);
        if (f != platform::FileFault::kNone) return SwapFailure{aside, f, false};
    }
    return std::nullopt;
}

}  // namespace

platform::FileFault FileSystem::Rename(const std::string& from, const std::string& to) {
    return platform::RenameFile(from, to);
}

platform::FileFault FileSystem::Replace(const std::string& from, const std::string& to) {
    return platform::RenameReplacing(from, to);
}

platform::FileFault FileSystem::Link(const std::string& existing, const std::string& link) {
    return platform::LinkFile(existing, link);
}

platform::FileFault FileSystem::Remove(const std::string& name) { return platform::RemoveFile(name); }

platform::FileFault FileSystem::MakeFolder(const std::string& name) { return platform::MakeFolder(name); }

bool FileSystem::RemoveFolder(const std::string& name) { return platform::RemoveEmptyDir(name); }

bool FileSystem::Exists(const std::string& name) { return platform::PathExists(name); }

bool FileSystem::SameFile(const std::string& a, const std::string& b) { return platform::SameFile(a, b); }

bool FileSystem::IsFolder(const std::string& name) { return platform::DirectoryExists(name); }

platform::FileFault FileSystem::Write(const std::string& name, const std::string& text) {
    try {
        platform::TFileStream f(name, platform::fmCreate);
        f.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        if (!platform::SyncFile(f)) return platform::FileFault::kOther;
    } catch (const platform::EStreamError& e) {
        return e.Fault() == platform::FileFault::kNone ? platform::FileFault::kOther : e.Fault();
    }
    return platform::FileFault::kNone;
}

std::optional<std::string> FileSystem::Read(const std::string& name) {
    try {
        platform::TFileStream f(name, platform::fmOpenRead | platform::fmShareDenyWrite);
        const int64_t size = f.Size();
        if (size < 0 || size > kMaxRecordBytes) return std::nullopt;
        std::string text(static_cast<size_t>(size), '\0');
        f.ReadBuffer(text.data(), static_cast<int32_t>(size));
        return text;
    } catch (const platform::EStreamError&) {
        return std::nullopt;
    }
}

std::vector<std::string> FileSystem::List(const std::string& folder) { return platform::ListFolder(folder); }

FileSystem& SystemFileSystem() {
    static FileSystem system;
    return system;
}

bool IsLeftoverName(const std::string& name) { return name == kRecordName || IsFolderName(name); }

Replacement::Replacement(const std::string& folder, FileSystem& fs) : folder_(WithSlash(folder)), fs_(fs) {
    for (const std::string& name : fs_.List(folder_)) taken_.insert(platform::FileNameKey(name));
    // Someone else's file or folder of such a name is passed by.
    for (const char* d = kDigits; *d; ++d) {
        const std::string name = kFolderPrefix + std::string(1, *d);
        if (!taken_.count(platform::FileNameKey(name))) folders_.push_back(name);
    }
    if (folders_.empty()) folders_.push_back(std::string(kFolderPrefix) + kDigits[0]);
    next_.assign(folders_.size(), 0);
    made_.assign(folders_.size(), false);
}

Replacement::~Replacement() {
    if (!done_) Abandon();
}

std::string Replacement::NewName(size_t i, const char* extension) {
    const size_t f = i % folders_.size();
    if (!made_[f]) {
        // The restore would make it too; made here, a failure shows at the
        // first file written into it.
        fs_.MakeFolder(Path(folders_[f]));
        made_[f] = true;
    }
    return folders_[f] + "\\" + Number(next_[f]++) + extension;
}

std::optional<SwapFailure> Replacement::Reserve(size_t files) {
    for (size_t f = 0; f < folders_.size() && f < files; ++f) {
        if (made_[f]) continue;
        const platform::FileFault fault = fs_.MakeFolder(Path(folders_[f]));
        if (fault != platform::FileFault::kNone) return SwapFailure{Path(folders_[f]), fault, true};
        made_[f] = true;
    }
    return std::nullopt;
}

std::string Replacement::Aside(const std::string& target) {
    const std::string leaf = platform::ExtractFileName(target);
    const auto [it, added] = byKey_.emplace(platform::FileNameKey(leaf), entries_.size());
    if (!added) return Path(entries_[it->second].aside);
    entries_.push_back({NewName(entries_.size(), kNewExtension), std::string(), leaf});
    const std::string path = Path(entries_.back().aside);
    byAside_.emplace(path, entries_.size() - 1);
    return path;
}

std::string Replacement::TargetOf(const std::string& path) const {
    const auto it = byAside_.find(path);
    return it == byAside_.end() ? path : Path(entries_[it->second].target);
}

std::optional<SwapFailure> Replacement::Commit() {
    done_ = true;
    const std::string record = Path(kRecordName);
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (!taken_.count(platform::FileNameKey(e.target))) continue;
        // A folder is never moved aside: it is not ours to replace.
        if (fs_.IsFolder(Path(e.target))) {
            Abandon();
            return SwapFailure{Path(e.target), platform::FileFault::kAccessDenied, true};
        }
        e.old = NewName(i, kOldExtension);
    }
    platform::FileFault f = fs_.Write(record, RecordText(entries_));
    if (f != platform::FileFault::kNone) {
        fs_.Remove(record);
        Abandon();
        return SwapFailure{record, f, true};
    }
    // Each entry's steps touch its own names only, so two threads may swap
    // entries at once; an undo finds each entry wherever it stopped.
    std::vector<platform::FileFault> faults(entries_.size(), platform::FileFault::kNone);
    const auto swap = [this, &faults](size_t i) {
        const Entry& e = entries_[i];
        const std::string target = Path(e.target);
        platform::FileFault f;
        if (e.old.empty()) {
            // Never over a file that appeared since the folder was listed.
            f = fs_.Rename(Path(e.aside), target);
        } else {
            // The replaced file kept by a second link, so that the new one
            // takes the place of a name that exists; moved aside where the
            // file system has no links.
            f = fs_.Link(target, Path(e.old));
            if (f != platform::FileFault::kNone) f = fs_.Rename(target, Path(e.old));
            if (f == platform::FileFault::kNone) f = fs_.Replace(Path(e.aside), target);
        }
        faults[i] = f;
        return f == platform::FileFault::kNone;
    };
    std::optional<SwapFailure> failure;
    const size_t failed = platform::ForEachIndex(entries_.size(), kTwoThreadsFrom, swap);
    if (failed < entries_.size()) failure = SwapFailure{Path(entries_[failed].target), faults[failed], true};
    // The swap is over once its record is gone: a record left behind would
    // have the next run undo a swap that completed. So until then it can
    // still be undone.
    if (!failure) {
        f = fs_.Remove(record);
        if (f != platform::FileFault::kNone) failure = SwapFailure{record, f, true};
    }
    if (failure) {
        if (std::optional<SwapFailure> undo = Undo(fs_, folder_, entries_)) {
            failure->undone = false;
        } else {
            fs_.Remove(record);
            RemoveFolders();
        }
        return failure;
    }
    // The replaced files, kept until now; one that will not go is removed
    // by the next run.
    for (const Entry& e : entries_)
        if (!e.old.empty()) fs_.Remove(Path(e.old));
    RemoveFolders();
    return std::nullopt;
}

void Replacement::Abandon() {
    done_ = true;
    for (const Entry& e : entries_) fs_.Remove(Path(e.aside));
    RemoveFolders();
}

void Replacement::RemoveFolders() {
    for (size_t f = 0; f < folders_.size(); ++f)
        if (made_[f]) fs_.RemoveFolder(Path(folders_[f]));
}

std::optional<SwapFailure> Recover(const std::string& folder, FileSystem& fs) {
    const std::string dir = WithSlash(folder);
    const std::string record = dir + kRecordName;
    const std::vector<std::string> names = fs.List(dir);
    if (std::find(names.begin(), names.end(), kRecordName) != names.end()) {
        const std::optional<std::string> text = fs.Read(record);
        if (!text) return SwapFailure{record, platform::FileFault::kOther, false};
        // A record cut off while it was written: the swap never began.
        if (const std::optional<std::vector<Replacement::Entry>> entries = ParseRecord(*text))
            if (std::optional<SwapFailure> failure = Undo(fs, dir, *entries)) return failure;
        const platform::FileFault f = fs.Remove(record);
        if (f != platform::FileFault::kNone) return SwapFailure{record, f, false};
    }
    for (const std::string& name : names) {
        // A file of such a name is never ours; a folder holds ours among
        // whatever else someone put there, which stays.
        if (!IsFolderName(name) || !fs.IsFolder(dir + name)) continue;
        for (const std::string& inner : fs.List(dir + name))
            if (IsAsideName(inner)) fs.Remove(dir + name + "\\" + inner);
        fs.RemoveFolder(dir + name);
    }
    return std::nullopt;
}

}  // namespace install
