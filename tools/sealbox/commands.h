// The packer's commands. Each takes the arguments after its name and
// returns the process exit code: 0 success, 1 the archive is broken or the
// operation failed, 2 usage or input errors.
#pragma once

#include <memory>
#include <string>

#include "platform/streams.h"

namespace sealbox {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

int CmdPack(int argc, char** argv);     // pack.cpp
int CmdList(int argc, char** argv);     // list.cpp
int CmdExtract(int argc, char** argv);  // extract.cpp
int CmdTest(int argc, char** argv);     // test.cpp

// FILE begins with "MZ", the mark of a self-extracting installer; false
// when it cannot be read (extract.cpp).
bool BeginsWithMZ(const std::string& file);
// The same for an open stream, read from where it stands (extract.cpp).
bool BeginsWithMZ(platform::TStream& s);

// Opens FILE for reading by "sealbox COMMAND" (others may read it too, none
// may write); when it cannot be opened, says why on stderr and returns null
// (extract.cpp).
std::unique_ptr<platform::TFileStream> OpenInputFile(const char* command, const std::string& file);

}  // namespace sealbox
