// The one text encoding inside the program is UTF-8; Windows is called
// through its wide ("W") functions, which take UTF-16. These convert at
// that edge, in both directions, and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// UTF-8 text as UTF-16 for a "W" function. Bytes that are no valid UTF-8
// become U+FFFD (the text came from this program, which holds UTF-8 only,
// so that marks a fault without losing the rest). Raises only bad_alloc.
std::wstring Wide(std::string_view utf8);

// bytes in codePage (CP_UTF8 included) as UTF-16, or "" when one of them
// is no character there: for text whose encoding is in question (an
// archive's names), where a guess must not pass. Raises only bad_alloc.
std::wstring WideStrict(std::string_view bytes, unsigned codePage);

// UTF-16 from a "W" function as UTF-8; an unpaired surrogate becomes
// U+FFFD. Raises only bad_alloc.
std::string Utf8(std::wstring_view wide);
// The same for a NUL-terminated text; nullptr gives "".
std::string Utf8(const wchar_t* wide);

}  // namespace platform
