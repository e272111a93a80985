// Writes the fuzz target's seed corpus into the folder given: the archives
// of the hostile-input tests, valid and hostile, one file each.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/hostile/corpus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<hostile::Sample> samples = hostile::ValidArchives();
    for (hostile::Sample& s : hostile::HostileArchives()) samples.push_back(std::move(s));
    samples.push_back({"damage", hostile::DamageArchive()});
    for (const hostile::Sample& s : samples) {
        std::ofstream f(dir / s.name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
        if (!f) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", (dir / s.name).string().c_str());
            return 1;
        }
    }
    std::printf("make_seeds: %zu archives in %s\n", samples.size(), dir.string().c_str());
    return 0;
}
