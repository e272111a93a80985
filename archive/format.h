// The archive format, drawn once. Every integer is 32 bits, little-endian,
// two's complement (le.h); texts are 8-bit ANSI, preceded by their length,
// with no terminator; fields follow one another with no padding.
//
// Self-extracting executable:
//   [0, S)        stub (program image; identity block rewritten in place)
//   [S, S+A)      one single-volume archive
//   [S+A, S+A+4)  SfxTrailer: int32 S
//
// ArchiveHeader (at offset 0 of a standalone archive, or at S):
//   +0        int32  TitleLength  L (0 = no title)
//   +4        L      Title
//   +4+L      int32  TotalBytes   decoded bytes of all entries, FILE:LIST too
//   +8+L      int32  FileCount    file entries, FILE:LIST not counted
//   +12+L            first EntryHeader
//
// EntryHeader:
//   +0        int32  NameLength N  (>0 entry follows; 0 end of archive;
//                                   <0 no entry: read the next NameLength)
//   +4        N      EntryName     ("FILE:LIST", "NEXT:DISKnnn" or a path)
//   +4+N      int32  Stamp         DosDateTime, local time
//   +8+N      4      Signature     45 43 32 00 ("EC2\0")
//   +12+N            BlockList
//   The continuation marker NEXT:DISKnnn has only NameLength and EntryName.
//
// BlockList: blocks until BlockLength 0
//   +0        int32  BlockLength  >0 zlib stream of that many bytes;
//                                 <0 -BlockLength stored bytes; 0 end
//   +4        |BlockLength| bytes, at most kBlockSize (16,384); a zlib
//                                 block decodes to at most kBlockSize
//
// A volume that does not end the archive ends with the marker
// NEXT:DISKnnn right after an entry's end of list (a block is never split).
// Continuation volume (name: the volume's extension replaced by ".nnn"):
//   +0        Signature, BlockList continuing the interrupted entry (empty
//             when the entry had ended), then EntryHeaders as above.
//
// FILE:LIST text: per file entry "name\tstamp=size\r\n", the stamp as an
// unsigned decimal; written first, counted in TotalBytes, not in FileCount.
//
// Integrity record (ours: stored blocks, names, stamps and lengths carry no
// check of their own). Right after the end marker, in the last volume,
// where a reader that follows the records has stopped:
//   +0        8      Marker       "SBXCRC32"
//   +8        uint32 ArchiveLength bytes of the archive before the record,
//                                 every volume in order, header first
//                                 (the code-page record too, when there is one)
//   +12       uint32 ArchiveCrc   CRC-32 of those bytes
// An installer then has 0-7 zero bytes of signing padding and its trailer:
//   [S, E) archive, [E, E+16) record, zeros, SfxTrailer ending on 8 bytes.
// Archives without the record stay valid; they are checked by decoding.
//
// Code-page record (ours: the names and texts carry no mark of their
// encoding). Only together with the integrity record, between the end
// marker and it, so that its sum covers it (codepage_record.h):
//   +0        8      Marker       "SBXCPAGE"
//   +8        uint32 CodePage     the Windows code page of every name and text
// So an archive ends: end marker, [code-page record], [integrity record].
// Without the code-page record a reader takes its own code page.
#pragma once

#include <cstdint>
#include <string>

#include "le.h"

namespace archive {

constexpr int32_t kIntSize = 4;
constexpr int32_t kTrailerSize = 4;
constexpr int32_t kSignatureSize = 4;
constexpr uint8_t kSignature[kSignatureSize] = {0x45, 0x43, 0x32, 0x00};
constexpr int32_t kMaxBlock = 16384;
constexpr const char* kFileListName = "FILE:LIST";
// The continuation marker's name: its prefix and three digits. The one
// reader (records.h) tells a marker and names it.
constexpr int32_t kNextDiskNameLength = 12;

// Name of continuation volume nnn beside volumeName: its extension (from the
// last dot of the final component) replaced by "." + digits, or appended.
std::string VolumeName(const std::string& volumeName, const std::string& digits);

// 1 January 1980 00:00:00, the earliest DosDateTime: the stamp of a
// "FILE:LIST" entry when there is no file to take one from.
constexpr int32_t kDefaultStamp = 0x00210000;

// The later of two DosDateTimes: compared unsigned, as the year lies in the
// top bits.
int32_t LaterStamp(int32_t a, int32_t b);

// The whole name is "FILE:LIST" (case-sensitive).
bool IsFileListName(const std::string& name);

// One line of the "FILE:LIST" text: name, TAB, the stamp as an unsigned
// decimal, "=", the decoded size, CR LF.
std::string FileListLine(const std::string& name, int32_t stamp, int64_t size);

// The longest stored name a restore takes. Longer ones name no file that
// either system can open (Windows' ANSI calls stop at 260 characters, POSIX
// paths at 4,096), and creating their folders one parent at a time would
// cost memory and stack in proportion to the square of their length.
constexpr int32_t kMaxNameLength = 4096;

// Why a name that is to be placed below a target directory could reach
// outside it, or "" when it is a clean relative name that stays inside:
// empty, or with an empty component (a leading separator makes it absolute,
// "\\server" a UNC name, "\\?\" a device path); a ":" anywhere (a drive,
// or an alternate data stream); a control character or one of < > " | ? *;
// a component "." or "..", or one ending in a dot or a blank (Windows drops
// those, so ".. " and "..." climb as ".." does); a Windows device name (CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 and LPT1-9, also with a
// superscript digit, with or without an extension, in any case); or longer
// than kMaxNameLength. "\" and "/" both separate components. The restore
// applies it to the part of a target path below the target directory, the
// packer (through UnsafeNameReason) to every name it stores, so the packer
// never writes a name that a restore would refuse.
std::string UnsafeRelativeNameReason(const std::string& relative);

// Why a restore into targetDir (with its trailing backslash; "" for none)
// passes over an entry that is to be written at path, or "" when it does
// not: a path in targetDir (one that begins with it) must go on with a
// clean relative name (UnsafeRelativeNameReason). A path elsewhere is the
// choice of an OnRestoreFile handler, and an empty targetDir restores the
// stored paths as they stand, by design: neither is judged.
std::string UnsafePlacementReason(const std::string& targetDir, const std::string& path);

// Why a stored file name would be unsafe to restore, or "" when it is not:
// it must begin with a drive ("c:\"), and what follows must pass
// UnsafeRelativeNameReason, which is what a restore with RestoreFullPath
// places below its target directory.
std::string UnsafeNameReason(const std::string& name);

}  // namespace archive

namespace platform {
class TStream;
}

namespace archive {

// Reads one little-endian int32; raises the stream's read error when fewer
// than 4 bytes remain.
int32_t ReadInt32(platform::TStream& s);

// Reads a text of length bytes. The length is checked against what the
// stream still holds before anything is allocated: a length beyond the end
// (or negative) raises the stream's read error without allocating.
std::string ReadText(platform::TStream& s, int32_t length);

// Like ReadText, but keeps at most cap bytes and passes over the rest, so a
// reader that only shows a text never holds more than cap bytes of it.
std::string ReadTextCapped(platform::TStream& s, int32_t length, int32_t cap);

// Bytes left between the position and the end (0 when unknown or past it).
int64_t Remaining(platform::TStream& s);

}  // namespace archive
