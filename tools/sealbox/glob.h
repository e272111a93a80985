// The shell patterns of --exclude, matched as tar matches them.
#pragma once

#include <string>

namespace sealbox {

// Whether text matches a shell pattern: "*" any run of characters ("/"
// included), "?" any one, "[...]" one of a class ("[!...]" or "[^...]"
// none of it; a "]" first in it is one of its characters; "a-z" a range;
// "[:digit:]" and the C library's other named classes), "\\" makes the
// next character plain. Case counts.
bool GlobMatch(const std::string& pattern, const std::string& text);

}  // namespace sealbox
