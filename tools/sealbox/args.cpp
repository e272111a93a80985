#include "args.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "codepage.h"

namespace sealbox {

ParsedArgs ParseArgs(int argc, char** argv, const std::vector<OptionSpec>& specs) {
    ParsedArgs r;
    bool optionsDone = false;
    for (int i = 0; i < argc && r.error.empty(); ++i) {
        std::string arg = argv[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            r.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (arg == s.name || (s.alias && arg == s.alias)) spec = &s;
        if (!spec) {
            r.error = "unknown option " + arg;
        } else if (r.Has(spec->name)) {
            r.error = std::string("option ") + spec->name + " given twice";
        } else if (!spec->takesValue) {
            if (inlineValue) r.error = std::string("option ") + spec->name + " takes no value";
            r.flags.insert(spec->name);
        } else if (inlineValue) {
            r.values[spec->name] = value;
        } else if (i + 1 < argc) {
            r.values[spec->name] = argv[++i];
        } else {
            r.error = std::string("option ") + spec->name + " needs a value";
        }
    }
    return r;
}

bool ParseInteger(const std::string& text, long long min, long long max, long long& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

const OptionSpec kCodePageOption = {"--codepage", nullptr, true};

bool ReadCodePage(const ParsedArgs& a, int& codePage, std::string& usage) {
    codePage = kDefaultCodePage;
    if (!a.Has("--codepage")) return true;
    long long n = 0;
    if (ParseInteger(a.Value("--codepage"), 0, 99999, n) && IsSupportedCodePage(static_cast<int>(n))) {
        codePage = static_cast<int>(n);
        return true;
    }
    usage = "--codepage takes one of 1252, 1250, 1251, 1253, 1254, 1257, 932, 936, 949, 950";
    return false;
}

bool SystemArgument(const char* command, const std::string& utf8, std::string& out) {
    std::string error;
    if (ToSystemText(utf8, out, error)) return true;
    std::fprintf(stderr, "sealbox %s: %s: %s\n", command, utf8.c_str(), error.c_str());
    return false;
}

}  // namespace sealbox
