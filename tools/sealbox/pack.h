// The pieces of `sealbox pack` (pack.cpp keeps the command): what it was
// asked for, the problems it gathers, and the names of files on the
// command line as each system spells them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codepage.h"
#include "platform/sysutils.h"
#include "stubfile.h"

namespace sealbox {

namespace fs = std::filesystem;

// A problem with the command line or the inputs: exit code 2.
class InputError : public platform::Exception {
public:
    using platform::Exception::Exception;
};

struct PackOptions {
    std::string out, title, stub;  // UTF-8, as given
    std::vector<std::string> licence;  // the lines, in the code page; empty: the stub's own
    int level = 6, codePage = kDefaultCodePage, threads = 0;
    bool store = false, keepCase = false;
    int64_t volumeSize = 0;
    IdentityValues identity;      // in the code page
    IdentityValues identityText;  // as given, in UTF-8
    std::vector<std::string> paths;
    std::vector<std::string> excludes;  // --exclude patterns, as given
    bool excludeVcs = false;
    // SOURCE_DATE_EPOCH: no stored date is later, and dates are taken in
    // UTC, not the packing machine's zone; -1 when it is not set.
    int64_t sourceDateEpoch = -1;
};

// Every problem found with the inputs, reported together: a publisher
// with 64 bad names fixes them after one run, not 64.
using Problems = std::vector<std::string>;

// A path in UTF-8 for messages, and a UTF-8 argument as a path; on
// Windows by the wide name, which spells what the ANSI one may not.
std::string Utf8Of(const fs::path& p);
fs::path PathOf(const std::string& utf8);

}  // namespace sealbox
