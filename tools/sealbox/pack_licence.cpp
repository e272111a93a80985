#include "pack_licence.h"

#include "licence.h"
#include "platform/streams.h"

namespace sealbox {

namespace {

// The most a licence file may hold: far more than anyone reads in the
// agreement window, and the whole design is held in memory twice.
constexpr int64_t kMaxLicenceSize = 1 << 20;

}  // namespace

std::vector<std::string> ReadLicence(const std::string& shown, int codePage, Problems& problems) {
    if (shown.empty()) throw InputError("--licence needs a file name");
    std::string text;
    try {
        // Read to its end, not by its size: a pipe ("<(...)" in a shell)
        // has none.
        platform::TFileStream in(shown, platform::fmOpenRead | platform::fmShareDenyWrite);
        char buf[1 << 16];
        for (int32_t n; (n = in.Read(buf, sizeof buf)) > 0;) {
            text.append(buf, static_cast<size_t>(n));
            if (static_cast<int64_t>(text.size()) > kMaxLicenceSize)
                throw InputError(platform::Format("the licence %s holds more than %lld bytes, the most it may hold",
                                                  shown.c_str(), static_cast<long long>(kMaxLicenceSize)));
        }
    } catch (const platform::EStreamError& e) {
        throw InputError("the licence: " + e.Message());
    }
    std::vector<std::string> lines;
    std::string error;
    if (!LicenceLines(text, lines, error)) throw InputError("the licence " + shown + " " + error);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string converted;
        if (!ToCodePage(lines[i], codePage, converted, error))
            problems.push_back(platform::Format("the licence %s, line %d: %s", shown.c_str(), static_cast<int>(i + 1),
                                                error.c_str()));
        lines[i] = std::move(converted);
    }
    return lines;
}

}  // namespace sealbox
