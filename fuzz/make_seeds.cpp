// Writes the fuzz targets' seed corpora into FOLDER/TARGET, one file per
// seed: the hostile-input tests' archives for the restore and the checks,
// installers made of a small PE, an archive with its integrity record and
// a trailer (also signed) for the checks and the lookups, and designs of
// every kind of value, the installer's BackupFile1 among them, for the
// design reader.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/identity.h"
#include "archive/sfx.h"
#include "tests/hostile/corpus.h"
#include "tests/support/archive_builder.h"
#include "tests/support/pe.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A stub with an identity block, then the archive, signing padding and the
// trailer, as the packer lays an installer out.
Bytes Installer(const Bytes& archive, bool sign) {
    std::string block(identity::kBlockSize, '\0');
    block.replace(identity::kProductName.offset, 13, "Keltaro Notes");
    block.replace(identity::kProductVersion.offset, 3, "2.4");
    block.replace(identity::kMainExeName.offset, 9, "notes.exe");
    block.replace(identity::kTourProjectName.offset, 9, "notes.qtp");
    block.replace(identity::kTourTargetExe.offset, 9, "notes.exe");
    Bytes b = support::pe::MiniPe(0x400, identity::kMarker + block);
    const size_t start = b.size();
    b.insert(b.end(), archive.begin(), archive.end());
    while ((b.size() + archive::kTrailerSize) % archive::kSignAlignment) b.push_back(0);
    b.resize(b.size() + archive::kTrailerSize);
    archive::PutLE32(&b[b.size() - archive::kTrailerSize], static_cast<int32_t>(start));
    if (sign) support::pe::SignLikeASigner(b);
    return b;
}

// The installer's own BackupFile1, cut from its window design, inside a
// form of the design target's classes.
std::string InstallerBackupDesign() {
    std::ifstream f(SEALBOX_SOURCE_DIR "/app/SFXMain.dfm", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    const std::string dfm = text.str();
    const size_t from = dfm.find("  object BackupFile1: TBackupFile");
    const size_t to = dfm.find("\n  end\n", from);
    if (from == std::string::npos || to == std::string::npos) return std::string();
    return "object Form1: TTestForm\n" + dfm.substr(from, to + 7 - from) + "end\n";
}

const char* const kDesigns[] = {
    "object Form1: TTestForm\n"
    "  Caption = 'SelfExtractor'\n"
    "  BorderIcons = [biSystemMenu, biMinimize]\n"
    "  Color = clNavy\n"
    "  object Panel1: TTestControl\n"
    "    Align = alBottom\n"
    "    Left = $FFFFFFFF\n"
    "    object Button1: TTestControl\n"
    "      Caption = 'Yes, I agree' +\n        ' with this'#13#10'agreement'\n"
    "      OnClick = Button1Click\n"
    "      Visible = False\n"
    "    end\n"
    "  end\n"
    "  object Memo1: TTestControl\n"
    "    Lines.Strings = (\n      'First line'\n      ''\n      'It''s'#9'tabbed' + ' and joined')\n"
    "  end\n"
    "end\n",
    "object F: TTestForm\n  Left = -2147483648\n  BorderIcons = []\nend\n",
};

struct Target {
    const char* name;
    std::vector<hostile::Sample> seeds;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];

    std::vector<hostile::Sample> archives = hostile::ValidArchives();
    for (hostile::Sample& s : hostile::HostileArchives()) archives.push_back(std::move(s));
    archives.push_back({"damage", hostile::DamageArchive()});

    const std::vector<fixture::MemoryFile> files = {{"c:\\demo\\readme.txt", fixture::kStamp, "Read me.\r\n"},
                                                    {"c:\\demo\\notes.exe", fixture::kStamp, fixture::Noise(300)},
                                                    {"c:\\demo\\empty", fixture::kStamp, ""}};
    const Bytes recorded = fixture::BuildArchive(files);
    // As the packer writes it: the code page recorded before the sum.
    fixture::BuildOptions packed;
    packed.writer.codePage = 1251;
    const Bytes withCodePage = fixture::BuildArchive(files, packed);
    const std::vector<hostile::Sample> installers = {
        {"installer", Installer(recorded, false)},
        {"installer-codepage", Installer(withCodePage, false)},
        {"installer-signed", Installer(recorded, true)},
        {"installer-old", Installer(hostile::ValidArchives()[1].bytes, false)},
    };

    std::vector<Target> targets = {{"restore", archives}, {"check", archives}, {"identity", installers}, {"design", {}}};
    targets[0].seeds.push_back({"recorded", recorded});
    targets[1].seeds.push_back({"recorded", recorded});
    targets[0].seeds.push_back({"codepage", withCodePage});
    targets[1].seeds.push_back({"codepage", withCodePage});
    targets[1].seeds.insert(targets[1].seeds.end(), installers.begin(), installers.end());
    targets[3].seeds.push_back({"installer-backup", FromText(InstallerBackupDesign())});
    int i = 0;
    for (const char* d : kDesigns) targets[3].seeds.push_back({"design-" + std::to_string(i++), FromText(d)});

    size_t count = 0;
    for (const Target& t : targets) {
        std::filesystem::create_directories(dir / t.name);
        for (const hostile::Sample& s : t.seeds) {
            std::ofstream f(dir / t.name / s.name, std::ios::binary);
            f.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
            if (!f) {
                std::fprintf(stderr, "make_seeds: cannot write %s\n", (dir / t.name / s.name).string().c_str());
                return 1;
            }
            ++count;
        }
    }
    std::printf("make_seeds: %zu seeds in %s\n", count, dir.string().c_str());
    return 0;
}
