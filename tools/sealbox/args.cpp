/*
 * Turns a command's argument vector into named options, flags, repeatable lists and positional
 * words, and offers helpers built on that result: a bounded decimal reader, a wrapped help-line
 * formatter, and the --codepage option's spec, help text and reader. ParseArgs fills a ParsedArgs,
 * which ReadCodePage later queries through Has and Value. CodePageHelp and ReadCodePage both take
 * the supported set from SupportedCodePages and IsSupportedCodePage.
 */
#include "args.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "codepage.h"

namespace sealbox {

// Scanning starts at index 0, so argv[0] lands in positional like any other plain word, and the
// loop stops at the first error.
ParsedArgs ParseArgs(int argc, char** argv, const std::vector<OptionSpec>& specs) {
    ParsedArgs r;
    bool optionsDone = false;
    for (int i = 0; i < argc && r.error.empty(); ++i) {
        std::string arg = argv[i];
        // A lone "-" is shorter than two characters and is kept as positional.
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
        // Only long options split at "="; "-o=x" is looked up whole and reported unknown.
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
        } else if (spec->repeatable) {
            if (!inlineValue && i + 1 >= argc)
                r.error = std::string("option ") + spec->name + " needs a value";
            else
                r.lists[spec->name].push_back(inlineValue ? value : argv[++i]);
        } else if (r.Has(spec->name)) {
            r.error = std::string("option ") + spec->name + " given twice";
        } else if (!spec->takesValue) {
            // The flag is still recorded, but the set error ends the loop.
            if (inlineValue) r.error = std::string("option ") + spec->name + " takes no value";
            r.flags.insert(spec->name);
        } else if (inlineValue) {
            r.values[spec->name] = value;
        } else if (i + 1 < argc) {
            // The next word is taken as the value even if it starts with '-'.
            r.values[spec->name] = argv[++i];
        } else {
            r.error = std::string("option ") + spec->name + " needs a value";
        }
    }
    return r;
}

bool ParseInteger(const std::string& text, long long min, long long max, long long& out) {
    // Digits only, so signs, blanks and "+5" are refused before strtoll sees them.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // A number too big for long long sets ERANGE and is refused.
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

std::string OptionHelp(const std::string& option, size_t column, const std::string& text) {
    constexpr size_t kWidth = 79;
    // An option wider than its column pushes its text two blanks on.
    std::string out, line = "  " + option;
    // For example, "  -x" with column 10 pads to 10, while "  --codepage N" (14) grows to 16.
    line.resize(std::max(column, line.size() + 2), ' ');
    const size_t firstWord = line.size();
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        // The first word always goes on the option's line, however long.
        if (line.size() > firstWord && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = std::string(column, ' ') + word;
        } else {
            line += (line.size() > firstWord ? " " : "") + word;
        }
        at = end + 1;
    }
    return out + line + "\n";
}

std::string CodePageHelp(size_t column, const std::string& what, const std::string& more) {
    return OptionHelp("--codepage N", column, what + ": " + SupportedCodePages(true) + more);
}

const OptionSpec kCodePageOption = {"--codepage", nullptr, true};

bool ReadCodePage(const ParsedArgs& a, int& codePage, std::string& usage) {
    // Set first, so on a bad value the caller still holds the default.
    codePage = kDefaultCodePage;
    if (!a.Has("--codepage")) return true;
    long long n = 0;
    // The 0..99999 bound keeps the cast to int from overflowing.
    if (ParseInteger(a.Value("--codepage"), 0, 99999, n) && IsSupportedCodePage(static_cast<int>(n))) {
        codePage = static_cast<int>(n);
        return true;
    }
    usage = "--codepage takes one of " + SupportedCodePages(false);
    return false;
}

}  // namespace sealbox
