// Reader of window designs (design.h); the writer is in design_write.cpp,
// which a program that only reads designs never links.
#include "design.h"

#include <cctype>
#include <cstdint>
#include <map>

#include "codepage.h"

namespace platform {

namespace detail {

// Compares byte by byte through std::tolower, so strings of different lengths never match and only
// single-byte letters fold.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Bit i of mask selects names[i], e.g. names {"a","b","c"} with mask 5 give {"a","c"}. The index
// stops at 63 so the shift stays within a signed long long.
std::vector<std::string> SetMembers(const std::vector<const char*>& names, long long mask) {
    std::vector<std::string> members;
    for (size_t i = 0; i < names.size() && i < 63; ++i)
        if (mask & (1LL << i)) members.push_back(names[i]);
    return members;
}

PropInfo MakeProperty(const char* name, PropKind kind, std::initializer_list<const char*> names,
                      std::optional<long long> def, ReadFn read, WriteFn write) {
    PropInfo p;
    p.name = name;
    p.kind = kind;
    p.names.assign(names.begin(), names.end());
    p.defaultValue = def;
    p.read = read;
    p.write = write;
    return p;
}

void ThrowMethodMismatch(const std::string& method) {
    throw Exception("Method " + method + " does not have the event's parameters");
}

}  // namespace detail

// Writers read a Boolean from its integer, so a value whose integer disagrees with its flag is
// passed on as a copy with the integer set to 0 or 1.
void PropInfo::set(TComponent& c, const PropValue& v, const PublishedMethod* handler) const {
    // A Boolean travels as its flag; the accessors take it as an integer.
    if (kind == PropKind::Boolean && v.integer != (v.boolean ? 1 : 0)) {
        PropValue flag = v;
        flag.integer = v.boolean ? 1 : 0;
        write(c, flag, handler);
        return;
    }
    write(c, v, handler);
}

namespace {

using detail::kMaxDepth;
using detail::Lower;
using detail::SameText;

// Registered classes by lower-case name.
std::map<std::string, ComponentFactory>& Classes() {
    // A function-local map is built on first use, so a registration made while another file's
    // statics are initialised still finds it constructed.
    static std::map<std::string, ComponentFactory> classes;
    return classes;
}

// The message is joined here from its pieces, so the many places that
// raise one only list them.
[[noreturn]] void Fail(int line, std::initializer_list<std::string_view> pieces) {
    std::string message = "Line " + std::to_string(line) + ": ";
    for (std::string_view piece : pieces) message += piece;
    throw EReadError(message);
}

// ---------------------------------------------------------------- lexer

enum class Tok { End, Ident, Integer, String, Symbol };

// One lexed token. integer is only meaningful for Integer tokens, and line is the line it starts
// on.
struct Token {
    Tok kind = Tok::End;
    int line = 1;
    std::string text;  // Ident: the name; String: the decoded text; Symbol: the character
    long long integer = 0;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexValue(char c) { return IsDigit(c) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10; }

class Lexer {
public:
    // Keeps only a reference to text, which must outlive the lexer. The constructor lexes the
    // first token at once, so Peek is valid immediately.
    explicit Lexer(const std::string& text) : s_(text) { Advance(); }

    const Token& Peek() const { return cur_; }
    // Hands over the current token and lexes the next one, which may throw on a bad character
    // further on.
    Token Next() {
        Token t = std::move(cur_);
        Advance();
        return t;
    }

private:
    // The line is taken after blanks are skipped, so each token reports the line it starts on
    // rather than where the previous one ended.
    void Advance() {
        SkipBlanks();
        cur_ = Token();
        cur_.line = line_;
        if (pos_ >= s_.size()) return;
        char c = s_[pos_];
        if (IsIdentStart(c)) {
            LexIdent();
        } else if (IsDigit(c) || c == '-' || c == '$') {
            LexInteger();
        } else if (c == '\'' || c == '#') {
            LexString();
        } else if (c == '=' || c == ':' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == '+') {
            cur_.kind = Tok::Symbol;
            cur_.text = std::string(1, c);
            ++pos_;
        } else {
            // Any other character, including a '.' not inside a name, ends the read with an error.
            Fail(line_, {"Invalid character ", Describe(c)});
        }
    }

    // Printable ASCII is shown quoted; other bytes are shown by code, e.g. byte 0xC3 appears as
    // "#195".
    static std::string Describe(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) return std::string("'") + c + "'";
        return "#" + std::to_string(u);
    }

    void SkipBlanks() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            // The newline is counted before the break test only matters for other characters,
            // since a newline itself is then skipped.
            if (c == '\n') ++line_;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
            ++pos_;
        }
    }

    // Names may contain dots between their parts ("Font.Name").
    void LexIdent() {
        size_t start = pos_;
        for (;;) {
            while (pos_ < s_.size() && IsIdentChar(s_[pos_])) ++pos_;
            // A dot joins only when a name part follows, so "Font.Name" is one token, while
            // "Font." stops before the dot and the dot then fails as an invalid character.
            if (pos_ + 1 < s_.size() && s_[pos_] == '.' && IsIdentStart(s_[pos_ + 1])) {
                ++pos_;
                continue;
            }
            break;
        }
        cur_.kind = Tok::Ident;
        cur_.text = s_.substr(start, pos_ - start);
    }

    // Hex takes up to 8 digits and reinterprets them as a signed 32-bit value, so $FFFFFFFF reads
    // as -1. Decimal allows magnitudes up to 2147483648 so that -2147483648 fits; the positive
    // 2147483648 is refused afterwards.
    void LexInteger() {
        cur_.kind = Tok::Integer;
        if (s_[pos_] == '$') {
            ++pos_;
            uint32_t v = 0;
            int digits = 0;
            while (pos_ < s_.size() && IsHex(s_[pos_])) {
                if (++digits > 8) Fail(line_, {"Integer out of range"});
                v = v * 16 + static_cast<uint32_t>(HexValue(s_[pos_++]));
            }
            if (digits == 0) Fail(line_, {"Invalid integer"});
            cur_.integer = static_cast<int32_t>(v);
        } else {
            bool negative = s_[pos_] == '-';
            if (negative) ++pos_;
            if (pos_ >= s_.size() || !IsDigit(s_[pos_])) Fail(line_, {"Invalid integer"});
            long long v = 0;
            while (pos_ < s_.size() && IsDigit(s_[pos_])) {
                v = v * 10 + (s_[pos_++] - '0');
                if (v > 2147483648LL) Fail(line_, {"Integer out of range"});
            }
            if (negative) v = -v;
            if (v > INT32_MAX) Fail(line_, {"Integer out of range"});
            cur_.integer = v;
        }
        // A number running straight into a letter, digit, underscore or dot is refused, e.g.
        // "12px" or "1.5".
        if (pos_ < s_.size() && (IsIdentChar(s_[pos_]) || s_[pos_] == '.')) Fail(line_, {"Invalid integer"});
    }

    // 'quoted' pieces and #code pieces written next to each other.
    void LexString() {
        cur_.kind = Tok::String;
        detail::LexStringPieces(s_, pos_, line_, cur_.text);
    }

    const std::string& s_;
    size_t pos_ = 0;
    int line_ = 1;
    Token cur_;
};

// ---------------------------------------------------------------- reader

class Reader {
public:
    // Known components are keyed by lower-case name; when the root already owns several with the
    // same name, the first one is kept.
    Reader(TComponent& root, const std::string& text, int codePage) : root_(root), lex_(text), codePage_(codePage) {
        root.DefineMethods(methods_);
        for (const auto& c : root.Components()) {
            Known& k = known_[Lower(c->Name())];
            if (!k.existing) k.existing = c.get();
        }
    }

    // Loaded runs after the whole design is read: nested components in the order they were read,
    // then the root last. A read that throws calls no Loaded at all.
    void Read() {
        ReadObject(nullptr, 0);
        if (lex_.Peek().kind != Tok::End) Fail(lex_.Peek().line, {"Text after the end of the design"});
        loaded_.push_back(&root_);
        for (TComponent* c : loaded_) c->Loaded();
    }

private:
    bool IsKeyword(const Token& t, const char* word) const { return t.kind == Tok::Ident && SameText(t.text, word); }

    // Returns the token only when it is of the expected kind; otherwise the error names what was
    // expected.
    Token Expect(Tok kind, const char* what) {
        const Token& t = lex_.Peek();
        if (t.kind != kind) Unexpected(what);
        return lex_.Next();
    }
    void ExpectSymbol(char c) {
        const Token& t = lex_.Peek();
        if (t.kind != Tok::Symbol || t.text[0] != c) {
            // Builds a quoted character, e.g. ':' becomes the text "':'", for the message.
            const char quoted[] = {'\'', c, '\'', '\0'};
            Unexpected(quoted);
        }
        lex_.Next();
    }
    bool AtSymbol(char c) const { return lex_.Peek().kind == Tok::Symbol && lex_.Peek().text[0] == c; }

    [[noreturn]] void Unexpected(std::string_view what) {
        const Token& t = lex_.Peek();
        if (t.kind == Tok::End) Fail(t.line, {"Unexpected end of design; expected ", what});
        Fail(t.line, {"Expected ", what});
    }

    // "object Name: Class", its properties and nested objects, "end".
    // parent is nullptr for the root.
    void ReadObject(TComponent* parent, int depth) {
        // Copied rather than referenced, because Next replaces the token Peek refers to.
        Token head = lex_.Peek();
        if (!IsKeyword(head, "object")) Unexpected("'object'");
        lex_.Next();
        std::string name = Expect(Tok::Ident, "a component name").text;
        ExpectSymbol(':');
        std::string className = Expect(Tok::Ident, "a class name").text;

        // The outermost object is the root itself; only nested objects are looked up or created.
        TComponent* comp = parent ? Nested(name, className, head.line) : &root_;
        if (!parent) {
            // The root's class must match the design's case-insensitively; the root takes the
            // design's component name.
            if (!SameText(className, root_.ClassName()))
                Fail(head.line, {"The design is of class ", className, ", not ", root_.ClassName()});
            root_.SetName(name);
        } else {
            comp->SetParentComponent(parent);
        }

        // Each object gets its own property list, so a property name is looked up in the class of
        // the object it is written under.
        PropertyList props;
        comp->DefineProperties(props);
        for (;;) {
            const Token& t = lex_.Peek();
            if (IsKeyword(t, "end")) {
                lex_.Next();
                break;
            }
            if (IsKeyword(t, "object")) {
                // The root is depth 0, so nested objects may go at most kMaxDepth - 1 levels deep,
                // which bounds the recursion.
                if (depth + 1 >= kMaxDepth) Fail(t.line, {"Objects nested too deeply"});
                ReadObject(comp, depth + 1);
                continue;
            }
            if (t.kind != Tok::Ident) Unexpected("a property name, 'object' or 'end'");
            ReadProperty(*comp, props);
        }
    }

    // The component for a nested object: one the root already owned under
    // that name before the read, or a new one of the registered class.
    // Lookups go through a map so a design with many objects reads in
    // O(n log n).
    TComponent* Nested(const std::string& name, const std::string& className, int line) {
        // Names are matched case-insensitively, so "Button1" and "button1" in one design count as
        // a duplicate.
        Known& k = known_[Lower(name)];
        if (k.read) Fail(line, {"A component named ", name, " already exists"});
        k.read = true;
        TComponent* comp = Find(k.existing, name, className, line);
        loaded_.push_back(comp);
        return comp;
    }

    TComponent* Find(TComponent* existing, const std::string& name, const std::string& className, int line) {
        if (existing) {
            if (!SameText(existing->ClassName(), className))
                Fail(line, {"Component ", name, " is of class ", existing->ClassName(), ", not ", className});
            return existing;
        }
        auto factory = Classes().find(Lower(className));
        if (factory == Classes().end()) Fail(line, {"Class ", className, " not found"});
        // A new component is created with the root as owner and is inserted into the root, not
        // into the object it is nested under; SetParentComponent links it to that object
        // afterwards.
        std::unique_ptr<TComponent> made = factory->second(&root_);
        if (!made) Fail(line, {"Class ", className, " could not be created"});
        TComponent* raw = made.get();
        raw->SetName(name);
        root_.InsertComponent(std::move(made));
        return raw;
    }

    // Also accepts a list written as "Name.Strings", e.g. "Lines.Strings" resolves to property
    // Lines, but only when Lines is a Strings property.
    static const PropInfo* FindProperty(const PropertyList& props, const std::string& name) {
        if (const PropInfo* p = props.Find(name)) return p;
        static const std::string kSuffix = ".strings";
        if (name.size() > kSuffix.size() && Lower(name.substr(name.size() - kSuffix.size())) == kSuffix) {
            const PropInfo* p = props.Find(name.substr(0, name.size() - kSuffix.size()));
            if (p && p->kind == PropKind::Strings) return p;
        }
        return nullptr;
    }

    // A string: string tokens joined with +, then read from the design's
    // code page (a double-byte character may be split across two pieces).
    std::string ReadString() {
        // Pieces are joined before decoding, so a double-byte character split between two pieces
        // still decodes. Code page 0 keeps the raw bytes.
        std::string s = Expect(Tok::String, "a string").text;
        while (AtSymbol('+')) {
            lex_.Next();
            s += Expect(Tok::String, "a string after '+'").text;
        }
        return codePage_ == 0 ? s : TextFromCodePage(s, codePage_);
    }

    // The line recorded is where the value starts, and it is used for every error about the value.
    // Out-of-memory passes through unchanged; any other exception from the setter is rethrown as a
    // read error naming the component and property.
    void ReadProperty(TComponent& comp, const PropertyList& props) {
        Token nameTok = lex_.Next();
        const PropInfo* info = FindProperty(props, nameTok.text);
        if (!info) Fail(nameTok.line, {"Property ", comp.Name(), ".", nameTok.text, " does not exist"});
        ExpectSymbol('=');
        const int line = lex_.Peek().line;
        const PublishedMethod* handler = nullptr;
        const PropValue v = ReadValue(comp, *info, line, handler);
        try {
            info->set(comp, v, handler);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            Fail(line, {"Error reading ", comp.Name(), ".", info->name, ": ", e.what()});
        }
    }

    // The value of property info of comp, which begins on line; handler is
    // set to the method an event names.
    PropValue ReadValue(const TComponent& comp, const PropInfo& info, int line, const PublishedMethod*& handler) {
        // Never returns, since Fail always throws, so the code after each call only runs for valid
        // input.
        auto invalid = [&](std::string_view why, std::string_view name = {}) -> void {
            Fail(line, {"Invalid value for property ", comp.Name(), ".", info.name, ": ", why, name});
        };
        PropValue v;
        v.kind = info.kind;
        const Token& t = lex_.Peek();
        switch (info.kind) {
            case PropKind::Integer:
                if (t.kind == Tok::Integer) {
                    v.integer = lex_.Next().integer;
                } else if (t.kind == Tok::Ident) {
                    bool found = false;
                    // The loop does not stop at a match, so if two names match, the one listed
                    // last wins.
                    for (const auto& [identName, value] : info.idents)
                        if (SameText(identName, t.text)) {
                            v.integer = value;
                            found = true;
                        }
                    if (!found) invalid("unknown name ", t.text);
                    lex_.Next();
                } else {
                    invalid("an integer is expected");
                }
                break;
            case PropKind::Boolean:
                if (IsKeyword(t, "True"))
                    v.boolean = true;
                else if (!IsKeyword(t, "False"))
                    invalid("True or False is expected");
                // Keeps the integer in step with the flag, which is what PropInfo::set checks.
                v.integer = v.boolean ? 1 : 0;
                lex_.Next();
                break;
            case PropKind::String:
                if (t.kind != Tok::String) invalid("a string is expected");
                v.text = ReadString();
                break;
            case PropKind::Enumeration:
                if (t.kind != Tok::Ident) invalid("an enumeration name is expected");
                // The value is the name's index in the declared list, and the text is the declared
                // spelling, so "clred" written in the design is stored as the list spells it.
                v.integer = Ordinal(info.names, t.text);
                if (v.integer < 0) invalid("unknown name ", t.text);
                v.text = info.names[static_cast<size_t>(v.integer)];
                lex_.Next();
                break;
            case PropKind::Strings:
                if (!AtSymbol('(')) invalid("a list ( ... ) is expected");
                lex_.Next();
                while (!AtSymbol(')')) v.items.push_back(ReadString());
                lex_.Next();
                break;
            case PropKind::Set:
                if (!AtSymbol('[')) invalid("a set [ ... ] is expected");
                lex_.Next();
                if (!AtSymbol(']')) {
                    for (;;) {
                        const Token& m = lex_.Peek();
                        if (m.kind != Tok::Ident) Unexpected("a set member");
                        long long ord = Ordinal(info.names, m.text);
                        // Bits beyond 62 cannot be set in the mask, so later members are refused
                        // as unknown. For example, the member at index 2 sets bit value 4.
                        if (ord < 0 || ord >= 63) invalid("unknown member ", m.text);
                        v.integer |= 1LL << ord;
                        lex_.Next();
                        if (!AtSymbol(',')) break;
                        lex_.Next();
                    }
                }
                ExpectSymbol(']');
                // Items list the members in declared order, not as written, and a member written
                // twice appears once.
                v.items = detail::SetMembers(info.names, v.integer);
                break;
            case PropKind::Event: {
                if (t.kind != Tok::Ident) invalid("a method name is expected");
                // Event handlers are looked up among the root's published methods, gathered once
                // in the constructor, not among the component's own methods.
                const PublishedMethod* method = methods_.Find(t.text);
                if (!method) Fail(line, {"Method ", t.text, " not found in ", root_.ClassName()});
                v.text = t.text;
                handler = method;
                lex_.Next();
                break;
            }
        }
        return v;
    }

    // Case-insensitive index of name in names, or -1 when absent.
    static long long Ordinal(const std::vector<const char*>& names, const std::string& name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (SameText(names[i], name)) return static_cast<long long>(i);
        return -1;
    }

    // The root whose class the design must match; it owns every component the read creates.
    TComponent& root_;
    Lexer lex_;
    // The design's code page for strings; 0 means strings are kept as raw bytes.
    int codePage_;
    MethodList methods_;
    // One entry per lower-case name seen, either owned before the read or read from the design.
    struct Known {
        TComponent* existing = nullptr;  // the root's component of that name before the read
        bool read = false;               // a nested object of that name has been read
    };
    std::map<std::string, Known> known_;  // by lower-case name
    // Components in the order their objects were read; the root is appended once the read
    // finishes.
    std::vector<TComponent*> loaded_;  // nested components in the order read; then the root
};

}  // namespace

void PropertyList::Add(PropInfo&& info) { items_.push_back(std::move(info)); }

// Linear, case-insensitive search; the first property declared under a name wins, so a base-class
// property shadows a derived one of the same name.
const PropInfo* PropertyList::Find(const std::string& name) const {
    for (const PropInfo& p : items_)
        if (SameText(p.name, name)) return &p;
    return nullptr;
}

void MethodList::Add(const char* name, PublishedMethod method) { items_.push_back({name, std::move(method)}); }

const PublishedMethod* MethodList::Find(const std::string& name) const {
    for (const Item& m : items_)
        if (SameText(m.name, name)) return &m.handler;
    return nullptr;
}

// Registering a name again replaces the earlier factory; names differing only in case are the same
// name.
void RegisterComponentClass(const char* className, ComponentFactory factory) {
    Classes()[Lower(className)] = std::move(factory);
}

void ReadDesign(TComponent& root, const std::string& text, int codePage) { Reader(root, text, codePage).Read(); }

namespace detail {

// Consumes adjacent pieces with no blanks between them. In a quoted piece, two quotes stand for
// one, e.g. 'It''s' gives It's. A # piece is a decimal or $hex code of up to 3 digits and at most
// 255, e.g. #13#10 appends bytes 13 and 10. A quoted piece may not cross a line end.
void LexStringPieces(const std::string& s, size_t& pos, int line, std::string& out) {
    while (pos < s.size() && (s[pos] == '\'' || s[pos] == '#')) {
        if (s[pos] == '\'') {
            ++pos;
            for (;;) {
                if (pos >= s.size() || s[pos] == '\n' || s[pos] == '\r') Fail(line, {"Unterminated string"});
                char c = s[pos++];
                if (c == '\'') {
                    if (pos < s.size() && s[pos] == '\'') {
                        out += '\'';
                        ++pos;
                        continue;
                    }
                    break;
                }
                out += c;
            }
        } else {
            ++pos;
            unsigned v = 0;
            int digits = 0;
            bool hex = pos < s.size() && s[pos] == '$';
            if (hex) ++pos;
            while (pos < s.size() && (hex ? IsHex(s[pos]) : IsDigit(s[pos]))) {
                v = v * (hex ? 16 : 10) + static_cast<unsigned>(hex ? HexValue(s[pos]) : s[pos] - '0');
                ++pos;
                // Checked after each digit, so #256 or #$100 fails as soon as the value passes
                // 255.
                if (++digits > 3 || v > 255) Fail(line, {"Invalid character code"});
            }
            if (digits == 0) Fail(line, {"Invalid character code"});
            out += static_cast<char>(static_cast<unsigned char>(v));
        }
    }
}

}  // namespace detail

}  // namespace platform
