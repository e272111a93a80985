// The packer's commands. Each takes the arguments after its name and
// returns the process exit code: 0 success, 1 the archive is broken or the
// operation failed, 2 usage or input errors.
#pragma once

namespace sealbox {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

int CmdPack(int argc, char** argv);     // pack.cpp
int CmdList(int argc, char** argv);     // list.cpp
int CmdExtract(int argc, char** argv);  // extract.cpp
int CmdTest(int argc, char** argv);     // test.cpp

}  // namespace sealbox
