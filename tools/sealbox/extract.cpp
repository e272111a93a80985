#include <cstdio>

#include "commands.h"

namespace sealbox {

int CmdExtract(int argc, char** argv) {
    std::fprintf(stderr, "sealbox extract: not built yet\n");
    return kExitUsage;
}

}  // namespace sealbox
