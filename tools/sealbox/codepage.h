// Texts in the Windows ANSI code page that the installer reads with.
//
// The archive and the identity block store 8-bit text with no mark of its
// encoding; the installer hands it to the "A" functions of Windows, which
// read it in the user's ANSI code page. The packer therefore writes every
// name and text in the code page the publisher's users run (1252 unless
// told otherwise), and refuses a text that code page cannot hold instead of
// storing something else. The packer's own texts (command line, file
// names, the licence file) are UTF-8 on both systems.
#pragma once

#include <string>

namespace sealbox {

// The code page an installer is packed for when none is named.
constexpr int kDefaultCodePage = 1252;

// True for the code pages the packer converts to: 1250, 1251, 1252, 1253,
// 1254, 1257 and the double-byte 932, 936, 949 and 950.
bool IsSupportedCodePage(int codePage);

// Those code pages as the help texts and messages list them: "1252
// (default), 1250, ...", the mark of the default left out without
// markDefault.
std::string SupportedCodePages(bool markDefault);

// Converts UTF-8 text into codePage. Returns false, with out left
// unspecified, when text is no valid UTF-8 or holds a character that the
// code page has no exact byte sequence for (no best-fit substitution is
// ever made); error then says which character and which code page, e.g.
// "the character '日' (U+65E5) is not in code page 1252".
bool ToCodePage(const std::string& text, int codePage, std::string& out, std::string& error);

// Converts text in codePage back into UTF-8, for showing and writing names
// on Linux. Returns false when the bytes are not valid in that code page;
// out then holds the text with each such byte shown as "\xNN".
bool FromCodePage(const std::string& text, int codePage, std::string& out);

// FromCodePage's text, escapes and all, for printing.
std::string ShownText(const std::string& text, int codePage);

// UTF-8 text with every character that has a lower-case form replaced by
// it (simple case mapping, one character for one), the rest as it is.
// Works on characters, not bytes, so it can run before the conversion
// into a double-byte code page, whose trail bytes may lie in 'A'..'Z'.
std::string LowerCase(const std::string& utf8);

// UTF-8 text as the system names files with: itself on Linux, the ANSI
// code page on Windows, whose "A" functions the platform layer calls.
// False, with error set, when that code page cannot spell it.
bool ToSystemText(const std::string& utf8, std::string& out, std::string& error);

#ifdef _WIN32
// UTF-16 from Windows (its command line, file names) as UTF-8, and back.
std::string Utf8FromWide(const std::wstring& wide);
std::wstring WideFromUtf8(const std::string& utf8);
#endif

}  // namespace sealbox
