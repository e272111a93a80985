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
};

struct ParsedArgs {
    std::map<std::string, std::string> values;  // by long name
    std::set<std::string> flags;                // by long name
    std::vector<std::string> positional;
    std::string error;  // non-empty: what was wrong (unknown option,
                        // missing value, an option given twice)

    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
    std::string Value(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
};

ParsedArgs ParseArgs(int argc, char** argv, const std::vector<OptionSpec>& specs);

// Parses a whole decimal number in [min, max]; false for anything else.
bool ParseInteger(const std::string& text, long long min, long long max, long long& out);

}  // namespace sealbox
