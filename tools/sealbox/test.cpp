#include <cstdio>

#include "commands.h"

namespace sealbox {

int CmdTest(int argc, char** argv) {
    std::fprintf(stderr, "sealbox test: not built yet\n");
    return kExitUsage;
}

}  // namespace sealbox
