// sealbox test: decodes every block of every entry, in every volume,
// checks each zlib stream (complete, Adler-32, at most 16,384 bytes), and
// checks that the header and the file list agree with the entries. Nothing
// is written.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/check.h"
#include "args.h"
#include "codepage.h"
#include "commands.h"
#include "input.h"
#include "platform/streams.h"
#include "platform/sysutils.h"

namespace sealbox {

namespace {

// The usage text joins a fixed part, the shared code-page paragraph from CodePageHelp and the
// exit-code list, so the option's wording matches the other commands that use it.
const std::string kTestHelp = std::string(
    "usage: sealbox test [--sfx|--stream] [--codepage N] FILE\n"
    "\n"
    "Checks an archive (a self-extracting installer when FILE begins with \"MZ\",\n"
    "else a standalone archive with its continuation volumes) without writing\n"
    "anything. First its integrity record, when it has one: the checksum of\n"
    "every archive byte. Then every block of every entry is decoded: each\n"
    "compressed block must be one zlib stream that ends inside its block, passes\n"
    "its Adler-32 check and decodes to at most 16,384 bytes. The header's\n"
    "TotalBytes and FileCount and the FILE:LIST text must agree with the\n"
    "entries, and the archive must end where its file (or an installer's\n"
    "trailer) does. Each fault is printed with where it lies.\n"
    "\n"
    "options:\n"
    "  --sfx      treat FILE as an installer even without \"MZ\"\n"
    "  --stream   read FILE as one archive stream from offset 0\n"
    ) + CodePageHelp(13, "the code page of the names in messages",
                     "; without it, the one the archive records") +
    "\n"
    "Exit codes: 0 intact, 1 broken, 2 usage error or FILE cannot be read.\n";

// Besides the two mode switches, the table takes the shared code-page option, and --help also
// answers to -h.
const std::vector<OptionSpec> kTestOptions = {
    {"--sfx", nullptr, false}, {"--stream", nullptr, false}, kCodePageOption, {"--help", "-h", false}};

}  // namespace

int CmdTest(int argc, char** argv) {
    ArchiveCommand c = StartArchiveCommand("test", argc, argv, kTestOptions, kTestHelp);
    // A non-negative exitCode means the start-up step already settled the outcome, such as help or
    // a usage error, so that code is returned unchanged.
    if (c.exitCode >= 0) return c.exitCode;
    ArchiveInput& in = c.in;
    const int codePage = c.codePage;
    const std::string& file = in.file;

    install::CheckOptions options;
    // The check is asked to decode every block, not only to read the archive's structure.
    options.decodeAll = true;
    // codePage is captured by value, so each name quoted in a problem is rendered in the chosen
    // code page.
    options.showName = [codePage](const std::string& name) { return ShownText(name, codePage); };
    const archive::CheckReport report = in.Check(options);

    // Every problem is printed before the verdict, so one run lists all faults found, with the
    // location in parentheses only when one is given.
    for (const archive::CheckProblem& p : report.problems) {
        if (p.where.empty())
            std::printf("%s: %s\n", file.c_str(), p.what.c_str());
        else
            std::printf("%s: %s (%s)\n", file.c_str(), p.what.c_str(), p.where.c_str());
    }
    // Any problem that makes Ok() false ends with the failure code, and no summary is printed.
    if (!report.Ok()) return kExitFailed;
    // The counts are cast to long long so they always match %lld, whatever the report fields'
    // types.
    std::printf("%s: intact: %lld files, %lld bytes in %lld blocks, %s\n", file.c_str(),
                static_cast<long long>(report.files), static_cast<long long>(report.bytes),
                static_cast<long long>(report.blocks),
                report.hasRecord ? "checksum matches" : "no integrity record");
    return kExitOk;
}

}  // namespace sealbox
