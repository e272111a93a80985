// Window designs: a text description of a component tree and its published
// properties, in the form
//
//   object Form1: TForm1
//     Caption = 'SelfExtractor'
//     BorderIcons = [biSystemMenu, biMinimize, biMaximize]
//     Font.Name = 'MS Sans Serif'
//     Font.Height = -11
//     OnCreate = FormCreate
//     object Memo1: TMemo
//       Lines.Strings = (
//         'First line'
//         'A long line split ' +
//           'in two'
//         ''
//         'Tab'#9'and quote '''
//       )
//     end
//     object BackupFile1: TBackupFile
//       Version = '5.10'
//       BackupMode = bmAll
//       RestoreFullPath = True
//       OnProgress = BackupFile1Progress
//     end
//   end
//
// Syntax:
// - Identifiers (property, class, enumeration, method names, True/False,
//   object/end) are matched without regard to case. A property name may
//   contain dots ("Font.Name"): it is looked up as one name in the class's
//   PropertyList, so a nested property is simply a PropInfo whose name has a
//   dot.
// - Integers: decimal with an optional minus sign (32-bit signed range), or
//   $ and up to 8 hex digits (the 32-bit pattern, so $FFFFFFFF is -1). An
//   Integer property may also name one of its idents (clNavy).
// - Strings: pieces of 'quoted text' ('' for a quote) and #nnn character
//   codes (0-255), written next to each other ('a'#13#10'b') or joined with
//   + (also across lines).
// - String lists: ( item item ... ), each item a string as above. The
//   property is written "Lines.Strings = (...)"; "Lines = (...)" is read
//   too: a name ending in ".Strings" that is not itself declared falls back
//   to the declared string-list property without the suffix.
// - Sets: [a, b] or [] with member names of the set's names.
// - Events: the name of a published method of the root (DefineMethods).
//
// Reading sets each property in the order it appears; nested objects are
// created by class name (RegisterComponentClass), owned by the root, named,
// parented to the enclosing object (SetParentComponent) and events are bound
// by name to the root's published methods. A nested object whose name the
// root already owns (a control the form made itself) is reused when its
// class matches. Once the whole design is read, Loaded() is called on every
// component read, the root last.
//
// Writing stores the properties in declared order, leaving out empty
// strings, empty string lists, unassigned events (and events set in code
// from a callable without a method name, which cannot be named in a design)
// and values equal to a declared default. Name goes into the "object" line.
// The root's components follow, each under the component its
// GetParentComponent names (under the root when it names none).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "component.h"
#include "sysutils.h"

namespace platform {

// Raised for a malformed design, an unknown class, property, enumeration
// name or method, or a value of the wrong kind; the message begins with
// "Line N: ".
class EReadError : public Exception {
public:
    using Exception::Exception;
};

enum class PropKind { Integer, Boolean, String, Enumeration, Strings, Set, Event };

// A property value as a design holds it.
struct PropValue {
    PropKind kind = PropKind::Integer;
    long long integer = 0;           // Integer; Enumeration ordinal; Set bit mask (bit i = names[i])
    bool boolean = false;            // Boolean
    std::string text;                // String; Enumeration name; Event method name
    std::vector<std::string> items;  // Strings; Set member names
};

// A published method: a std::function of an event's exact signature, kept
// without its type; Get<Sig>() gives it back only for that signature.
class PublishedMethod {
public:
    template <class Sig>
    explicit PublishedMethod(std::function<Sig> f)
        : fn_(std::make_unique<const std::function<Sig>>(std::move(f)).release(), &Delete<Sig>),
          signature_(&SignatureTag<Sig>) {}
    template <class Sig>
    const std::function<Sig>* Get() const {
        return signature_ == &SignatureTag<Sig> ? static_cast<const std::function<Sig>*>(fn_.get()) : nullptr;
    }

private:
    // One function per signature: its address tells signatures apart
    // without run-time type information, whose checks for the classes of
    // std::function are large.
    template <class Sig>
    static void SignatureTag() {}
    // Owned alone, with a plain deleter: a shared pointer would bring a
    // control block class with its virtual functions and type names for
    // every signature.
    template <class Sig>
    static void Delete(const void* fn) {
        std::default_delete<const std::function<Sig>>()(static_cast<const std::function<Sig>*>(fn));
    }
    std::unique_ptr<const void, void (*)(const void*)> fn_;
    void (*signature_)();
};

namespace detail {
// A property's typed calls, made for that property by the helpers below:
// read fills what the property carries (integer, text or items) into out;
// write takes it from in (and, for an event, the handler).
using ReadFn = void (*)(TComponent& c, PropValue& out);
using WriteFn = void (*)(TComponent& c, const PropValue& in, const PublishedMethod* handler);
}  // namespace detail

// A name for a particular value of an Integer property; the name is a
// literal (or otherwise outlives the property).
struct Ident {
    const char* name;
    long long value;
};

// One published property of a class: kind, accessors, and (for an
// enumeration or set) the value names in ordinal order.
struct PropInfo {
    // Literals, as the helpers below are given them.
    const char* name = "";
    PropKind kind = PropKind::Integer;
    std::vector<const char*> names;
    // A declared default (Integer, Boolean as 0/1, Enumeration ordinal, Set
    // mask): a value equal to it is not written.
    std::optional<long long> defaultValue;
    // Integer only: names for particular values (clNavy = $800000), read
    // in place of a number and written in place of the value they name. A
    // constant table, which every property that uses it shares.
    std::span<const Ident> idents;

    // The value as a design holds it.
    PropValue get(TComponent& c) const;
    // For events, the value's text is the method name and handler the
    // root's published method of that name (nullptr for other kinds). May
    // raise Exception (the reader adds the line).
    void set(TComponent& c, const PropValue& v, const PublishedMethod* handler) const;

    // Set by the helpers below.
    detail::ReadFn read = nullptr;
    detail::WriteFn write = nullptr;
};

class PropertyList {
public:
    // Out of line: each DefineProperties adds many, and the vector growth
    // inlined at every call would repeat it.
    void Add(PropInfo&& info);
    const std::vector<PropInfo>& Items() const { return items_; }
    // The property of that name (any case), or nullptr.
    const PropInfo* Find(const std::string& name) const;

private:
    std::vector<PropInfo> items_;
};

// Published methods of a root component, by name. A handler is stored as a
// std::function of the event's exact signature. Names are literals (or
// otherwise outlive the list), as property names are.
class MethodList {
public:
    template <class Sig>
    void Add(const char* name, std::function<Sig> handler) {
        Add(name, PublishedMethod(std::move(handler)));
    }
    void Add(const char* name, PublishedMethod method);
    // Publishes obj->method under name, with the method's own signature:
    //   methods.Add("SpeedButton1Click", this, &TForm1::SpeedButton1Click);
    template <class T, class R, class... A>
    void Add(const char* name, T* obj, R (T::*method)(A...)) {
        Add<R(A...)>(name, std::function<R(A...)>(
                               [obj, method](A... args) -> R { return (obj->*method)(std::forward<A>(args)...); }));
    }
    // The handler published under that name (any case), or nullptr.
    const PublishedMethod* Find(const std::string& name) const;

private:
    struct Item {
        const char* name;
        PublishedMethod handler;
    };
    std::vector<Item> items_;
};

// A plain function: a std::function would bring a manager, an invoker and
// type names for every class registered.
using ComponentFactory = std::unique_ptr<TComponent> (*)(TComponent* owner);
// Makes a class creatable by name from a design. Registering a name again
// replaces its factory.
void RegisterComponentClass(const char* className, ComponentFactory factory);
// Registers T, whose constructor takes the owner, under className:
//   RegisterComponentClass<TBackupFile>("TBackupFile");
template <class T>
void RegisterComponentClass(const char* className) {
    RegisterComponentClass(className,
                           [](TComponent* owner) -> std::unique_ptr<TComponent> { return std::make_unique<T>(owner); });
}

// Reads a design into root: the "object Name: Class" line must name root's
// class; its name becomes root's Name; then its properties and nested
// objects. Raises EReadError ("Line N: ...") for any fault; what was read
// before the fault stays set and the components created stay owned by root.
// With a codePage, every string value is read from it into UTF-8 (a byte
// that is no character there becomes U+FFFD, TextFromCodePage); 0 keeps
// the bytes as written.
void ReadDesign(TComponent& root, const std::string& text, int codePage = 0);
// Writes root and the components it owns as a design.
std::string WriteDesign(TComponent& root);

// Reads the string list value that begins, after any blanks, at text[pos]:
// "(", its items (each a string, pieces joined with +), ")". pos ends
// after the ")". Raises EReadError ("Line N: ", counted from the start of
// text) when no such value is there.
std::vector<std::string> ReadDesignStringList(const std::string& text, size_t& pos);
// A string list value as WriteDesign writes it for a property on a line
// indented by indent: "(", each item on a line of its own two blanks
// further in (a long one split with +), ")" after the last item.
std::string WriteDesignStringList(const std::vector<std::string>& items, const std::string& indent);

// --- Helpers for DefineProperties. A property's accessors are template
// arguments: Get and Set are member functions of T or functions taking T&
// (lambdas without captures included), and T is the class whose
// DefineProperties adds the property, so every component it is read from
// or written to is a T:
//
//   props.Add(IntegerProperty<TControl, &TControl::Left, &TControl::SetLeft>("Left"));
//
// Each property gets a read and a write function of its own, calling its
// accessors directly; the value types convert as shown.

namespace detail {
// Nested objects deeper than this are refused: the reader recurses once per
// level, and no real window nests its controls anywhere near as deep.
constexpr int kMaxDepth = 32;
// Names in designs are compared without regard to case.
bool SameText(std::string_view a, std::string_view b);
std::string Lower(std::string s);

// The names of the members of a set mask, in bit order.
std::vector<std::string> SetMembers(const std::vector<const char*>& names, long long mask);

// The 'quoted' and #code pieces of a string written next to each other,
// from s[pos], appended to out; pos ends after them. Raises EReadError
// ("Line N: ...") for an unterminated piece or a bad code.
void LexStringPieces(const std::string& s, size_t& pos, int line, std::string& out);

PropInfo MakeProperty(const char* name, PropKind kind, std::initializer_list<const char*> names,
                      std::optional<long long> def, ReadFn read, WriteFn write);
[[noreturn]] void ThrowMethodMismatch(const std::string& method);

// Integer, Boolean, Enumeration ordinal and Set mask all travel as
// PropValue::integer: Get's result converts to an integer, and Set
// receives it back as the type Get returns.
template <class T, auto Get>
void ReadOrdinal(TComponent& c, PropValue& out) {
    out.integer = static_cast<long long>(std::invoke(Get, static_cast<T&>(c)));
}
template <class T, auto Get, auto Set>
void WriteOrdinal(TComponent& c, const PropValue& in, const PublishedMethod*) {
    using V = std::decay_t<std::invoke_result_t<decltype(Get), T&>>;
    std::invoke(Set, static_cast<T&>(c), static_cast<V>(in.integer));
}
template <class T, auto Get, auto Set>
PropInfo OrdinalProperty(const char* name, PropKind kind, std::initializer_list<const char*> names,
                         std::optional<long long> def) {
    return MakeProperty(name, kind, names, def, &ReadOrdinal<T, Get>, &WriteOrdinal<T, Get, Set>);
}

// A string or string list travels in the PropValue member Field.
template <class T, auto Get, auto Field>
void ReadMember(TComponent& c, PropValue& out) {
    out.*Field = std::invoke(Get, static_cast<T&>(c));
}
template <class T, auto Set, auto Field>
void WriteMember(TComponent& c, const PropValue& in, const PublishedMethod*) {
    std::invoke(Set, static_cast<T&>(c), in.*Field);
}

// The class and the signature of an event member, TEvent<Sig> T::*.
template <class Member>
struct EventMember;
template <class T, class Sig>
struct EventMember<TEvent<Sig> T::*> {
    using Class = T;
    using Signature = Sig;
};
template <auto Member>
void ReadEvent(TComponent& c, PropValue& out) {
    using T = typename EventMember<decltype(Member)>::Class;
    const auto& e = static_cast<T&>(c).*Member;
    if (e.Assigned()) out.text = e.MethodName();
}
template <auto Member>
void WriteEvent(TComponent& c, const PropValue& in, const PublishedMethod* handler) {
    using M = EventMember<decltype(Member)>;
    const auto* fn = handler ? handler->Get<typename M::Signature>() : nullptr;
    if (!fn) ThrowMethodMismatch(in.text);
    (static_cast<typename M::Class&>(c).*Member).Bind(*fn, in.text);
}
}  // namespace detail

// Integer property (32-bit in a design): Get returns an integer type, Set
// takes one.
template <class T, auto Get, auto Set>
PropInfo IntegerProperty(const char* name, std::optional<long long> def = std::nullopt) {
    return detail::OrdinalProperty<T, Get, Set>(name, PropKind::Integer, {}, def);
}

template <class T, auto Get, auto Set>
PropInfo BooleanProperty(const char* name, std::optional<bool> def = std::nullopt) {
    std::optional<long long> d;
    if (def) d = *def ? 1 : 0;
    return detail::OrdinalProperty<T, Get, Set>(name, PropKind::Boolean, {}, d);
}

// Enumeration property: names in ordinal order; Get returns the enum (or
// an integer), Set takes it.
template <class T, auto Get, auto Set>
PropInfo EnumProperty(const char* name, std::initializer_list<const char*> names,
                      std::optional<long long> defaultOrdinal = std::nullopt) {
    return detail::OrdinalProperty<T, Get, Set>(name, PropKind::Enumeration, names, defaultOrdinal);
}

// Set property: member names in bit order; Get returns the bit mask (bit i
// set = names[i] present), Set takes it. At most 63 members.
template <class T, auto Get, auto Set>
PropInfo SetProperty(const char* name, std::initializer_list<const char*> names,
                     std::optional<long long> defaultMask = std::nullopt) {
    return detail::OrdinalProperty<T, Get, Set>(name, PropKind::Set, names, defaultMask);
}

template <class T, auto Get, auto Set>
PropInfo StringProperty(const char* name) {
    return detail::MakeProperty(name, PropKind::String, {}, std::nullopt, &detail::ReadMember<T, Get, &PropValue::text>,
                                &detail::WriteMember<T, Set, &PropValue::text>);
}

// String-list property: Get returns a std::vector<std::string> (or a
// reference to one), Set takes one.
template <class T, auto Get, auto Set>
PropInfo StringsProperty(const char* name) {
    return detail::MakeProperty(name, PropKind::Strings, {}, std::nullopt,
                                &detail::ReadMember<T, Get, &PropValue::items>,
                                &detail::WriteMember<T, Set, &PropValue::items>);
}

// Event property over a TEvent member (&T::OnClick). Reading binds the
// root's published method of that name; a method of another signature
// raises Exception (the reader reports it with the line).
template <auto Member>
PropInfo EventProperty(const char* name) {
    return detail::MakeProperty(name, PropKind::Event, {}, std::nullopt, &detail::ReadEvent<Member>,
                                &detail::WriteEvent<Member>);
}

}  // namespace platform
