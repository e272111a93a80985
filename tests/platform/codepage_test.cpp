// The conversion of names and texts into the installer's code page: exact
// forms in each code page, refusals instead of look-alikes, and the way
// back that list and extract show names with.
#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

using platform::FromCodePage;
using platform::ToCodePage;

// Every character of every supported code page: its bytes read as text
// and written back give the same text, so what the packer writes is what
// the installer reads, on either system's tables. A lead byte that is no
// character alone is tried with every trail byte.
TEST(CodePage, EveryCharacterOfEveryTableRoundTrips) {
    struct Table {
        int codePage;
        int characters;  // at least this many beyond ASCII, so no table is empty
    } tables[] = {{1250, 120}, {1251, 120}, {1252, 120}, {1253, 100}, {1254, 120}, {1257, 100},
                  {932, 7000}, {936, 20000}, {949, 17000}, {950, 13000}};
    for (const Table& t : tables) {
        SCOPED_TRACE(t.codePage);
        int characters = 0, failures = 0;
        const auto roundTrip = [&](const std::string& bytes) {
            std::string text, back, again, error;
            if (!FromCodePage(bytes, t.codePage, text)) return false;
            ++characters;
            if (!ToCodePage(text, t.codePage, back, error) || !FromCodePage(back, t.codePage, again) ||
                again != text) {
                if (++failures <= 5) ADD_FAILURE() << "bytes " << platform::ShownText(bytes, 0) << " read as " << text;
            }
            return true;
        };
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            if (roundTrip(std::string(1, static_cast<char>(lead)))) continue;
            for (int trail = 0x40; trail <= 0xFE; ++trail)
                roundTrip(std::string{static_cast<char>(lead), static_cast<char>(trail)});
        }
        EXPECT_GE(characters, t.characters);
        EXPECT_EQ(failures, 0);
    }
}

// What Windows counts in its path limits: UTF-16 units, not bytes.
TEST(CodePage, Utf16LengthCountsWhatWindowsCounts) {
    const std::pair<std::string, size_t> cases[] = {
        {"", 0}, {"abc", 3}, {"café", 4}, {"справка.txt", 11}, {"日本語", 3}, {"😀", 2}, {"a\xFF" "b", 3},
        {"a\xE6\x97", 3},  // a cut-off sequence counts a unit a byte
    };
    for (const auto& [text, units] : cases) EXPECT_EQ(platform::Utf16Length(text), units) << text;
}

TEST(CodePage, ExactFormsRoundTrip) {
    struct Case {
        int codePage;
        std::string text, bytes;
    };
    const Case cases[] = {
        {1252, "Café Ünïcode €", "Caf\xE9 \xDCn\xEF" "code \x80"},
        {1250, "Dvořák", "Dvo\xF8\xE1k"},
        {1251, "Жёлтый", "\xC6\xB8\xEB\xF2\xFB\xE9"},
        {1253, "Ωμέγα", "\xD9\xEC\xDD\xE3\xE1"},
        {1254, "Doğan", "Do\xF0" "an"},
        {1257, "Lietuvų", "Lietuv\xF8"},
        // A trail byte in 'A'..'Z' (ア is 0x83 0x41) and the backslash byte
        // (表 is 0x95 0x5C): whatever handles names must not take them apart.
        {932, "日本アプリ表", "\x93\xFA\x96\x7B\x83\x41\x83\x76\x83\x8A\x95\x5C"},
        {936, "中文 €", "\xD6\xD0\xCE\xC4 \x80"},
        {949, "한글", "\xC7\xD1\xB1\xDB"},
        {950, "臺灣", "\xBB\x4F\xC6\x57"},
        // A code page's own question mark is a character like any other.
        {1252, "what? no.txt", "what? no.txt"},
        {932, "?", "?"},
        {1252, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.text);
        std::string out, error, back;
        ASSERT_TRUE(ToCodePage(c.text, c.codePage, out, error)) << error;
        EXPECT_EQ(out, c.bytes);
        EXPECT_TRUE(FromCodePage(out, c.codePage, back));
        EXPECT_EQ(back, c.text);
    }
}

TEST(CodePage, RefusesWhatTheCodePageCannotHold) {
    struct Case {
        int codePage;
        std::string text, error;
    };
    const Case cases[] = {
        {1252, "日本 Notes", "the character '日' (U+65E5) is not in code page 1252"},
        // Best fits: 1252 would write 'A' for 'Ā', 932 the backslash byte
        // for the yen sign and 0x8160 (read back as '～') for '〜'.
        {1252, "Ā", "the character 'Ā' (U+0100) is not in code page 1252"},
        {932, "¥100", "the character '¥' (U+00A5) is not in code page 932"},
        {932, "〜", "the character '〜' (U+301C) is not in code page 932"},
        {1251, "café", "the character 'é' (U+00E9) is not in code page 1251"},
        {949, "日本語😀", "the character '😀' (U+1F600) is not in code page 949"},
        {1252, "a\xE9z", "the text is no valid UTF-8 (byte 0xE9 at offset 1)"},
        {1252, "\xC0\xAF", "the text is no valid UTF-8 (byte 0xC0 at offset 0)"},  // overlong '/'
        {1252, "\xED\xA0\x80", "the text is no valid UTF-8 (byte 0xED at offset 0)"},  // surrogate
        {437, "a", "code page 437 is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out, error;
        EXPECT_FALSE(ToCodePage(c.text, c.codePage, out, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CodePage, BytesThatAreNoCharacterShowAsEscapes) {
    struct Case {
        int codePage;
        std::string bytes, shown;
    };
    const Case cases[] = {
        {932, "a\x81 b", "a\\x81 b"},    // a lead byte with no valid trail
        {932, "ab\x93", "ab\\x93"},      // a lead byte at the end
        {949, "\xFF\xC7\xD1", "\\xFF한"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string out;
        EXPECT_FALSE(FromCodePage(c.bytes, c.codePage, out));
        EXPECT_EQ(out, c.shown);
        // Text a program uses (a product's name) gets the replacement
        // character instead: an escape's backslash would split a name.
        std::string replaced = c.shown;
        for (size_t at; (at = replaced.find("\\x")) != std::string::npos;) replaced.replace(at, 4, "\uFFFD");
        EXPECT_EQ(platform::TextFromCodePage(c.bytes, c.codePage), replaced);
    }
}

}  // namespace
