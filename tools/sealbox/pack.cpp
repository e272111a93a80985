#include <cstdio>

#include "commands.h"

namespace sealbox {

int CmdPack(int argc, char** argv) {
    std::fprintf(stderr, "sealbox pack: not built yet\n");
    return kExitUsage;
}

}  // namespace sealbox
