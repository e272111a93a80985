// Writer of window designs (design.h), and the reading of one string list
// on its own (a tool that rewrites a design's list). Apart from the reader
// so that a program that only reads whole designs (the installer) does not
// carry them.
#include "design.h"

#include <algorithm>

namespace platform {

// Only writing reads a value back out of a component.
PropValue PropInfo::get(TComponent& c) const {
    PropValue v;
    v.kind = kind;
    read(c, v);
    switch (kind) {
        case PropKind::Integer:
        case PropKind::Boolean:
        case PropKind::Enumeration:
        case PropKind::Set:
            v.boolean = v.integer != 0;
            if (kind == PropKind::Enumeration && v.integer >= 0 && v.integer < static_cast<long long>(names.size()))
                v.text = names[static_cast<size_t>(v.integer)];
            if (kind == PropKind::Set) v.items = detail::SetMembers(names, v.integer);
            break;
        default: break;
    }
    return v;
}

namespace {

using detail::kMaxDepth;
using detail::Lower;
using detail::SameText;

[[noreturn]] void Fail(int line, const char* what) {
    throw EReadError("Line " + std::to_string(line) + ": " + what);
}

// Longest run of characters in one quoted piece before the writer breaks
// the string with + onto the next line.
constexpr size_t kPieceLength = 64;

std::string Quote(const std::string& s) {
    if (s.empty()) return "''";
    std::string out;
    bool inQuotes = false;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            if (!inQuotes) out += '\'';
            inQuotes = true;
            out += c;
            if (c == '\'') out += '\'';
        } else {
            if (inQuotes) out += '\'';
            inQuotes = false;
            out += '#';
            out += std::to_string(u);
        }
    }
    if (inQuotes) out += '\'';
    return out;
}

// A string value, split with + into pieces of kPieceLength characters.
std::string QuoteSplit(const std::string& s, const std::string& indent) {
    if (s.size() <= kPieceLength) return Quote(s);
    std::string out;
    for (size_t i = 0; i < s.size(); i += kPieceLength) {
        if (i) out += " +\n" + indent;
        out += Quote(s.substr(i, kPieceLength));
    }
    return out;
}

bool IsDefault(const PropInfo& info, const PropValue& v) {
    if (!info.defaultValue) return false;
    switch (info.kind) {
        case PropKind::Boolean: return (v.boolean ? 1 : 0) == *info.defaultValue;
        case PropKind::Integer:
        case PropKind::Enumeration:
        case PropKind::Set: return v.integer == *info.defaultValue;
        default: return false;
    }
}

class Writer {
public:
    explicit Writer(TComponent& root) : root_(root) {}

    std::string Write() {
        WriteObject(root_, 0);
        return std::move(out_);
    }

private:
    // The component a design writes c under: its parent when the root owns
    // that parent, the root otherwise.
    TComponent* WrittenUnder(const TComponent& c) const {
        TComponent* parent = c.GetParentComponent();
        if (parent && parent != &c)
            for (const auto& owned : root_.Components())
                if (owned.get() == parent) return parent;
        return &root_;
    }

    void WriteObject(TComponent& comp, int depth) {
        const std::string indent(static_cast<size_t>(depth) * 2, ' ');
        const std::string inner = indent + "  ";
        out_ += indent + "object " + comp.Name() + ": " + comp.ClassName() + "\n";
        PropertyList props;
        comp.DefineProperties(props);
        for (const PropInfo& info : props.Items()) {
            if (SameText(info.name, "Name")) continue;
            PropValue v = info.get(comp);
            if (IsDefault(info, v)) continue;
            std::string value;
            std::string name = info.name;
            switch (info.kind) {
                case PropKind::Integer:
                    value = std::to_string(v.integer);
                    for (const auto& [identName, identValue] : info.idents)
                        if (identValue == v.integer) {
                            value = identName;
                            break;
                        }
                    break;
                case PropKind::Boolean: value = v.boolean ? "True" : "False"; break;
                case PropKind::String:
                    if (v.text.empty()) continue;
                    value = QuoteSplit(v.text, inner + "  ");
                    break;
                case PropKind::Enumeration:
                    // An ordinal without a name cannot be read back; it is
                    // left out rather than written as something unreadable.
                    if (v.text.empty()) continue;
                    value = v.text;
                    break;
                case PropKind::Strings:
                    if (v.items.empty()) continue;
                    if (!(name.size() > 8 && Lower(name.substr(name.size() - 8)) == ".strings")) name += ".Strings";
                    value = WriteDesignStringList(v.items, inner);
                    break;
                case PropKind::Set:
                    value = "[";
                    for (size_t i = 0; i < v.items.size(); ++i) value += (i ? ", " : "") + v.items[i];
                    value += "]";
                    break;
                case PropKind::Event:
                    if (v.text.empty()) continue;
                    value = v.text;
                    break;
            }
            out_ += inner + name + " = " + value + "\n";
        }
        // Bounded by the depth of the parent chain among the root's
        // components; a chain that loops never reaches the root's level.
        if (depth < kMaxDepth)
            for (const auto& owned : root_.Components())
                if (WrittenUnder(*owned) == &comp) WriteObject(*owned, depth + 1);
        out_ += indent + "end\n";
    }

    TComponent& root_;
    std::string out_;
};

}  // namespace

std::string WriteDesign(TComponent& root) { return Writer(root).Write(); }

std::string WriteDesignStringList(const std::vector<std::string>& items, const std::string& indent) {
    std::string value = "(";
    for (const std::string& item : items) value += "\n" + indent + "  " + QuoteSplit(item, indent + "    ");
    return value + ")";
}

std::vector<std::string> ReadDesignStringList(const std::string& text, size_t& pos) {
    int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
    auto skipBlanks = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            if (text[pos++] == '\n') ++line;
    };
    auto atString = [&] { return pos < text.size() && (text[pos] == '\'' || text[pos] == '#'); };
    skipBlanks();
    if (pos >= text.size() || text[pos] != '(') Fail(line, "Expected '('");
    ++pos;
    std::vector<std::string> items;
    for (;;) {
        skipBlanks();
        if (pos >= text.size()) Fail(line, "Unexpected end of design; expected ')'");
        if (text[pos] == ')') break;
        if (!atString()) Fail(line, "Expected a string");
        std::string item;
        for (;;) {
            detail::LexStringPieces(text, pos, line, item);
            skipBlanks();
            if (pos >= text.size() || text[pos] != '+') break;
            ++pos;
            skipBlanks();
            if (!atString()) Fail(line, "Expected a string after '+'");
        }
        items.push_back(std::move(item));
    }
    ++pos;
    return items;
}

}  // namespace platform
