// The identity block's read rules over blocks the packer could write:
// bounded fields stop at their width, tour fields at their NUL, and bytes
// after a NUL or in the gaps never reach a value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/ProductIdentity.h"

namespace {

using identity::Field;

// A heap block of exactly 188 bytes, so reading past its end shows under
// AddressSanitizer. Every byte starts as non-zero filler.
struct Block {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[identity::kBlockSize]};
    Block() { std::memset(bytes.get(), '~', identity::kBlockSize); }
    // Writes text at the field's start; a NUL follows when it fits.
    Block& Put(const Field& f, const std::string& text) {
        std::memcpy(bytes.get() + f.offset, text.data(), text.size());
        if (text.size() < f.width) bytes[f.offset + text.size()] = 0;
        return *this;
    }
    std::string Read(const Field& f) const {
        return f.bounded ? identity::ReadBounded(bytes.get(), f) : identity::ReadUnbounded(bytes.get(), f);
    }
    std::string ReadSafe(const Field& f) const {
        return identity::ReadFieldSafe(bytes.get(), bytes.get() + identity::kBlockSize, f);
    }
};

struct Case {
    const char* what;
    const Field& field;
    std::string stored;  // what the packer wrote (a NUL follows when shorter than the field)
    std::string value;   // what the reader must return
};

TEST(IdentityBlock, ReadsEachFieldByItsRule) {
    const std::string name50(50, 'N'), version10 = "10.20.30.4", exe20 = "ABCDEFGHIJKLMNOP.exe";
    const std::string tour49(49, 'T');
    const Case cases[] = {
        {"full-width name: all 50, gap and version never leak", identity::kProductName, name50, name50},
        {"full-width version", identity::kProductVersion, version10, version10},
        {"full-width main executable", identity::kMainExeName, exe20, exe20},
        {"short name, filler after its NUL", identity::kProductName, "Acme Writer", "Acme Writer"},
        {"empty name", identity::kProductName, "", ""},
        {"empty version", identity::kProductVersion, "", ""},
        {"empty main executable", identity::kMainExeName, "", ""},
        {"49-character tour project", identity::kTourProjectName, tour49, tour49},
        {"49-character tour target", identity::kTourTargetExe, tour49, tour49},
        {"short tour target", identity::kTourTargetExe, "viewer.exe", "viewer.exe"},
        {"empty tour project", identity::kTourProjectName, "", ""},
        {"blanks and high bytes taken as they stand", identity::kProductName, " Caf\xE9 & Co ", " Caf\xE9 & Co "},
    };
    for (const Case& c : cases) {
        Block b;
        b.Put(c.field, c.stored);
        EXPECT_EQ(b.Read(c.field), c.value) << c.what;
        EXPECT_EQ(b.ReadSafe(c.field), c.value) << c.what;
    }
}

TEST(IdentityBlock, FieldsDoNotDisturbEachOther) {
    Block b;
    b.Put(identity::kProductName, std::string(50, 'N'))
        .Put(identity::kProductVersion, "1234567890")
        .Put(identity::kMainExeName, "main.exe")
        .Put(identity::kTourProjectName, "tour.qtp")
        .Put(identity::kTourTargetExe, "main.exe");
    EXPECT_EQ(b.Read(identity::kProductName) + " v" + b.Read(identity::kProductVersion),
              std::string(50, 'N') + " v1234567890");
    EXPECT_EQ(b.Read(identity::kMainExeName), "main.exe");
    EXPECT_EQ(b.Read(identity::kTourProjectName), "tour.qtp");
    EXPECT_EQ(b.Read(identity::kTourTargetExe), "main.exe");
}

// A damaged block whose last tour field has no NUL at all: the safe read
// (the packer's) stops at the block's end instead of running past it.
TEST(IdentityBlock, SafeReadStopsAtTheEndOfADamagedBlock) {
    Block b;
    std::memset(b.bytes.get() + identity::kTourTargetExe.offset, 'X', identity::kTourTargetExe.width);
    EXPECT_EQ(b.ReadSafe(identity::kTourTargetExe), std::string(50, 'X'));
}

}  // namespace
