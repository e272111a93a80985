// Texts in the Windows code pages, and UTF-8, which the program holds all
// its text in.
//
// An archive and the identity block store 8-bit text with no mark of its
// encoding but the archive's code-page record. The packer writes every
// name and text in one code page (refusing a text that code page cannot
// hold instead of storing something else); the installer and the packer's
// list, test and extract read them back into UTF-8 from it. Windows is
// then called through its wide functions (win32/wide.h), so what the user
// sees does not depend on the code page the user's Windows runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True for the code pages the packer converts to: 1250, 1251, 1252, 1253,
// 1254, 1257 and the double-byte 932, 936, 949 and 950.
bool IsSupportedCodePage(int codePage);

// Those code pages as the help texts and messages list them: "1252
// (default), 1250, ...", the mark of the default (firstIsDefault: the
// first listed, 1252) left out without it.
std::string SupportedCodePages(bool markDefault);

// Converts UTF-8 text into codePage, one of the supported ones. Returns
// false, with out left unspecified, when text is no valid UTF-8, the code
// page is not supported, or the text holds a character that the code page
// has no exact byte sequence for (no best-fit substitution is ever made);
// error then says which, e.g. "the character '日' (U+65E5) is not in code
// page 1252".
bool ToCodePage(const std::string& text, int codePage, std::string& out, std::string& error);

// Converts text in codePage (any the system converts, supported or not)
// into UTF-8. Returns false when a byte is no character there, or the
// system does not know the code page; out then holds the text with each
// such byte shown as "\xNN", which is for showing only: a caller that
// names files must refuse such a name, never use it.
bool FromCodePage(const std::string& text, int codePage, std::string& out);

// Text in codePage as UTF-8 for a program's own use (a product's name and
// texts, which name its folder and shortcut): a byte that is no character
// becomes U+FFFD, the replacement character, not an escape whose
// backslash would be taken for a folder separator.
std::string TextFromCodePage(const std::string& text, int codePage);

// FromCodePage's text, escapes and all, for showing.
std::string ShownText(const std::string& text, int codePage);

// UTF-8 text with every character that has a lower-case form replaced by
// it (simple case mapping, one character for one), the rest as it is.
// Works on characters, not bytes, so it can run before the conversion
// into a double-byte code page, whose trail bytes may lie in 'A'..'Z'.
std::string LowerCase(const std::string& utf8);

// The length of UTF-8 text in UTF-16 units, which is what Windows counts
// in its path limits: a character beyond U+FFFF counts two. A byte that
// is no valid UTF-8 counts one.
size_t Utf16Length(std::string_view utf8);

}  // namespace platform
