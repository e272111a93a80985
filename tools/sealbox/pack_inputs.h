// The packer's inputs: the files and folders on the command line walked
// in sorted order, each file's stored name in the code page, size and
// date, and every problem with them found in one pass.
#pragma once

#include <map>

#include "pack.h"

namespace sealbox {

struct InputFile {
    fs::path path;       // as the operating system names it
    std::string shown;   // the path in UTF-8, for messages
    std::string stored;  // the entry name, in the code page
    std::string leaf;    // the stored name's last part, in UTF-8
    int64_t size = 0;
    int32_t stamp = 0;
};

// Collects the files of every path in o.paths, in order, a folder's walked
// sorted by name. Each problem (a missing path, a name the code page or
// Windows cannot take, two names that would be stored alike, a file that
// cannot be read, a symbolic link loop) goes into problems, and the file
// is left out; with o.stub set, the installer's flat folder is judged too
// (two files of one leaf name, a name of the installer's own files). A
// date outside the archive's range (1980 to 2107) is stored as the nearest
// it holds; one that cannot be read at all as 1980-01-01, with a warning
// on stderr. Raises nothing of its own.
std::vector<InputFile> CollectInputs(const PackOptions& o, Problems& problems);

// A problem for OUT, or one of its volumes, that is also an input: the
// archive would replace that file.
void RefuseOutputAmongInputs(const PackOptions& o, const std::vector<InputFile>& files, Problems& problems);

}  // namespace sealbox
