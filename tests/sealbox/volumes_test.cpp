// A split archive read back by "sealbox extract" and "sealbox test" with
// no one at the terminal (stdin is /dev/null): the volumes beside the first
// are taken without a question, a missing one ends the run naming the file,
// and a marker leading back to a volume already read stops instead of
// going round for ever.
#include <gtest/gtest.h>

#include "helpers.h"

namespace {

using sbtest::Sealbox;
using sbtest::WriteFile;
using support::TempDir;

// Replaces the digits of the continuation marker in a volume.
void RetargetMarker(const std::string& volume, const std::string& digits) {
    std::string bytes = support::ReadFile(volume).value_or("");
    const size_t at = bytes.find("NEXT:DISK");
    ASSERT_NE(at, std::string::npos) << volume;
    bytes.replace(at + 9, 3, digits);
    WriteFile(volume, bytes);
}

TEST(SplitArchive, ReadWithoutATerminal) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> damage;
        // What extract says on stderr and test on stdout; "" for success.
        std::string extractSays, testSays;
    };
    const Case cases[] = {
        {"all volumes beside the first", [](TempDir&) {}, "", ""},
        {"second volume missing", [](TempDir& d) { std::filesystem::remove(d / "set.002"); },
         "volume 2 is missing: ", "set.002"},
        {"last volume missing", [](TempDir& d) { std::filesystem::remove(d / "set.003"); },
         "volume 3 is missing: ", "set.003"},
        {"volume continues into itself", [](TempDir& d) { RetargetMarker(d / "set.002", "002"); },
         "set.002 continues into volume 2, which was read before", "volume 002"},
        {"volume continues into the first", [](TempDir& d) { RetargetMarker(d / "set.002", "001"); },
         // The walker of test counts the first volume apart and looks for set.001.
         "set.002 continues into volume 1, which was read before", "set.001"},
    };
    const std::string big = sbtest::Noise(40000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "in/big.bin", big);
        WriteFile(dir / "in/small.txt", "small");
        sbtest::RunResult r =
            Sealbox({"pack", "-o", dir / "set.arc", "--volume-size", "20000", dir / "in"}, dir.Native());
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(dir.List(), (std::vector<std::string>{"in", "set.002", "set.003", "set.arc"}));
        c.damage(dir);

        const int code = c.extractSays.empty() ? 0 : 1;
        r = Sealbox({"extract", dir / "set.arc", "-d", dir / "out"}, dir.Native());
        EXPECT_EQ(r.code, code) << r.err;
        // Never the component's question: it would wait for an answer that
        // cannot come and then cancel without saying why.
        EXPECT_EQ(r.err.find("insert disk"), std::string::npos) << r.err;
        if (code == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(support::ReadFile(dir / "out/big.bin") == big);
            EXPECT_EQ(support::ReadFile(dir / "out/small.txt"), "small");
        } else {
            EXPECT_NE(r.err.find(c.extractSays), std::string::npos) << r.err;
        }

        r = Sealbox({"test", dir / "set.arc"}, dir.Native());
        EXPECT_EQ(r.code, code) << r.out;
        EXPECT_NE(r.out.find(c.testSays), std::string::npos) << r.out;
    }
}

}  // namespace
