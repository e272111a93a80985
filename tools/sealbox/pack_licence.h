// The publisher's licence file, read for the installer's agreement window.
#pragma once

#include "pack.h"

namespace sealbox {

// The licence file's lines (shown: its name in UTF-8) in codePage, as the
// installer will show them. Each line the code page cannot hold is a
// problem of its own in problems. Raises InputError when the name is
// empty or cannot be spelt for the system, the file cannot be read, holds
// more than 1 MB, is empty or holds a NUL byte.
std::vector<std::string> ReadLicence(const std::string& shown, int codePage, Problems& problems);

}  // namespace sealbox
