// Command-line parsing shared by the packer's commands: long options with
// or without a value ("--level 9", "--level=9"), one-letter aliases, "--"
// ending the options, everything else positional.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sealbox {

struct OptionSpec {
    const char* name;   // "--level"
    const char* alias;  // "-o", or nullptr
    bool takesValue;
    bool repeatable = false;  // given any number of times, each value kept
};

struct ParsedArgs {
    std::map<std::string, std::string> values;  // by long name
    std::map<std::string, std::vector<std::string>> lists;  // a repeatable option's values, in order
    std::set<std::string> flags;                // by long name
    std::vector<std::string> positional;
    std::string error;  // non-empty: what was wrong (unknown option,
                        // missing value, an option not repeatable given twice)

    bool Has(const std::string& name) const { return values.count(name) || flags.count(name) || lists.count(name); }
    const std::vector<std::string>& List(const std::string& name) const {
        static const std::vector<std::string> kNone;
        auto it = lists.find(name);
        return it == lists.end() ? kNone : it->second;
    }
    std::string Value(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
};

ParsedArgs ParseArgs(int argc, char** argv, const std::vector<OptionSpec>& specs);

// Parses a whole decimal number in [min, max]; false for anything else.
bool ParseInteger(const std::string& text, long long min, long long max, long long& out);

// The option every command takes for the code page that names and texts
// are stored in.
extern const OptionSpec kCodePageOption;

// An option's lines in a help text: "  OPTION" padded to column, then
// text, its words wrapped at column 79 and its further lines begun at
// column.
std::string OptionHelp(const std::string& option, size_t column, const std::string& text);

// The help lines of --codepage (OptionHelp): what the code page is of,
// then the supported code pages, then more (may be empty).
std::string CodePageHelp(size_t column, const std::string& what, const std::string& more);

// The value of --codepage (kDefaultCodePage without it); false with usage
// set when it is no supported code page.
bool ReadCodePage(const ParsedArgs& a, int& codePage, std::string& usage);

}  // namespace sealbox
