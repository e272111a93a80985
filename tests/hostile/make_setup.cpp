// hostile-setup STUB OUT: an installer that attacks itself: the stub image
// (its identity already written), the archive InstallerAttackArchive, and
// the trailer naming where that archive starts. The packer refuses such
// names, so the test puts the file together itself.
#include <cstdio>
#include <fstream>

#include "tests/hostile/corpus.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostile-setup STUB OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    hostile::Bytes file(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) in.seekg(0);
    if (size <= 0 || !in.read(reinterpret_cast<char*>(file.data()), size)) {
        std::fprintf(stderr, "hostile-setup: cannot read %s\n", argv[1]);
        return 1;
    }
    const int32_t offset = static_cast<int32_t>(file.size());
    const hostile::Bytes archive = hostile::InstallerAttackArchive();
    file.insert(file.end(), archive.begin(), archive.end());
    uint8_t trailer[4];
    archive::PutLE32(trailer, offset);
    file.insert(file.end(), trailer, trailer + 4);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "hostile-setup: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
