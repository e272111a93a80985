// sealbox: packs a product's files into an archive or a self-extracting
// installer, lists, checks and extracts archives.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"
#endif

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
    "'sealbox help COMMAND' (or 'sealbox COMMAND --help') describes a command's\n"
    "options; 'sealbox --version' prints the version.\n"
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

#ifdef _WIN32
// The command line as UTF-8, read as UTF-16: the ANSI argv that the C
// runtime hands main has already turned what the ANSI code page lacks into
// '?', so "日本 Notes" would reach the packer as "?? Notes".
struct Utf8Args {
    std::vector<std::string> strings;
    std::vector<char*> pointers;

    Utf8Args() {
        int count = 0;
        const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                &LocalFree);
        for (int i = 0; wide && i < count; ++i) strings.push_back(platform::Utf8(wide.get()[i]));
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

// Messages quote names and texts in UTF-8, as they were typed: a console
// shows them right only in its UTF-8 code page, set for the run and put
// back after it. Output into files and pipes is the same bytes either way.
class Utf8Console {
public:
    Utf8Console() : saved_(GetConsoleOutputCP()) {
        if (saved_) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (saved_) SetConsoleOutputCP(saved_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT saved_;
};
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    const Utf8Console console;
    Utf8Args utf8;
    if (!utf8.strings.empty()) {
        argc = static_cast<int>(utf8.strings.size());
        argv = utf8.pointers.data();
    }
#endif
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? sealbox::kExitUsage : sealbox::kExitOk;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("sealbox %s\n", SEALBOX_VERSION);
        return sealbox::kExitOk;
    }
    // "help COMMAND" is "COMMAND --help".
    char helpOption[] = "--help";
    char* helpArgs[] = {argv[0], argc > 2 ? argv[2] : nullptr, helpOption, nullptr};
    if (!std::strcmp(argv[1], "help")) {
        if (argc != 3) {
            std::fputs(kUsage, argc == 2 ? stdout : stderr);
            return argc == 2 ? sealbox::kExitOk : sealbox::kExitUsage;
        }
        argc = 3;
        argv = helpArgs;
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
