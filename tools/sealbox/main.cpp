// sealbox: packs a product's files into an archive or a self-extracting
// installer, lists, checks and extracts archives.
#include <cstdio>
#include <cstring>
#include <exception>

#include "commands.h"

namespace {

const char kUsage[] =
    "usage: sealbox COMMAND [options] ...\n"
    "\n"
    "commands:\n"
    "  pack     write an archive or a self-extracting installer\n"
    "  list     list the entries (and the product identity) of an archive\n"
    "  extract  restore an archive's files\n"
    "  test     decode every block of an archive without writing anything\n"
    "\n"
    "'sealbox COMMAND --help' describes a command's options.\n"
    "Exit codes: 0 success, 1 broken archive or failed operation, 2 usage or input error.\n";

struct Command {
    const char* name;
    int (*run)(int, char**);
};

const Command kCommands[] = {
    {"pack", sealbox::CmdPack},
    {"list", sealbox::CmdList},
    {"extract", sealbox::CmdExtract},
    {"test", sealbox::CmdTest},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? sealbox::kExitUsage : sealbox::kExitOk;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name)) continue;
        // The commands report their own failures; this is the last guard
        // (exhausted memory and the like), so nothing ends in abort().
        try {
            return c.run(argc - 2, argv + 2);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sealbox %s: %s\n", c.name, e.what());
            return sealbox::kExitFailed;
        }
    }
    std::fprintf(stderr, "sealbox: unknown command '%s'\n\n%s", argv[1], kUsage);
    return sealbox::kExitUsage;
}
