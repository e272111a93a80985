#include "pack_inputs.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "archive/format.h"
#include "glob.h"
#include "install/rules.h"
#include "platform/fileutils.h"
#ifdef _WIN32
#include "platform/win32/wide.h"
#endif

namespace sealbox {

std::string Utf8Of(const fs::path& p) {
#ifdef _WIN32
    return platform::Utf8(p.native());
#else
    return p.string();
#endif
}

fs::path PathOf(const std::string& utf8) {
#ifdef _WIN32
    return fs::path(platform::Wide(utf8));
#else
    return fs::path(utf8);
#endif
}

namespace {

// A file's last-write time, no later than sourceDateEpoch, as a DOS date
// in UTC: the same bytes from any machine, in any zone, at any time. -1
// when the file has no time.
int32_t ClampedUtcStamp(const fs::path& path, int64_t sourceDateEpoch) {
    // Read in seconds: the standard library's clock ends in 2262, and a
    // file dated later is clamped all the same.
    int64_t seconds = 0;
    if (!platform::FileWrittenUtc(Utf8Of(path), seconds)) return -1;
    // Before 1970 the archive holds 1980 all the same; gmtime may not go
    // there.
    const std::time_t t = static_cast<std::time_t>(std::max<int64_t>(0, std::min(seconds, sourceDateEpoch)));
    const std::tm* utc = std::gmtime(&t);
    return utc ? platform::TmToDosDateTimeClamped(*utc) : -1;
}

// A file's last-write time as the archive stores it, or -1. Without
// SOURCE_DATE_EPOCH in local time, as the installer's restore sets it.
int32_t FileStamp(const InputFile& f, int64_t sourceDateEpoch) {
    if (sourceDateEpoch >= 0) return ClampedUtcStamp(f.path, sourceDateEpoch);
    return platform::FileAge(Utf8Of(f.path));
}

// The name under which an argument is stored: its last component, after
// "." and ".." are resolved ("dir/.." names the folder above).
std::string ArgumentName(const fs::path& arg) {
    fs::path p = fs::absolute(arg).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    return Utf8Of(p.filename());
}

// The folders of version-control systems and the files they keep beside
// what they track, as tar's --exclude-vcs names them.
const char* const kVcsFolders[] = {".git", ".hg", ".svn", "CVS", "RCS", "SCCS", ".bzr", "_darcs", ".arch-ids",
                                   "{arch}"};
const char* const kVcsFiles[] = {".gitignore", ".gitattributes", ".gitmodules", ".hgignore", ".hgtags",
                                 ".cvsignore", ".bzrignore", ".bzrtags"};

bool IsVcsFolder(const std::string& name) {
    for (const char* n : kVcsFolders)
        if (name == n) return true;
    return false;
}

bool IsVcsName(const std::string& name) {
    for (const char* n : kVcsFiles)
        if (name == n) return true;
    return IsVcsFolder(name);
}

class InputCollector {
public:
    InputCollector(const PackOptions& o, Problems& problems) : o_(o), problems_(problems) {}

    void AddArgument(const std::string& arg) {
        const fs::path path = PathOf(arg);
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (ec || !fs::exists(st)) return problems_.push_back(arg + ": no such file or folder");
        const std::string name = ArgumentName(path);
        if (name.empty() || name == "." || name == "..") return problems_.push_back("cannot name the folder " + arg);
        if (Excluded({name})) return;
        if (fs::is_regular_file(st)) {
            AddFile(path, arg, {name});
        } else if (fs::is_directory(st)) {
            std::vector<fs::path> ancestors;
            std::vector<std::string> names = {name};
            Walk(path, arg, names, ancestors);
        } else {
            problems_.push_back(arg + ": not a regular file or folder");
        }
    }

    std::vector<InputFile>& Files() { return files_; }

    // The installer writes every file into one folder by its name alone:
    // of two that share it apart from case, one would overwrite the other.
    void CheckFlatNames() {
        std::map<std::string, std::vector<const InputFile*>> byLeaf;
        for (const InputFile& f : files_) {
            byLeaf[LowerCase(f.leaf)].push_back(&f);
            if (install::IsOwnName(f.leaf))
                problems_.push_back(f.shown + ": \"" + f.leaf + "\" " + install::kOwnNameReason +
                                    " (it would be taken for one of them); rename it");
        }
        for (const auto& [leaf, group] : byLeaf)
            for (size_t i = 1; i < group.size(); ++i)
                problems_.push_back(group[0]->shown + " and " + group[i]->shown +
                                    ": the installer writes every file into one folder, where both would be \"" +
                                    group[i]->leaf + "\" and only one would be left");
    }

private:
    void AddFile(const fs::path& path, const std::string& shown, const std::vector<std::string>& names) {
        std::string text = "c:";
        for (const std::string& n : names) {
#ifndef _WIN32
            if (n.find('\\') != std::string::npos)
                return problems_.push_back(shown +
                                           ": the name holds a backslash, which Windows takes as a folder "
                                           "separator; rename it");
#endif
            text += "\\" + n;
        }
        if (!o_.keepCase) text = LowerCase(text);
        InputFile f;
        f.path = path;
        f.shown = shown;
        f.leaf = text.substr(text.rfind('\\') + 1);
        std::string error;
        // Judged as text: every reader takes the stored bytes as characters
        // of the code page, so a double-byte character whose second byte
        // is that of "\" (932's '表' is 0x95 0x5C) is no separator.
        if (!ToCodePage(text, o_.codePage, f.stored, error))
            return problems_.push_back(shown + ": " + error + "; the installer could not write this name");
        const std::string reason = archive::UnsafeNameReason(text);
        if (!reason.empty())
            return problems_.push_back(shown + ": its stored name \"" + text + "\" " + reason +
                                       "; it would not be safe to restore");
        // Windows file names ignore case: two names that differ only in
        // case would restore over one another.
        auto [it, fresh] = seen_.emplace(LowerCase(text), shown);
        if (!fresh)
            return problems_.push_back(shown + " and " + it->second + " would both be stored as \"" + text +
                                       "\" (Windows names ignore case)");
        std::error_code ec;
        f.size = static_cast<int64_t>(fs::file_size(path, ec));
        if (ec) return problems_.push_back(shown + ": " + ec.message());
        f.stamp = FileStamp(f, o_.sourceDateEpoch);
        if (f.stamp == -1) {
            std::fprintf(stderr, "sealbox pack: warning: %s has no date that can be read; stored as 1980-01-01\n",
                         shown.c_str());
            f.stamp = archive::kDefaultStamp;
        }
        files_.push_back(std::move(f));
    }

    // Sorted by the names as given, so the same tree always gives the same
    // archive, on every system.
    void Walk(const fs::path& dir, const std::string& shown, std::vector<std::string>& names,
              std::vector<fs::path>& ancestors) {
        std::error_code ec;
        const fs::path real = fs::canonical(dir, ec);
        if (ec) return problems_.push_back(shown + ": " + ec.message());
        if (std::find(ancestors.begin(), ancestors.end(), real) != ancestors.end())
            return problems_.push_back(shown + ": a symbolic link loop");
        ancestors.push_back(real);
        std::vector<std::pair<std::string, fs::path>> children;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            children.emplace_back(Utf8Of(it->path().filename()), it->path());
        if (ec) problems_.push_back(shown + ": cannot be read: " + ec.message());
        std::sort(children.begin(), children.end());
        for (const auto& [leaf, child] : children) {
            const std::string childShown = shown + (shown.back() == '/' ? "" : "/") + leaf;
            names.push_back(leaf);
            const fs::file_status st = fs::status(child, ec);
            if (Excluded(names)) {
                // Left out, and so is all it holds.
            } else if (!ec && fs::is_regular_file(st))
                AddFile(child, childShown, names);
            else if (!ec && fs::is_directory(st))
                WalkFolder(child, childShown, names, ancestors);
            else
                problems_.push_back(childShown + ": not a regular file or folder");
            names.pop_back();
        }
        ancestors.pop_back();
    }

    // A folder met in the walk: a version-control folder packed without
    // being asked to leave it out is said at once, as a publisher who
    // packs a checkout rarely means to ship it.
    void WalkFolder(const fs::path& dir, const std::string& shown, std::vector<std::string>& names,
                    std::vector<fs::path>& ancestors) {
        const size_t before = files_.size();
        Walk(dir, shown, names, ancestors);
        if (IsVcsFolder(names.back()) && files_.size() > before)
            std::fprintf(stderr,
                         "sealbox pack: warning: %s is a version-control folder and is packed; --exclude-vcs "
                         "leaves such folders out\n",
                         shown.c_str());
    }

    // names: the argument's name and those below it, down to the one at
    // hand. Every pattern is matched against each run of trailing names
    // ("a/b/c", "b/c", "c"), as tar matches an exclusion anywhere.
    bool Excluded(const std::vector<std::string>& names) const {
        if (o_.excludeVcs && IsVcsName(names.back())) return true;
        std::string tail;
        for (size_t i = names.size(); i-- > 0;) {
            tail = names[i] + (tail.empty() ? "" : "/" + tail);
            for (const std::string& pattern : o_.excludes)
                if (GlobMatch(pattern, tail)) return true;
        }
        return false;
    }

    const PackOptions& o_;
    Problems& problems_;
    std::vector<InputFile> files_;
    std::map<std::string, std::string> seen_;
};

}  // namespace

std::vector<InputFile> CollectInputs(const PackOptions& o, Problems& problems) {
    InputCollector inputs(o, problems);
    for (const std::string& p : o.paths) inputs.AddArgument(p);
    if (!o.stub.empty()) inputs.CheckFlatNames();
    return std::move(inputs.Files());
}

void RefuseOutputAmongInputs(const PackOptions& o, const std::vector<InputFile>& files, Problems& problems) {
    std::vector<std::string> outputs = {o.out};
    if (o.volumeSize > 0)
        for (int n = 2; n <= 999; ++n) {
            const std::string v = archive::VolumeName(o.out, platform::Format("%03d", n));
            if (fs::exists(PathOf(v))) outputs.push_back(v);
        }
    std::error_code ec;
    for (const std::string& out : outputs) {
        if (!fs::exists(PathOf(out), ec)) continue;
        for (const InputFile& f : files)
            if (fs::equivalent(PathOf(out), f.path, ec))
                problems.push_back(out + " is also an input (" + f.shown + "); it would be replaced by the archive");
    }
}

}  // namespace sealbox
