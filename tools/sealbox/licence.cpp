/*
 * Reads and rewrites the licence held in the installer stub's form design, the text of its RCDATA
 * resource TFORM1. FindList scans the design line by line, using TrimmedLine, for Memo1's
 * Lines.Strings property, and returns where its value starts and ends in the raw text.
 * ReplaceLicence splices a newly written list into exactly that span and keeps every byte outside
 * it. LicenceLines splits a licence file into the lines to write. StubLicence and SetStubLicence
 * join these steps to a PE image through the resource reader and writer.
 */
#include "licence.h"

#include "peresource.h"
#include "platform/design.h"

namespace sealbox {

namespace {

const char kDesignResource[] = "TFORM1";
const char kMemoLine[] = "object Memo1: TMemo";
const char kLinesProperty[] = "Lines.Strings";
// The UTF-8 byte order mark, which LicenceLines skips when a licence file starts with it.
const char kBom[] = "\xEF\xBB\xBF";

// The text of the line at `at` without its indentation and line end.
std::string TrimmedLine(const std::string& s, size_t at, size_t& next) {
    next = s.find('\n', at);
    if (next == std::string::npos) next = s.size();
    size_t begin = s.find_first_not_of(" \t", at), end = next;
    // On a blank or space-only line no character is found before next, or npos is returned, so
    // begin is clamped to give an empty result.
    if (begin > end) begin = end;
    while (end > begin && (s[end - 1] == '\r' || s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    // next steps past the LF so that the caller's loop starts on the following line; at the end of
    // the text it stays at size.
    if (next < s.size()) ++next;
    return s.substr(begin, end - begin);
}

// Where Memo1's list is: from its "(" to just after its ")", and the
// indentation of the line that names the property.
struct ListSpan {
    size_t begin = 0, end = 0;
    std::string indent;
    std::vector<std::string> items;
};

// Looks at Memo1's own lines only: up to its first nested object or its
// "end", so that another component's list is never taken for it.
ListSpan FindList(const std::string& design) {
    size_t at = 0, next = 0;
    bool inMemo = false;
    for (; at < design.size(); at = next) {
        const std::string line = TrimmedLine(design, at, next);
        if (!inMemo) {
            // The lines before Memo1 are skipped, and the whole trimmed line must match.
            inMemo = line == kMemoLine;
            continue;
        }
        if (line == "end" || line.compare(0, 7, "object ") == 0) break;
        // The trimmed line only has to begin with the property name; the "=" is checked in the raw
        // text.
        if (line.compare(0, sizeof kLinesProperty - 1, kLinesProperty) != 0) continue;
        const size_t name = design.find(kLinesProperty, at);
        size_t pos = design.find_first_not_of(" \t", name + sizeof kLinesProperty - 1);
        if (pos == std::string::npos || design[pos] != '=') break;
        ListSpan span;
        // The indent is the raw text from the start of the line to the property name, tabs and
        // spaces as they stand, and the new list is written with it.
        span.indent = design.substr(at, name - at);
        span.begin = design.find_first_not_of(" \t", pos + 1);
        if (span.begin == std::string::npos) break;
        pos = span.begin;
        // ReadDesignStringList advances pos past the list, which marks span.end.
        span.items = platform::ReadDesignStringList(design, pos);
        span.end = pos;
        return span;
    }
    // Reached when Memo1 is absent, when its own lines end before a Lines.Strings, or when the
    // property has no "=" or no value after it.
    throw platform::EReadError(std::string("the design has no ") + kMemoLine + " with " + kLinesProperty);
}

}  // namespace

bool LicenceLines(const std::string& text, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    // The BOM is skipped when splitting lines and when testing for emptiness, but the NUL search
    // covers the whole text.
    const size_t start = text.compare(0, 3, kBom) == 0 ? 3 : 0;
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        error = "holds a NUL byte at offset " + std::to_string(nul);
        return false;
    }
    for (size_t at = start; at < text.size();) {
        size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        // Only a CR right before the line end is dropped: "a\r\nb\n" gives "a" and "b", with no
        // empty last line, because the loop stops at size.
        if (end > at && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(at, end - at));
        at = next;
    }
    // Text made only of spaces, tabs and line ends counts as empty, even though lines holds
    // entries.
    if (lines.empty() || text.find_first_not_of(" \t\r\n", start) == std::string::npos) {
        error = "is empty";
        return false;
    }
    return true;
}

std::string ReplaceLicence(const std::string& design, const std::vector<std::string>& lines) {
    const ListSpan span = FindList(design);
    // Everything before span.begin and from span.end on is kept byte for byte.
    return design.substr(0, span.begin) + platform::WriteDesignStringList(lines, span.indent) +
           design.substr(span.end);
}

std::vector<std::string> DesignLicence(const std::string& design) { return FindList(design).items; }

std::vector<std::string> StubLicence(const std::vector<uint8_t>& image) {
    return DesignLicence(ReadRcData(image, kDesignResource));
}

void SetStubLicence(std::vector<uint8_t>& image, const std::vector<std::string>& lines) {
    ReplaceRcData(image, kDesignResource, ReplaceLicence(ReadRcData(image, kDesignResource), lines));
}

}  // namespace sealbox
