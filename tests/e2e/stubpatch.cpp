// e2e-stub: makes a test installer from the built stub without the packer:
// copies the stub, writes the given identity fields into the block after
// the marker (non-zero filler after each value's NUL and in the gaps, as
// the packer may leave), and appends a trailer.
//
//   e2e-stub IN OUT [--name S] [--version S] [--exe S] [--tour-project S]
//            [--tour-target S] [--trailer N]
//
// A bounded field may be filled to its full width (no NUL); a tour field
// takes at most width - 1 characters. Exit code 0, or 1 with a message.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/ProductIdentity.h"
#include "archive/le.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "e2e-stub: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Fail("usage: e2e-stub IN OUT [--name S] [--version S] [--exe S] ... [--trailer N]");
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size <= 0) return Fail(std::string("cannot read ") + argv[1]);
    std::vector<uint8_t> image(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(image.data()), size)) return Fail(std::string("cannot read ") + argv[1]);

    size_t at = std::string::npos;
    for (size_t i = 0; i + identity::kMarkerSize + identity::kBlockSize <= image.size(); ++i) {
        if (std::memcmp(&image[i], identity::kMarker, identity::kMarkerSize) != 0) continue;
        if (at != std::string::npos) return Fail("the marker occurs more than once");
        at = i;
    }
    if (at == std::string::npos) return Fail("no identity marker");
    uint8_t* block = &image[at + identity::kMarkerSize];

    const struct {
        const char* option;
        const identity::Field& field;
    } options[] = {
        {"--name", identity::kProductName},
        {"--version", identity::kProductVersion},
        {"--exe", identity::kMainExeName},
        {"--tour-project", identity::kTourProjectName},
        {"--tour-target", identity::kTourTargetExe},
    };
    bool trailer = false;
    int32_t trailerValue = 0;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc) return Fail(std::string("no value for ") + argv[i]);
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--trailer") {
            trailer = true;
            trailerValue = static_cast<int32_t>(std::strtoll(value.c_str(), nullptr, 0));
            continue;
        }
        const identity::Field* f = nullptr;
        for (const auto& o : options)
            if (option == o.option) f = &o.field;
        if (!f) return Fail("unknown option " + option);
        const size_t room = f->bounded ? f->width : f->width - 1;
        if (value.size() > room) return Fail(option + " takes at most " + std::to_string(room) + " characters");
        // Filler everywhere the value does not reach, gap included: no
        // reader may take these bytes for part of a value.
        std::memset(block + f->offset, '#', f->width + (f->offset + f->width < identity::kBlockSize ? 2 : 0));
        std::memcpy(block + f->offset, value.data(), value.size());
        if (value.size() < f->width) block[f->offset + value.size()] = 0;
    }
    if (trailer) {
        uint8_t bytes[4];
        archive::PutLE32(bytes, trailerValue);
        image.insert(image.end(), bytes, bytes + 4);
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) return Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
