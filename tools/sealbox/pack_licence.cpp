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
        platform::TFileStream in(SystemName(shown, "--licence"), platform::fmOpenRead | platform::fmShareDenyWrite);
        if (in.Size() > kMaxLicenceSize)
            throw InputError(platform::Format("the licence %s holds %lld bytes; it may hold at most %lld",
                                              shown.c_str(), static_cast<long long>(in.Size()),
                                              static_cast<long long>(kMaxLicenceSize)));
        text.resize(static_cast<size_t>(in.Size()));
        if (!text.empty()) in.ReadBuffer(&text[0], static_cast<int32_t>(text.size()));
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
