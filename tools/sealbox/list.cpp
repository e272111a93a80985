#include <cstdio>

#include "commands.h"

namespace sealbox {

int CmdList(int argc, char** argv) {
    std::fprintf(stderr, "sealbox list: not built yet\n");
    return kExitUsage;
}

}  // namespace sealbox
