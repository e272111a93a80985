// The licence shown in the installer's agreement window: the lines of the
// memo "Memo1" in the window's design (Lines.Strings), which the packer
// replaces with the publisher's text in the installer it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sealbox {

// The lines of a licence file's text: a UTF-8 byte order mark at its start
// is dropped, a line ends at LF or CR LF, the last line end is optional.
// Returns false, with error saying why ("is empty", "holds a NUL byte at
// offset N"), for text the window cannot show.
bool LicenceLines(const std::string& text, std::vector<std::string>& lines, std::string& error);

// The design with Memo1's lines replaced by lines, written as the design
// writer writes a string list (quotes doubled, other bytes outside
// printable ASCII as #N, long lines split with +); every other byte of
// the design stays as it was. Raises platform::EReadError when the design
// has no Memo1 with a Lines.Strings list.
std::string ReplaceLicence(const std::string& design, const std::vector<std::string>& lines);

// Memo1's lines in the design. Raises platform::EReadError as above.
std::vector<std::string> DesignLicence(const std::string& design);

// The licence lines of an installer stub's window, whose design is its
// RCDATA resource "TFORM1". Raises PeError (peresource.h) or
// platform::EReadError.
std::vector<std::string> StubLicence(const std::vector<uint8_t>& image);

// Puts lines in place of the licence of the stub's window (ReplaceLicence
// on its design, ReplaceRcData on the image). Raises as StubLicence, and
// PeError when the image cannot grow its resources.
void SetStubLicence(std::vector<uint8_t>& image, const std::vector<std::string>& lines);

}  // namespace sealbox
