#include "glob.h"

#include <cctype>

namespace sealbox {

namespace {

// The character classes a bracket may name ("[[:digit:]]"), as the C
// library's tests in its default locale.
bool InNamedClass(const std::string& name, char c) {
    static const struct {
        const char* name;
        int (*test)(int);
    } kClasses[] = {
        {"alnum", [](int ch) { return std::isalnum(ch); }},  {"alpha", [](int ch) { return std::isalpha(ch); }},
        {"blank", [](int ch) { return std::isblank(ch); }},  {"cntrl", [](int ch) { return std::iscntrl(ch); }},
        {"digit", [](int ch) { return std::isdigit(ch); }},  {"graph", [](int ch) { return std::isgraph(ch); }},
        {"lower", [](int ch) { return std::islower(ch); }},  {"print", [](int ch) { return std::isprint(ch); }},
        {"punct", [](int ch) { return std::ispunct(ch); }},  {"space", [](int ch) { return std::isspace(ch); }},
        {"upper", [](int ch) { return std::isupper(ch); }},  {"xdigit", [](int ch) { return std::isxdigit(ch); }},
    };
    for (const auto& k : kClasses)
        if (name == k.name) return k.test(static_cast<unsigned char>(c)) != 0;
    return false;
}

// Where the bracket whose characters begin at i closes: a "]" first among
// them is one of them, and a named class "[:name:]" holds its own "]".
// npos when it does not close.
size_t BracketEnd(const std::string& pattern, size_t i) {
    if (i < pattern.size() && pattern[i] == ']') ++i;
    while (i < pattern.size() && pattern[i] != ']') {
        const size_t named = pattern.compare(i, 2, "[:") == 0 ? pattern.find(":]", i + 2) : std::string::npos;
        i = named != std::string::npos ? named + 2 : i + 1;
    }
    return i < pattern.size() ? i : std::string::npos;
}

// Whether c matches the pattern's element at p ("?", a class "[a-z]",
// "[!.]" or "[[:digit:]_]", "\\x" or a plain character); moves p past that
// element. A "[" without its "]" is a plain character.
bool MatchOne(const std::string& pattern, size_t& p, char c) {
    const char first = pattern[p];
    if (first == '?') return ++p, true;
    if (first == '\\' && p + 1 < pattern.size()) return p += 2, pattern[p - 1] == c;
    if (first != '[') return ++p, first == c;
    size_t i = p + 1;
    const bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate) ++i;
    const size_t close = BracketEnd(pattern, i);
    if (close == std::string::npos) return ++p, first == c;
    bool in = false;
    for (; i < close; ++i) {
        const size_t named = pattern.compare(i, 2, "[:") == 0 ? pattern.find(":]", i + 2) : std::string::npos;
        if (named != std::string::npos && named < close) {
            in |= InNamedClass(pattern.substr(i + 2, named - i - 2), c);
            i = named + 1;
        } else if (i + 2 < close && pattern[i + 1] == '-') {
            in |= c >= pattern[i] && c <= pattern[i + 2];
            i += 2;
        } else {
            in |= pattern[i] == c;
        }
    }
    p = close + 1;
    return in != negate;
}

}  // namespace

bool GlobMatch(const std::string& pattern, const std::string& text) {
    size_t p = 0, t = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
            continue;
        }
        size_t next = p;
        if (p < pattern.size() && MatchOne(pattern, next, text[t])) {
            p = next;
            ++t;
        } else if (starP != std::string::npos) {
            // The last star takes one more character and the rest is tried again.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace sealbox
